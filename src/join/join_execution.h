// Finds the rows of a join chain's result, one at a time, from the rows of
// its operands: the result is never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/memory_limit.h"
#include "store/join_plan.h"
#include "store/store.h"

// A table's rows grouped by their value in one column, each group in row
// order: every distinct value has one bucket holding its first row, and each
// row's entry holds where the row starts and the next row with the same
// value, side by side, so that a probe meets both at one place. A bucket
// keeps its value's hash, so that a probe reads a stored row only when the
// hashes agree. Read only once built.
class KeyIndex {
  public:
    // What first_match and next_match give when no row is left.
    static constexpr std::size_t NO_ROW = SIZE_MAX;

    KeyIndex() = default;
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;
    ~KeyIndex() { release(); }

    // Groups the rows of `table` by column `key`, asking `memory` first.
    void build(const Table& table, int key, MemoryGuard& memory);

    // The first row whose key equals `value`, or NO_ROW.
    std::size_t first_match(const char* value) const {
        return buckets_[find(value, hash_of(value))].first;
    }
    std::size_t next_match(std::size_t row) const { return entries_[row].next; }
    const char* row_at(std::size_t row) const { return entries_[row].row; }
    // Whether the buckets are too many to stay in the processor's cache.
    bool large() const;
    // Starts loading the bucket that a probe for `value` reads first.
    void prefetch(const char* value) const {
        __builtin_prefetch(&buckets_[static_cast<std::size_t>(hash_of(value)) & mask_]);
    }

  private:
    struct Bucket {
        std::uint64_t hash;
        std::size_t first;
    };
    struct Entry {
        const char* row;
        std::size_t next;
    };

    static std::uint64_t hash_of(const char* text) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (; *text != '\0'; ++text) {
            h ^= static_cast<unsigned char>(*text);
            h *= 1099511628211ull;
        }
        return h ^ (h >> 29);
    }

    void release();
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
    void insert(std::size_t row);

    int key_ = 0;
    std::size_t mask_ = 0;
    Bucket* buckets_ = nullptr;
    Entry* entries_ = nullptr;
};

// A planned chain made ready to walk: the key index of the right operand of
// every equi-join. Building them is where the join takes its memory, so it
// runs before the output is opened. Read only afterwards: any number of
// walks, on any threads, may share it.
class PreparedChain {
  public:
    // Builds the indexes of `plan`, which must join something and must stay
    // in place as long as the chain.
    PreparedChain(const JoinPlan& plan, MemoryGuard& memory);
    PreparedChain(const PreparedChain&) = delete;
    PreparedChain& operator=(const PreparedChain&) = delete;

    const JoinPlan& plan() const { return plan_; }
    // The rows of the first operand, whose ranges the walks take.
    std::size_t first_rows() const { return plan_.operands[0]->rows.size(); }

  private:
    friend class ChainWalk;

    // How one operand finds its rows for a row of the operands before it:
    // all of its rows in order for a product (and the first operand); for an
    // equi-join, the rows of its index whose key equals column `key_column`
    // of operand `key_operand`.
    struct Step {
        bool product = true;
        int key_operand = 0;
        int key_column = 0;
        KeyIndex index;
        bool probes_loaded_ahead = false;  // keyed by the first operand, and the index large
    };

    const JoinPlan& plan_;
    Step steps_[MAX_COLUMNS];
};

// The result rows made from rows [begin, end) of the first operand, found
// one at a time: for each of those rows in order, and for a row of an
// operand, the next operand's partners in their order, so that a product
// gives every pair, left row by left row. Walks of different ranges of one
// chain may run at once, on different threads; a walk allocates nothing.
class ChainWalk final : public ResultRows {
  public:
    ChainWalk(const PreparedChain& chain, std::size_t begin, std::size_t end);

    // Puts the next row into `rows`, as the row of each operand in chain
    // order (where its first value starts), and returns true; false after
    // the last.
    bool next(const char** rows) override;

  private:
    bool walks_all_rows(int p) const { return p == 0 || chain_.steps_[p].product; }
    std::size_t row_count(int p) const;
    void step_ahead();
    bool place_on_first_row(int p);
    bool move_to_next_row(int p);

    enum class State { not_started, walking, ended };

    const PreparedChain& chain_;
    const int count_;
    const std::size_t begin_;
    const std::size_t end_;
    State state_ = State::not_started;
    // The current row of every operand: where it starts, and for an operand
    // found through its index, its number there.
    const char* rows_[MAX_COLUMNS];
    std::size_t numbers_[MAX_COLUMNS];
    // The operands that walk all their rows, on their current row.
    RowCursor cursors_[MAX_COLUMNS];
    // The first operand's row whose probes are being loaded ahead.
    RowCursor ahead_;
};

// The walks of a chain's result for writers on several threads: a walk of
// its own for each thread, made anew for each range it asks for.
class ChainWalks final : public ResultRanges {
  public:
    // For threads 0 to `threads` - 1. Allocates here, once.
    ChainWalks(const PreparedChain& chain, int threads)
        : chain_(chain), walks_(static_cast<std::size_t>(threads)) {}

    ResultRows& rows(int worker, std::size_t begin, std::size_t end) override {
        std::optional<ChainWalk>& walk = walks_[static_cast<std::size_t>(worker)];
        walk.emplace(chain_, begin, end);
        return *walk;
    }

  private:
    const PreparedChain& chain_;
    std::vector<std::optional<ChainWalk>> walks_;
};
