#include "store/store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <utility>

#include "platform/memory.h"

namespace {

constexpr std::size_t FIRST_CAPACITY = 4096;

// The most memory a block makes present at once, ahead of the writes that
// will fill it: the most it holds beyond what it has been asked for. Small
// enough that the cleared pages are still in the processor's cache when
// they are written.
constexpr std::size_t PRESENT_STEP = std::size_t{256} << 10;

// The capacity of a block that holds `capacity` bytes and needs `needed`:
// doubled until it has the room. Out of memory where that passes what a size
// can count.
std::size_t grown_capacity(std::size_t capacity, std::size_t needed) {
    if (needed > SIZE_MAX / 2) memory_exhausted();
    std::size_t grown = capacity < FIRST_CAPACITY ? FIRST_CAPACITY : capacity;
    while (grown < needed)
        grown *= 2;
    return grown;
}

}  // namespace

GrowingBlock::GrowingBlock(GrowingBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      present_(std::exchange(other.present_, 0)) {}

GrowingBlock& GrowingBlock::operator=(GrowingBlock&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        present_ = std::exchange(other.present_, 0);
    }
    return *this;
}

GrowingBlock::~GrowingBlock() {
    std::free(data_);
}

// Grows the block, then makes it present up to the step that holds
// `bytes`. Growing only reserves addresses; the memory limit is asked step
// by step, as the memory is made present (make_present asks it).
void GrowingBlock::make_room(std::size_t bytes) {
    if (bytes > capacity_ || data_ == nullptr) {
        const std::size_t grown = grown_capacity(capacity_, bytes);
        data_ = static_cast<char*>(reallocate(data_, grown));
        capacity_ = grown;
    }
    while (present_ < bytes) {
        const std::size_t step = std::min(PRESENT_STEP, capacity_ - present_);
        make_present(data_ + present_, step);
        present_ += step;
    }
}

// A block expected to be large starts on large pages, whole ones.
void GrowingBlock::expect(std::size_t bytes) {
    if (bytes <= capacity_ && data_ != nullptr) return;
    if (data_ == nullptr && bytes >= ON_LARGE_PAGES) {
        data_ = static_cast<char*>(allocate_large_pages(bytes));
    } else {
        data_ = static_cast<char*>(reallocate(data_, bytes == 0 ? 1 : bytes));
    }
    capacity_ = bytes;
}

// Shrinking a large block unmaps its tail in place, so the pages made present
// but never written go back too. (Of a block on large pages, the tail of the
// last one leaves the process at once; the system frees its memory when it
// splits the page, as it does before it would refuse memory.)
void GrowingBlock::shrink_to(std::size_t bytes) {
    if (data_ == nullptr || bytes >= capacity_) return;
    if (bytes == 0) {
        std::free(std::exchange(data_, nullptr));
        capacity_ = present_ = 0;
        return;
    }
    data_ = static_cast<char*>(reallocate(data_, bytes));
    capacity_ = bytes;
    present_ = std::min(present_, bytes);
}

void Rows::append_block(RowBlock&& block) {
    if (block.size() == 0) return;
    count_ += block.size();
    blocks_.push_back(std::move(block));
}

const char* skip_values(const char* value, std::size_t count) {
    // A stride holds at most STRIDE terminators: while more are left to skip,
    // the whole stride lies before the last of them, inside the block. The
    // count of zero bytes in a stride is a loop the compiler makes vector
    // instructions of, kept in a byte so that they stay narrow.
    constexpr std::size_t STRIDE = 64;
    while (count > STRIDE) {
        unsigned char zeros = 0;
        for (std::size_t i = 0; i < STRIDE; ++i)
            zeros = static_cast<unsigned char>(zeros + (value[i] == '\0' ? 1 : 0));
        count -= zeros;
        value += STRIDE;
    }
    for (; count > 0; --count)
        value = next_value(value);
    return value;
}

RowCursor::RowCursor(const Rows& rows, int columns, std::size_t number)
    : blocks_end_(rows.blocks().data() + rows.blocks().size()), columns_(columns) {
    enter(rows.blocks().data());
    advance(number);
}

const char* RowBlock::row_at(std::size_t row, int columns) const {
    const std::size_t mark = row / ROWS_PER_MARK;
    const char* start = first() + (mark == 0 ? 0 : marks_[mark - 1]);
    const std::size_t skipped = row % ROWS_PER_MARK;
    if (lines_ == nullptr) return skip_values(start, skipped * static_cast<std::size_t>(columns));
    for (std::size_t r = 0; r < skipped; ++r)
        line_from(start, lines_end(), start);
    return start;
}

void RowCursor::advance(std::size_t rows) {
    while (block_ != blocks_end_ && rows >= left_in_block_) {
        rows -= left_in_block_;
        number_ += left_in_block_;
        enter(block_ + 1);
    }
    if (block_ == blocks_end_ || rows == 0) return;
    left_in_block_ -= rows;
    number_ += rows;
    row_ = block_->row_at(block_->size() - left_in_block_, columns_);
}

void RowCursor::enter(const RowBlock* block) {
    while (block != blocks_end_ && block->size() == 0)
        ++block;
    block_ = block;
    if (block == blocks_end_) {
        row_ = nullptr;
        left_in_block_ = 0;
        return;
    }
    row_ = block->first();
    left_in_block_ = block->size();
    lines_end_ = block->holds_lines() ? block->lines_end() : nullptr;
}

Store::Store() {
    tables_.reserve(1 + MAX_DATA_TABLES);
}

Table& Store::add_table() {
    return tables_.emplace_back();
}

std::optional<int> Store::find_table(const char* name) const {
    for (int index = 1; index < count(); ++index)
        if (text_equal(table(index).name, name)) return index;
    return std::nullopt;
}
