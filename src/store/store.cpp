#include "store/store.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

InputFile input_stream;
OutputFile output_stream;
Table tables[MAX_TABLES];
int table_count = 0;

namespace {

constexpr std::size_t FIRST_BYTES = 4096;
constexpr std::size_t FIRST_ROWS = 512;

// The capacity, in elements, of a block that holds `capacity` and needs room
// for `needed`, more: doubled until it has the room. Ends the run as out of
// memory where the count would not fit a size.
std::size_t grown_capacity(std::size_t capacity, std::size_t needed, std::size_t first) {
    if (needed > SIZE_MAX / 2) memory_exhausted();
    std::size_t grown = capacity < first ? first : capacity;
    while (grown < needed)
        grown *= 2;
    return grown;
}

// `block` (holding `capacity` elements of `size` bytes) grown to `grown`
// elements, once the memory limit has room for the growth.
void* grow_block(void* block, std::size_t capacity, std::size_t grown, std::size_t size) {
    if (grown > SIZE_MAX / size) memory_exhausted();
    if (!memory_fits((grown - capacity) * size)) memory_exhausted();
    return reallocate(block, grown * size);
}

}  // namespace

Rows::~Rows() {
    std::free(bytes_);
    std::free(starts_);
}

void Rows::grow_bytes(std::size_t most_bytes) {
    const std::size_t grown = grown_capacity(bytes_capacity_, used_ + most_bytes, FIRST_BYTES);
    bytes_ = static_cast<char*>(grow_block(bytes_, bytes_capacity_, grown, 1));
    bytes_capacity_ = grown;
}

void Rows::grow_starts() {
    const std::size_t grown = grown_capacity(starts_capacity_, count_ + 1, FIRST_ROWS);
    starts_ = static_cast<std::size_t*>(
        grow_block(starts_, starts_capacity_, grown, sizeof(std::size_t)));
    starts_capacity_ = grown;
}

void reset_store() {
    for (Table& table : tables) {
        std::memset(table.name, 0, sizeof table.name);
        table.column_count = 0;
        std::memset(table.column_names, 0, sizeof table.column_names);
        std::memset(table.column_types, 0, sizeof table.column_types);
        table.rows.clear();
        table.operands = {};
    }
    table_count = 0;
}
