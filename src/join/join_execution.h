// Finds the rows of a join chain's result, one at a time, from the rows of
// its operands: the result is never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/chunk_runner.h"
#include "store/join_plan.h"
#include "store/store.h"

// The secret that keys the hash of a run's key indexes. Drawn afresh for
// every run, so that nobody can write keys in advance that all fall on one
// place of an index and make building it take time quadratic in its rows.
struct HashSeed {
    std::uint64_t words[4];
};

// The seed made from `value`, each of its words depending on every bit of
// it.
HashSeed hash_seed(std::uint64_t value);
// A seed for one run, made from the system's random source, the clock and
// an address.
HashSeed fresh_hash_seed();

// The hash of the `length` characters of `text` under `seed`: each 16 bytes
// multiplied into the state through the seed, 128 bits wide and folded back
// to 64, so that without the seed no two texts can be chosen to agree.
std::uint64_t keyed_hash(const char* text, std::size_t length, const HashSeed& seed);

// A table's rows grouped by their value in one column, each group in row
// order.
//
// The rows are split by the top bits of their keys' hashes into up to 256
// partitions, each with a table of its own, so that the partitions are
// built on several threads at once and each build stays in the processor's
// cache. A partition's table is an array of slots, one per distinct key,
// placed by the key's hash and searched from there slot by slot; the table
// is kept at most two thirds full. A slot (16 bytes) holds 32 bits of its
// key's hash, so that a probe reads a stored row only when they agree, the
// number of rows with its key and where they start: the row itself where it
// is the only one (the common case of a join on unique keys, which then
// needs nothing more), else an array of its rows, in row order, 8 bytes a
// row. So an index takes 24 bytes for every distinct key and 8 more for
// every row of a key that has several: 24 bytes a row at most, and about
// 50 MB for 2 million distinct keys.
//
// A table of 2^32 rows or more is not indexed: its rows alone take over
// 8 GiB and its index over 96 GiB, so the build ends the run as out of
// memory.
//
// Read only once built, by any number of threads.
class KeyIndex {
  public:
    // The rows whose key equals a value: rows[0] to rows[count - 1], in row
    // order (where each starts); no rows when count is 0.
    struct Partners {
        const char* const* rows;
        std::size_t count;
    };

    KeyIndex() = default;
    KeyIndex(const KeyIndex&) = delete;
    KeyIndex& operator=(const KeyIndex&) = delete;
    ~KeyIndex() { release(); }

    // Groups the rows of `table` by column `key`, hashing with `seed`, with
    // the threads of `runner`, asking the memory guard before it writes its
    // blocks (claim_memory, make_present).
    void build(const Table& table, int key, const HashSeed& seed, ChunkRunner& runner);

    // The rows whose key equals `value`, a value of a row block (its length
    // and its comparisons take the block's spare bytes).
    Partners partners(const char* value) const;
    // The most values that partners_of_many takes at once.
    static constexpr std::size_t MOST_AT_ONCE = 16;
    // The partners of `count` values (at most MOST_AT_ONCE) at once, into
    // `found`: each probe's reads of memory wait alongside the others'.
    void partners_of_many(const char* const* values, std::size_t count, Partners* found) const;

    // Whether the slots are too many to stay in the processor's cache.
    bool large() const;

    // The slots that the build looked at, to show that it stays linear in
    // the rows, whatever the keys.
    std::size_t build_steps() const { return build_steps_; }

  private:
    struct Slot {
        std::uint32_t tag;    // the low 32 bits of the key's hash
        std::uint32_t count;  // rows with the key; 0 for a free slot
        union {
            const char* row;          // the one row, where count is 1
            const char* const* rows;  // the rows, where count is above 1
        };
    };
    struct Partition {
        Slot* slots = nullptr;
        std::uint64_t capacity = 0;
    };
    class Builder;

