#include "join/join_execution.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "store/store.h"

bool text_equal(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

namespace {

constexpr std::uint32_t NO_ROW = UINT32_MAX;

// The right operand's rows grouped by key value, each group in row order:
// every distinct key has one bucket entry holding its first row, and `next`
// links each row to the following row with the same key.
class KeyIndex {
  public:
    KeyIndex(const RowSequence& rows, int key) : rows_(rows), key_(key) {
        const std::size_t count = rows.size();
        std::size_t buckets = 16;
        while (buckets < count * 2)
            buckets *= 2;
        mask_ = buckets - 1;
        first_.assign(buckets, NO_ROW);
        last_.assign(buckets, NO_ROW);
        next_.assign(count, NO_ROW);
        for (std::size_t r = 0; r < count; ++r)
            insert(static_cast<std::uint32_t>(r));
    }

    // The first right row whose key equals `value`, or NO_ROW.
    std::uint32_t first_match(const char* value) const { return first_[find(value)]; }
    std::uint32_t next_match(std::uint32_t row) const { return next_[row]; }

  private:
    static std::size_t hash(const char* text) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (; *text != '\0'; ++text) {
            h ^= static_cast<unsigned char>(*text);
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    const char* key_of(std::uint32_t row) const { return rows_[row].values[key_]; }

    // The bucket that holds `value`, or the empty bucket where it would go.
    std::size_t find(const char* value) const {
        std::size_t b = hash(value) & mask_;
        while (first_[b] != NO_ROW && !text_equal(key_of(first_[b]), value))
            b = (b + 1) & mask_;
        return b;
    }

    void insert(std::uint32_t row) {
        const std::size_t b = find(key_of(row));
        if (first_[b] == NO_ROW)
            first_[b] = row;
        else
            next_[last_[b]] = row;
        last_[b] = row;
    }

    const RowSequence& rows_;
    int key_;
    std::size_t mask_ = 0;
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> last_;
    std::vector<std::uint32_t> next_;
};

void copy_values(char (*to)[VALUE_SIZE], const Row& from, int first, int count) {
    std::memcpy(to, from.values[first], static_cast<std::size_t>(count) * VALUE_SIZE);
}

void join_product(const Table& left, const Table& right, Table& result) {
    const int l = left.column_count;
    const int r = right.column_count;
    Row scratch = {};
    for (std::size_t a = 0; a < left.rows.size(); ++a) {
        copy_values(scratch.values, left.rows[a], 0, l);
        for (std::size_t b = 0; b < right.rows.size(); ++b) {
            copy_values(scratch.values + l, right.rows[b], 0, r);
            result.rows.append(scratch);
        }
    }
}

void join_equal(const Table& left, int left_key, const Table& right, int right_key, Table& result) {
    const int l = left.column_count;
    const int r = right.column_count;
    const KeyIndex index(right.rows, right_key);
    Row scratch = {};
    for (std::size_t a = 0; a < left.rows.size(); ++a) {
        const Row& left_row = left.rows[a];
        std::uint32_t b = index.first_match(left_row.values[left_key]);
        if (b == NO_ROW) continue;
        copy_values(scratch.values, left_row, 0, l);
        for (; b != NO_ROW; b = index.next_match(b)) {
            const Row& right_row = right.rows[b];
            // The right's columns in order, its key column left out.
            copy_values(scratch.values + l, right_row, 0, right_key);
            copy_values(scratch.values + l + right_key, right_row, right_key + 1,
                        r - right_key - 1);
            result.rows.append(scratch);
        }
    }
}

}  // namespace

void join_tables(int left, int left_key, int right, int right_key, int result_slot, bool product) {
    Table& result = tables[result_slot];
    result.rows.clear();
    if (product)
        join_product(tables[left], tables[right], result);
    else
        join_equal(tables[left], left_key, tables[right], right_key, result);
}
