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

// How many rows ahead of the one being worked on a pass starts loading rows.
constexpr std::size_t PREFETCH_AHEAD = 8;

// The right operand's rows grouped by key value, each group in row order:
// every distinct key has one bucket holding its first row, and `next` links
// each row to the following row with the same key. A bucket keeps its key's
// hash, so that a probe reads a stored row only when the hashes agree.
class KeyIndex {
  public:
    KeyIndex(const RowSequence& rows, int key) : rows_(rows), key_(key) {
        const std::size_t count = rows.size();
        std::size_t buckets = 16;
        while (buckets < count * 2)
            buckets *= 2;
        mask_ = buckets - 1;
        buckets_.assign(buckets, Bucket{});
        next_.assign(count, NO_ROW);
        for (std::size_t r = 0; r < count; ++r) {
            rows.prefetch(r + PREFETCH_AHEAD, key, 1);
            insert(static_cast<std::uint32_t>(r));
        }
    }

    // The first right row whose key equals `value`, or NO_ROW.
    std::uint32_t first_match(const char* value) const {
        return buckets_[find(value, hash(value))].first;
    }
    std::uint32_t next_match(std::uint32_t row) const { return next_[row]; }

    // Starts loading the first `columns` values of the right row that
    // `value` most likely matches, ahead of its lookup a few rows later:
    // right rows are met in no order, so each would otherwise be a wait for
    // memory.
    void prefetch_match(const char* value, int columns) const {
        const Bucket& bucket = buckets_[static_cast<std::size_t>(hash(value)) & mask_];
        if (bucket.first != NO_ROW) rows_.prefetch(bucket.first, 0, columns);
    }

  private:
    struct Bucket {
        std::uint64_t hash = 0;
        std::uint32_t first = NO_ROW;
        std::uint32_t last = NO_ROW;
    };

    static std::uint64_t hash(const char* text) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (; *text != '\0'; ++text) {
            h ^= static_cast<unsigned char>(*text);
            h *= 1099511628211ull;
        }
        return h ^ (h >> 29);
    }

    const char* key_of(std::uint32_t row) const { return rows_[row].values[key_]; }

    // The bucket that holds `value`, or the empty bucket where it would go.
    std::size_t find(const char* value, std::uint64_t value_hash) const {
        std::size_t b = static_cast<std::size_t>(value_hash) & mask_;
        for (;; b = (b + 1) & mask_) {
            const Bucket& bucket = buckets_[b];
            if (bucket.first == NO_ROW) return b;
            if (bucket.hash == value_hash && text_equal(key_of(bucket.first), value)) return b;
        }
    }

    void insert(std::uint32_t row) {
        const char* value = key_of(row);
        const std::uint64_t value_hash = hash(value);
        Bucket& bucket = buckets_[find(value, value_hash)];
        if (bucket.first == NO_ROW) {
            bucket.first = row;
            bucket.hash = value_hash;
        } else {
            next_[bucket.last] = row;
        }
        bucket.last = row;
    }

    const RowSequence& rows_;
    int key_;
    std::size_t mask_ = 0;
    std::vector<Bucket> buckets_;
    std::vector<std::uint32_t> next_;
};

// Copies each value up to its terminating zero, not its whole field: the
// bytes past it mean nothing, and leaving them unread spares a stored row's
// cache lines that hold nothing but them.
void copy_values(char (*to)[VALUE_SIZE], const Row& from, int first, int count) {
    for (int v = 0; v < count; ++v) {
        const char* value = from.values[first + v];
        std::memcpy(to[v], value, std::strlen(value) + 1);
    }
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
    const std::size_t count = left.rows.size();
    for (std::size_t a = 0; a < count; ++a) {
        // Left rows are loaded two steps ahead, so that the key of a row one
        // step ahead is at hand to load its right partner.
        left.rows.prefetch(a + 2 * PREFETCH_AHEAD, 0, l);
        left.rows.prefetch(a + 2 * PREFETCH_AHEAD, left_key, 1);
        if (a + PREFETCH_AHEAD < count)
            index.prefetch_match(left.rows[a + PREFETCH_AHEAD].values[left_key], r);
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