    void release();
    // The partners of `value`, whose hash has `tag` as its low bits, searched
    // for from slot `slot_number` of `partition` on.
    Partners find(const Partition& partition, std::uint64_t slot_number, std::uint32_t tag,
                  const char* value, std::size_t length) const;
    const Partition& partition_of(std::uint64_t hash) const {
        return partitions_[(hash >> 32) >> partition_shift_];
    }
    // The slot of a table of `capacity` slots (at most 2^32) where a probe
    // for a key whose hash has `tag` as its low bits starts.
    static std::uint64_t home(std::uint32_t tag, std::uint64_t capacity) {
        return (std::uint64_t{tag} * capacity) >> 32;
    }

    int key_ = 0;
    HashSeed seed_{};
    // The partition of a hash is its top bits: the high word shifted by this.
    int partition_shift_ = 32;
    Partition* partitions_ = nullptr;
    std::size_t partition_count_ = 0;
    // The slots of every partition, one after the other, and the rows of
    // every key that has several.
    Slot* slots_ = nullptr;
    std::size_t slot_count_ = 0;
    const char** shared_rows_ = nullptr;
    std::size_t build_steps_ = 0;
};

// The texts that the rows of a looked-up operand give to a result row line,
// each made once, for a chain of two operands whose first is kept as lines
// (LookedUpRows): the writer then copies them instead of formatting the
// same row again for every row that finds it. Made only for an operand
// whose texts take at most MOST_BYTES with their map: then the memory they
// add stays small beside what any input takes.
class RowTexts final : public LookedUpRows {
  public:
    // The most bytes the texts and their map take.
    static constexpr std::size_t MOST_BYTES = std::size_t{4} << 20;

    RowTexts() = default;
    RowTexts(const RowTexts&) = delete;
    RowTexts& operator=(const RowTexts&) = delete;
    ~RowTexts();

    // Makes the texts of operand 1 of `plan` found through `index`, where
    // they fit MOST_BYTES, asking the memory guard first; false (and nothing
    // made) where they do not.
    bool build(const JoinPlan& plan, const KeyIndex& index);

    FoundRows find(const char* value) const override {
        const KeyIndex::Partners partners = index_->partners(value);
        return FoundRows{partners.rows, partners.count};
    }
    std::string_view text_of(const char* row) const override;

  private:
    // Where a row's text lies among the texts; a free entry has no row.
    struct Entry {
        const char* row;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::size_t home(const char* row) const {
        return static_cast<std::size_t>(
            (reinterpret_cast<std::uintptr_t>(row) * 0x9E3779B97F4A7C15ull) >> entry_shift_);
    }

    const KeyIndex* index_ = nullptr;
    char* texts_ = nullptr;
    Entry* entries_ = nullptr;
    std::size_t entry_mask_ = 0;
    int entry_shift_ = 64;
};

// A planned chain made ready to walk: the key index of the right operand of
// every equi-join (one index for an operand joined twice on the same
// column), hashed under a seed drawn for this chain. Building them is where
// the join takes its memory, so it runs before the output is opened. Read
// only afterwards: any number of walks, on any threads, may share it.
class PreparedChain {
  public:
    // Builds the indexes of `plan`, which must join something and must stay
    // in place as long as the chain, with the threads of `runner` (with one,
    // on the calling thread alone).
    PreparedChain(const JoinPlan& plan, ChunkRunner& runner);
    PreparedChain(const PreparedChain&) = delete;
    PreparedChain& operator=(const PreparedChain&) = delete;

    const JoinPlan& plan() const { return plan_; }
    // The texts of the looked-up rows, where the chain is of their shape and
    // they were made (RowTexts); else null.
    const LookedUpRows* looked_up_rows() const { return has_texts_ ? &texts_ : nullptr; }
    // How operand `p`, from 1, finds its rows: nullptr for a product, which
    // takes them all; else its index, probed with column `key_column` of
    // operand `key_operand`, an earlier one.
    const KeyIndex* index_of(int p, int& key_operand, int& key_column) const {
        const Step& step = steps_[p];
        key_operand = step.key_operand;
        key_column = step.key_column;
        return step.product ? nullptr : step.index;
    }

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
        const KeyIndex* index = nullptr;
        bool probed_in_batches = false;  // keyed by the first operand, and the index large
    };

    void build(ChunkRunner& runner);

