#include "join/join_execution.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

bool text_equal(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

namespace {

constexpr std::size_t NO_ROW = SIZE_MAX;

// Buckets of more than 1 MiB in all: probes wait for memory.
constexpr std::size_t LARGE_BUCKETS = std::size_t{1} << 16;

std::uint64_t hash_of(const char* text) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (; *text != '\0'; ++text) {
        h ^= static_cast<unsigned char>(*text);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// A block of `count` elements of `size` bytes, once the memory limit has
// room for it, made present at once, as all of it is written right away;
// out of memory where the size would not fit.
void* allocate_present(std::size_t count, std::size_t size) {
    if (count > SIZE_MAX / size) memory_exhausted();
    if (!memory_fits(count * size)) memory_exhausted();
    void* block = allocate(count * size);
    make_present(block, count * size);
    return block;
}

// A table's rows grouped by their value in one column, each group in row
// order: every distinct value has one bucket holding its first row, and each
// row's entry holds where the row starts and the next row with the same
// value, side by side, so that a probe meets both at one place. A bucket
// keeps its value's hash, so that a probe reads a stored row only when the
// hashes agree.
class KeyIndex {
  public:
    KeyIndex() = default;
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;
    ~KeyIndex() { release(); }

    void build(const Table& table, int key) {
        release();
        key_ = key;
        const std::size_t count = table.rows.size();
        // At least twice as many buckets as rows, so that probes stay short.
        if (count > SIZE_MAX / 4) memory_exhausted();
        std::size_t buckets = 16;
        while (buckets < count * 2)
            buckets *= 2;
        mask_ = buckets - 1;
        buckets_ = static_cast<Bucket*>(allocate_present(buckets, sizeof(Bucket)));
        for (std::size_t b = 0; b < buckets; ++b)
            buckets_[b] = Bucket{0, NO_ROW};
        entries_ = static_cast<Entry*>(allocate_present(count + 1, sizeof(Entry)));
        const char* row = table.rows.first();
        for (std::size_t r = 0; r < count; ++r, row = next_row(row, table.column_count))
            entries_[r].row = row;
        // Last row first: each row goes in front of its group.
        for (std::size_t r = count; r-- > 0;)
            insert(r);
    }

    // The first row whose key equals `value`, or NO_ROW.
    std::size_t first_match(const char* value) const {
        return buckets_[find(value, hash_of(value))].first;
    }
    std::size_t next_match(std::size_t row) const { return entries_[row].next; }
    // Whether the buckets are too many to stay in the processor's cache.
    bool large() const { return mask_ >= LARGE_BUCKETS; }
    // Starts loading the bucket that a probe for `value` reads first.
    void prefetch(const char* value) const {
        __builtin_prefetch(&buckets_[static_cast<std::size_t>(hash_of(value)) & mask_]);
    }
    const char* row_at(std::size_t row) const { return entries_[row].row; }

  private:
    struct Bucket {
        std::uint64_t hash;
        std::size_t first;
    };
    struct Entry {
        const char* row;
        std::size_t next;
    };

    void release() {
        std::free(buckets_);
        std::free(entries_);
        buckets_ = nullptr;
        entries_ = nullptr;
    }

    const char* key_of(std::size_t row) const { return value_at(entries_[row].row, key_); }

    // The bucket that holds `value`, or the empty bucket where it would go.
    std::size_t find(const char* value, std::uint64_t value_hash) const {
        std::size_t b = static_cast<std::size_t>(value_hash) & mask_;
        for (;; b = (b + 1) & mask_) {
            const Bucket& bucket = buckets_[b];
            if (bucket.first == NO_ROW) return b;
            if (bucket.hash == value_hash && text_equal(key_of(bucket.first), value)) return b;
        }
    }

    void insert(std::size_t row) {
        const char* value = key_of(row);
        const std::uint64_t value_hash = hash_of(value);
        Bucket& bucket = buckets_[find(value, value_hash)];
        entries_[row].next = bucket.first;
        bucket.first = row;
        bucket.hash = value_hash;
    }

    int key_ = 0;
    std::size_t mask_ = 0;
    Bucket* buckets_ = nullptr;
    Entry* entries_ = nullptr;
};

// How one operand of the chain finds its rows for a row of the operands
// before it: all of its rows in order for a product (and the first operand);
// for an equi-join, the rows of its index whose key equals column
// `key_column` of operand `key_operand`.
struct Step {
    const Table* table;
    bool product;
    int key_operand;
    int key_column;
    KeyIndex index;
    bool probes_loaded_ahead;  // keyed by the first operand, and the index large
};

// The prepared chain and where its walk stands: the current row of every
// operand, by its number and where it starts; the first `count` of `steps`
// are in use.
struct Chain {
    enum class Walk { not_started, walking, ended };
    int count = 0;
    Walk walk = Walk::ended;
    Step steps[MAX_COLUMNS];
    std::size_t numbers[MAX_COLUMNS];
    const char* rows[MAX_COLUMNS];
    // The first operand's row whose probes are being loaded ahead.
    const char* ahead;
    std::size_t ahead_number;
};

// How many of the first operand's rows ahead of the current one have their
// probes loading.
constexpr int PROBES_AHEAD = 8;

Chain chain;

bool walks_all_rows(int p) {
    return p == 0 || chain.steps[p].product;
}

// Starts loading the buckets that the probes of the first operand's next
// row ahead will read: in a large index they are met in no order, so that
// each would otherwise be a wait for memory. Only the probes keyed by the
// first operand are known this early.
void step_ahead() {
    const Table& first = *chain.steps[0].table;
    if (chain.ahead_number >= first.rows.size()) return;
    for (int p = 1; p < chain.count; ++p) {
        const Step& step = chain.steps[p];
        if (step.probes_loaded_ahead) step.index.prefetch(value_at(chain.ahead, step.key_column));
    }
    chain.ahead = next_row(chain.ahead, first.column_count);
    ++chain.ahead_number;
}

// The operand, and its own column, that hold column `column` of a result
// made of `operands` or of their first few.
void locate_column(const Operands& operands, int column, int& operand, int& own_column) {
    for (int p = 0;; ++p) {
        const int left_out = operands.left_out[p];
        const int width = tables[operands.slots[p]].column_count - (left_out == NO_COLUMN ? 0 : 1);
        if (column < width) {
            operand = p;
            own_column = left_out != NO_COLUMN && column >= left_out ? column + 1 : column;
            return;
        }
        column -= width;
    }
}

// Places operand `p` on its first row for the current rows of the operands
// before it; false when it has none.
bool place_on_first_row(int p) {
    const Step& step = chain.steps[p];
    std::size_t& number = chain.numbers[p];
    if (walks_all_rows(p)) {
        number = 0;
        chain.rows[p] = step.table->rows.first();
        if (p == 0) {
            chain.ahead = chain.rows[0];
            chain.ahead_number = 0;
            for (int row = 0; row < PROBES_AHEAD; ++row)
                step_ahead();
        }
        return number < step.table->rows.size();
    }
    number = step.index.first_match(value_at(chain.rows[step.key_operand], step.key_column));
    if (number == NO_ROW) return false;
    chain.rows[p] = step.index.row_at(number);
    return true;
}

// Moves operand `p` on to its next row; false when it has no more.
bool move_to_next_row(int p) {
    const Step& step = chain.steps[p];
    std::size_t& number = chain.numbers[p];
    if (walks_all_rows(p)) {
        if (p == 0) step_ahead();
        chain.rows[p] = next_row(chain.rows[p], step.table->column_count);
        return ++number < step.table->rows.size();
    }
    number = step.index.next_match(number);
    if (number == NO_ROW) return false;
    chain.rows[p] = step.index.row_at(number);
    return true;
}

}  // namespace

void prepare_result_rows(const Operands& operands, const JoinColumns* joins) {
    chain.count = operands.count;
    chain.walk = Chain::Walk::not_started;
    chain.steps[0].table = &tables[operands.slots[0]];
    for (int p = 1; p < operands.count; ++p) {
        Step& step = chain.steps[p];
        const JoinColumns& join = joins[p - 1];
        step.table = &tables[operands.slots[p]];
        step.product = join.product;
        step.probes_loaded_ahead = false;
        if (join.product) continue;
        locate_column(operands, join.left_key, step.key_operand, step.key_column);
        step.index.build(*step.table, join.right_key);
        step.probes_loaded_ahead = step.key_operand == 0 && step.index.large();
    }
}

// Depth first: the last operand moves on first; an operand that has no more
// rows hands the move to the one before it, and every operand after the one
// that moved starts again at its first row.
bool next_result_row(const char** rows) {
    if (chain.walk == Chain::Walk::ended) return false;
    const int last = chain.count - 1;
    const bool started = chain.walk == Chain::Walk::walking;
    int p = started ? last : 0;
    bool placed = started ? move_to_next_row(last) : place_on_first_row(0);
    chain.walk = Chain::Walk::walking;
    for (;;) {
        if (!placed) {
            if (p == 0) {
                chain.walk = Chain::Walk::ended;
                return false;
            }
            --p;
            placed = move_to_next_row(p);
        } else if (p == last) {
            std::memcpy(rows, chain.rows,
                        sizeof(const char*) * static_cast<std::size_t>(chain.count));
            return true;
        } else {
            ++p;
            placed = place_on_first_row(p);
        }
    }
}