    const JoinPlan& plan_;
    Step steps_[MAX_COLUMNS];
    bool probes_in_batches_ = false;  // any step's
    KeyIndex indexes_[MAX_COLUMNS];   // indexes_[p] serves operand p and later ones like it
    RowTexts texts_;
    bool has_texts_ = false;
};

// Room for the rows of a walk's batch split from their lines, one after the
// other, and the spare bytes of a block of values after them. Apart from the
// walk, which stays small: its fields are what every result row touches.
struct WalkScratch {
    char bytes[KeyIndex::MOST_AT_ONCE * MOST_ROW_BYTES + RowBlock::SPARE_BYTES];
};

// The result rows made from rows [begin, end) of the first operand, found
// one at a time: for each of those rows in order, and for a row of an
// operand, the next operand's partners in their order, so that a product
// gives every pair, left row by left row. Walks of different ranges of one
// chain may run at once, on different threads; a walk allocates nothing.
class ChainWalk final : public ResultRows {
  public:
    // With `scratch` for the first operand's rows where they are lines, kept
    // by the caller as long as the walk.
    ChainWalk(const PreparedChain& chain, std::size_t begin, std::size_t end, WalkScratch& scratch);

    // Puts the next row into `rows`, as the row of each operand in chain
    // order (where its first value starts; the first operand's, where its
    // rows are lines, split into the walk's batch until the next call), and
    // returns true; false after the last.
    bool next(const char** rows) override;

  private:
    bool walks_all_rows(int p) const { return p == 0 || chain_.steps_[p].product; }
    std::size_t row_count(int p) const;
    void take_batch();
    bool place_on_first_batch();
    bool move_on_in_batch();
    bool place_on_first_row(int p);
    bool move_to_next_row(int p);

    enum class State { not_started, walking, ended };

    const PreparedChain& chain_;
    const int count_;
    const std::size_t begin_;
    const std::size_t end_;
    State state_ = State::not_started;
    // The current row of every operand (where it starts), and for an operand
    // found through its index, its partners after the current one.
    const char* rows_[MAX_COLUMNS];
    const char* const* partners_next_[MAX_COLUMNS];
    const char* const* partners_end_[MAX_COLUMNS];
    // The operands that walk all their rows, on their current row.
    RowCursor cursors_[MAX_COLUMNS];
    // The first operand's rows taken a batch at a time, where its rows are
    // lines, which are split into values in the scratch, or where steps are probed in
    // batches: in a large index the probes' reads meet memory in no order
    // and each would wait for it alone. The batch holds rows
    // [batch_begin_, batch_end_), row r at batch_rows_[r - batch_begin_],
    // with found_[p][r - batch_begin_], operand p's partners for it, for
    // every step p probed in batches; first_ is the current row.
    bool batched_ = false;
    std::size_t first_ = 0;
    std::size_t batch_begin_ = 0;
    std::size_t batch_end_ = 0;
    const char* batch_rows_[KeyIndex::MOST_AT_ONCE];
    KeyIndex::Partners found_[MAX_COLUMNS][KeyIndex::MOST_AT_ONCE];
    WalkScratch& scratch_;
};

// The walks of a chain's result for writers on several threads: a walk of
// its own for each thread, made anew for each range it asks for.
class ChainWalks final : public ResultRanges {
  public:
    // For threads 0 to `threads` - 1. Allocates here, once.
    ChainWalks(const PreparedChain& chain, int threads)
        : chain_(chain),
          walks_(static_cast<std::size_t>(threads)),
          scratches_(
              std::make_unique_for_overwrite<WalkScratch[]>(static_cast<std::size_t>(threads))) {}

    ResultRows& rows(int worker, std::size_t begin, std::size_t end) override {
        const auto thread = static_cast<std::size_t>(worker);
        std::optional<ChainWalk>& walk = walks_[thread];
        walk.emplace(chain_, begin, end, scratches_[thread]);
        return *walk;
    }
    const LookedUpRows* looked_up_rows() const override { return chain_.looked_up_rows(); }

  private:
    const PreparedChain& chain_;
    std::vector<std::optional<ChainWalk>> walks_;
    // Not cleared: a batch writes what it reads.
    std::unique_ptr<WalkScratch[]> scratches_;
};
