#include "join/join_execution.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "format/output_form.h"
#include "platform/memory.h"

namespace {

// Slots of more than 1 MiB in all: probes wait for memory.
constexpr std::size_t LARGE_SLOTS = std::size_t{1} << 16;

// The rows a partition is made for: its build then works within about a
// MiB, which stays in the processor's cache. At most 2^8 partitions.
constexpr std::size_t PARTITION_ROWS = std::size_t{1} << 14;
constexpr int MOST_PARTITION_BITS = 8;

// The rows that the threads take at a time while they hash and spread the
// rows over the partitions: whole blocks of the table, as many as make up
// this many rows.
constexpr std::size_t CHUNK_ROWS = std::size_t{1} << 15;

// The most rows an index takes: it counts rows in 32 bits.
constexpr std::size_t MOST_INDEXED_ROWS = UINT32_MAX;

// The same bits whatever the seed's source gave: a step of the SplitMix64
// generator, which spreads every input bit over the whole word.
std::uint64_t spread_bits(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The 128-bit product of `a` and `b`, its high half folded onto its low.
std::uint64_t folded_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    const std::uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const std::uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const std::uint64_t low = a_low * b_low, mid1 = a_high * b_low, mid2 = a_low * b_high;
    const std::uint64_t carry = ((low >> 32) + (mid1 & 0xFFFFFFFFu) + (mid2 & 0xFFFFFFFFu)) >> 32;
    const std::uint64_t high = a_high * b_high + (mid1 >> 32) + (mid2 >> 32) + carry;
    return (a * b) ^ high;
#endif
}

std::uint64_t load8(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

std::uint64_t load4(const unsigned char* p) {
    std::uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// What a block of `bytes` bytes takes: from a large page on it lies on
// large pages, whole ones, whose first writes cost far less than those of
// small pages.
std::size_t block_bytes(std::size_t bytes) {
    if (bytes < LARGE_PAGE) return bytes == 0 ? 1 : bytes;
    if (bytes > SIZE_MAX - LARGE_PAGE) memory_exhausted();
    return (bytes + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
}

// A block of block_bytes(`bytes`) bytes. The memory guard is asked for them
// when they are made present (make_present) or by the caller (claim_memory).
void* allocate_block(std::size_t bytes) {
    std::size_t size = block_bytes(bytes);
    return size >= LARGE_PAGE ? allocate_large_pages(size) : allocate(size);
}

// `count` times `size` bytes; out of memory where that passes what a size
// can count.
std::size_t bytes_of(std::size_t count, std::size_t size) {
    if (count > SIZE_MAX / size) memory_exhausted();
    return count * size;
}

// Runs `work(chunk, worker)` for chunks 0 to count - 1 on the threads of
// `runner`, `worker` the thread's number (0 to threads - 1); on the calling
// thread alone, as worker 0, where there is one chunk or one thread.
template <typename Work>
void each_chunk(ChunkRunner& runner, std::size_t count, Work work) {
    class Job final : public ChunkJob {
      public:
        explicit Job(Work& work) : work_(work) {}
        bool work(std::size_t chunk, ChunkOutput& out) override {
            work_(chunk, out.worker());
            return true;
        }
        bool collect(std::size_t, int) override { return true; }

      private:
        Work& work_;
    };
    if (count <= 1 || runner.threads() == 1) {
        for (std::size_t chunk = 0; chunk < count; ++chunk)
            work(chunk, 0);
        return;
    }
    Job job(work);
    runner.run(job, count, 1);
}

// Makes the `bytes` bytes of the block at `start` present, a large page or
// more a chunk, on the threads of `runner`: the system clears every page
// it gives, and in a virtual machine the first write to memory is slow, so
// one thread alone would take long.
void make_present_on_threads(ChunkRunner& runner, void* start, std::size_t bytes) {
    const auto threads = static_cast<std::size_t>(runner.threads());
    std::size_t piece = std::max(LARGE_PAGE, bytes / (4 * threads));
    piece = (piece + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    each_chunk(runner, (bytes + piece - 1) / piece, [&](std::size_t chunk, int) {
        const std::size_t first = chunk * piece;
        make_present(static_cast<char*>(start) + first, std::min(piece, bytes - first));
    });
}

// The operand, and its own column, that hold column `column` of the result
// of the first operands of `plan`.
void locate_column(const JoinPlan& plan, int column, int& operand, int& own_column) {
    for (int p = 0;; ++p) {
        const int left_out = plan.left_out[p];
        const int width = plan.operands[p]->column_count - (left_out == NO_COLUMN ? 0 : 1);
        if (column < width) {
            operand = p;
            own_column = left_out != NO_COLUMN && column >= left_out ? column + 1 : column;
            return;
        }
        column -= width;
    }
}

}  // namespace

HashSeed hash_seed(std::uint64_t value) {
    HashSeed seed;
    for (std::uint64_t& word : seed.words) {
        value = spread_bits(value);
        word = value;
    }
    return seed;
}

HashSeed fresh_hash_seed() {
    std::uint64_t drawn = 0;
    try {
        std::random_device source;
        drawn = (std::uint64_t{source()} << 32) ^ source();
    } catch (...) {
        // No random source: the clock and the address below still differ
        // from run to run.
    }
    const auto now = static_cast<std::uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    return hash_seed(drawn ^ spread_bits(now) ^ reinterpret_cast<std::uintptr_t>(&drawn));
}

// Texts of up to 16 bytes, the common key, take two products: their bytes
// read as two words (overlapping where the text is shorter; its length,
// mixed in at the end, tells them apart), then the result with the length.
// Longer texts first take a product for every 16 bytes but the last 16.
std::uint64_t keyed_hash(const char* text, std::size_t length, const HashSeed& seed) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::uint64_t state = seed.words[0];
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (length > 16) {
        std::size_t left = length;
        for (; left > 16; left -= 16, p += 16)
            state = folded_product(load8(p) ^ seed.words[1], load8(p + 8) ^ state);
        a = load8(p + left - 16);
        b = load8(p + left - 8);
    } else if (length >= 4) {
        const std::size_t step = (length >> 3) << 2;  // 4 from 8 bytes on, else 0
        a = (load4(p) << 32) | load4(p + step);
        b = (load4(p + length - 4) << 32) | load4(p + length - 4 - step);
    } else if (length > 0) {
        a = (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[length >> 1]} << 8) | p[length - 1];
    }
    state = folded_product(a ^ seed.words[1], b ^ state);
    return folded_product(state ^ seed.words[2], length ^ seed.words[3]);
}

// Builds a KeyIndex in three passes, each spread over the threads:
// 1. the keys of runs of whole blocks are hashed, to count each run's rows
//    per partition;
// 2. each run hashes its keys again (cheaper than keeping the hashes: in a
//    virtual machine the first write to memory is slow) and writes its rows,
//    each with the low 32 bits of its hash, into the partitions, at the
//    places that the counts of the runs before it leave, so that every
//    partition holds its rows in row order;
// 3. each partition's rows are grouped by key in a scratch table, to count
//    its keys and the rows of keys that have several; once every partition's
//    are counted and the tables' memory taken, grouped again, each key
//    placed in the partition's table, sized by the keys found, and each
//    key's rows, where it has several, side by side in row order.
class KeyIndex::Builder {
  public:
    Builder(KeyIndex& index, const Table& table, ChunkRunner& runner)
        : index_(index), table_(table), runner_(runner) {}

    void build() {
        const std::size_t rows = table_.rows.size();
        if (rows > MOST_INDEXED_ROWS) memory_exhausted();
        int bits = 0;
        while (bits < MOST_PARTITION_BITS && (rows >> bits) > PARTITION_ROWS)
            ++bits;
        index_.partition_shift_ = 32 - bits;
        index_.partition_count_ = std::size_t{1} << bits;
        cut_into_runs();
        count_rows();
        spread_rows();
        build_partitions();
    }

  private:
    // The rows of whole blocks [first_block, end_block).
    struct Run {
        std::size_t first_block;
        std::size_t end_block;
    };
    // A partition's rows in row order, each with the low bits of its hash,
    // which its build replaces by the number of its key's group.
    struct Spread {
        const char** rows = nullptr;
        std::uint32_t* tags = nullptr;
        std::size_t count = 0;
    };

    std::size_t partition_of(std::uint64_t hash) const {
        return (hash >> 32) >> index_.partition_shift_;
    }
    const char* key_of(const char* row) const { return value_at(row, index_.key_); }
    std::uint64_t hash_of(const char* key) const {
        return keyed_hash(key, value_length(key), index_.seed_);
    }

    void cut_into_runs() {
        const std::vector<RowBlock>& blocks = table_.rows.blocks();
        std::size_t first_block = 0;
        std::size_t rows = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            rows += blocks[b].size();
            if (rows >= CHUNK_ROWS || b + 1 == blocks.size()) {
                runs_.push_back(Run{first_block, b + 1});
                first_block = b + 1;
                rows = 0;
            }
        }
    }

    // Calls `visit(row)` for every row of `run`, in order.
    template <typename Visit>
    void each_row(const Run& run, Visit visit) const {
        const std::vector<RowBlock>& blocks = table_.rows.blocks();
        for (std::size_t b = run.first_block; b < run.end_block; ++b) {
            const char* row = blocks[b].first();
            for (std::size_t i = 0; i < blocks[b].size(); ++i) {
                visit(row);
                row = next_row(row, table_.column_count);
            }
        }
    }

    // Pass 1: how many rows of each run go to each partition.
    void count_rows() {
        const std::size_t partitions = index_.partition_count_;
        places_.assign(runs_.size() * partitions, 0);
        each_chunk(runner_, runs_.size(), [&](std::size_t r, int) {
            std::uint32_t* counts = &places_[r * partitions];
            each_row(runs_[r],
                     [&](const char* row) { ++counts[partition_of(hash_of(key_of(row)))]; });
        });
    }

    // Pass 2: every row into its partition, in row order.
    void spread_rows() {
        const std::size_t partitions = index_.partition_count_;
        spreads_.assign(partitions, Spread{});
        // Each run's count becomes its first place in the partition.
        for (std::size_t p = 0; p < partitions; ++p) {
            std::size_t count = 0;
            for (std::size_t r = 0; r < runs_.size(); ++r) {
                std::uint32_t& place = places_[r * partitions + p];
                const std::uint32_t rows = place;
                place = static_cast<std::uint32_t>(count);
                count += rows;
            }
            spreads_[p].count = count;
        }
        // One block for the rows of every partition, then their tags, kept
        // until every table is built: handing back each partition's part as
        // its table is done costs more than it saves (each request
        // interrupts every processor that ran a thread of the process, and
        // splits the large pages); and reading took the input's memory
        // besides the rows', more than the spreads and the tables (36 bytes
        // a row) unless the rows are very short.
        const std::size_t rows = table_.rows.size();
        const std::size_t spread_bytes =
            bytes_of(rows, sizeof(const char*) + sizeof(std::uint32_t));
        spread_rows_ = static_cast<const char**>(allocate_block(spread_bytes));
        spread_tags_ = reinterpret_cast<std::uint32_t*>(spread_rows_ + rows);
        make_present_on_threads(runner_, spread_rows_, spread_bytes);
        std::size_t first = 0;
        for (Spread& spread : spreads_) {
            spread.rows = spread_rows_ + first;
            spread.tags = spread_tags_ + first;
            first += spread.count;
        }
        each_chunk(runner_, runs_.size(), [&](std::size_t r, int) {
            std::uint32_t* places = &places_[r * partitions];
            each_row(runs_[r], [&](const char* row) {
                const std::uint64_t hash = hash_of(key_of(row));
                const std::size_t p = partition_of(hash);
                Spread& spread = spreads_[p];
                const std::size_t place = places[p]++;
                spread.rows[place] = row;
                spread.tags[place] = static_cast<std::uint32_t>(hash);
            });
        });
    }

    // Pass 3: every partition's table. The keys of each partition are
    // grouped once to count them, so that the tables lie one after the
    // other in one block of slots, and the rows of keys that have several
    // in another, each block just the size it needs and on large pages;
    // then grouped again and placed.
    void build_partitions() {
        const std::size_t partitions = index_.partition_count_;
        index_.partitions_ = static_cast<Partition*>(allocate(partitions * sizeof(Partition)));
        std::size_t largest = 0;
        for (std::size_t p = 0; p < partitions; ++p) {
            index_.partitions_[p] = Partition{nullptr, 0};
            largest = std::max(largest, spreads_[p].count);
        }
        // A scratch for each thread, made for the largest partition and used
        // again for every partition the thread groups: fresh memory is slow
        // to write first, and each block handed back interrupts every
        // processor that ran a thread of the process. One partition is built
        // on the calling thread alone.
        const auto threads = partitions == 1 ? 1 : static_cast<std::size_t>(runner_.threads());
        const std::size_t scratch_stride = (scratch_bytes(largest) + 63) & ~std::size_t{63};
        const std::size_t scratch_size = bytes_of(scratch_stride, threads);
        claim_memory(partitions * sizeof(Partition));
        auto* scratch = static_cast<char*>(allocate_block(scratch_size));
        make_present_on_threads(runner_, scratch, scratch_size);
        const auto scratch_of = [&](int worker) {
            return scratch + static_cast<std::size_t>(worker) * scratch_stride;
        };

        std::atomic<std::size_t> steps{0};
        std::vector<Keys> keys(partitions);
        each_chunk(runner_, partitions, [&](std::size_t p, int worker) {
            steps.fetch_add(group_rows(spreads_[p], scratch_of(worker), false, keys[p]),
                            std::memory_order_relaxed);
        });
        std::size_t slot_count = 0;
        std::size_t shared_count = 0;
        for (std::size_t p = 0; p < partitions; ++p) {
            const std::uint64_t slots = most_slots(keys[p].groups);
            if (slots > (std::uint64_t{1} << 32)) memory_exhausted();  // more than home() places
            index_.partitions_[p].capacity = slots;
            slot_count += slots;
            shared_count += keys[p].shared_rows;
        }
        const std::size_t slot_bytes = bytes_of(slot_count, sizeof(Slot));
        const std::size_t shared_bytes = bytes_of(shared_count, sizeof(const char*));
        claim_memory(block_bytes(slot_bytes) + block_bytes(shared_bytes));
        index_.slots_ = static_cast<Slot*>(allocate_block(slot_bytes));
        index_.shared_rows_ = static_cast<const char**>(allocate_block(shared_bytes));
        std::size_t slot_place = 0;
        std::size_t shared_place = 0;
        for (std::size_t p = 0; p < partitions; ++p) {
            index_.partitions_[p].slots = index_.slots_ + slot_place;
            slot_place += index_.partitions_[p].capacity;
            keys[p].shared = index_.shared_rows_ + shared_place;
            shared_place += keys[p].shared_rows;
        }

        each_chunk(runner_, partitions, [&](std::size_t p, int worker) {
            steps.fetch_add(build_partition(spreads_[p], index_.partitions_[p], keys[p].shared,
                                            scratch_of(worker)),
                            std::memory_order_relaxed);
        });
        index_.build_steps_ = steps.load();
        index_.slot_count_ = slot_count;
        std::free(scratch);
        std::free(spread_rows_);
    }

    // What grouping found in a partition: its keys, and the rows of keys
    // that have several; then where those rows go.
    struct Keys {
        std::uint32_t groups = 0;
        std::size_t shared_rows = 0;
        const char** shared = nullptr;
    };

    // The slots of the table of a partition of `keys` keys: at most two
    // thirds full.
    static std::uint64_t most_slots(std::uint64_t keys) { return keys + keys / 2 + 1; }

    // A scratch slot: the low bits of a key's hash and its group's number
    // and one; 0 for a free slot.
    struct ScratchSlot {
        std::uint32_t tag;
        std::uint32_t group;
    };
    // The scratch slots of a partition of `count` rows: a table at most
    // half full, a power of two.
    static std::uint64_t scratch_capacity(std::size_t count) {
        std::uint64_t capacity = 16;
        while (capacity < 2 * std::uint64_t{count} && capacity < (std::uint64_t{1} << 32))
            capacity *= 2;
        return capacity;
    }
    // The scratch of a partition of `count` rows: its slots, then a group's
    // first row, its row count and its tag, room for as many groups as rows.
    static std::size_t scratch_bytes(std::size_t count) {
        return bytes_of(scratch_capacity(count), sizeof(ScratchSlot)) +
               bytes_of(count, 3 * sizeof(std::uint32_t));
    }

    // Groups the rows of `spread` by key in `scratch`, of
    // scratch_bytes(spread.count) bytes at least: numbers the groups from 0
    // in the order of their first rows, and notes each group's first row,
    // row count and tag there; with `to_groups`, replaces each row's tag by
    // its group. Counts into `keys`; returns the slots looked at.
    std::size_t group_rows(const Spread& spread, void* scratch, bool to_groups, Keys& keys) const {
        const std::size_t count = spread.count;
        std::size_t steps = 0;
        const std::uint64_t capacity = scratch_capacity(count);
        auto* table = static_cast<ScratchSlot*>(scratch);
        auto* firsts = reinterpret_cast<std::uint32_t*>(table + capacity);
        std::uint32_t* counts = firsts + count;
        std::uint32_t* tags = counts + count;
        std::memset(table, 0, capacity * sizeof(ScratchSlot));

        std::uint32_t groups = 0;
        std::size_t shared_rows = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t tag = spread.tags[i];
            const char* key = key_of(spread.rows[i]);
            for (std::uint64_t s = home(tag, capacity);; s = s + 1 == capacity ? 0 : s + 1) {
                ++steps;
                ScratchSlot& slot = table[s];
                if (slot.group == 0) {
                    slot = ScratchSlot{tag, ++groups};
                    firsts[groups - 1] = static_cast<std::uint32_t>(i);
                    counts[groups - 1] = 1;
                    tags[groups - 1] = tag;
                    if (to_groups) spread.tags[i] = groups - 1;
                    break;
                }
                const std::uint32_t group = slot.group - 1;
                if (slot.tag == tag && text_equal(key_of(spread.rows[firsts[group]]), key)) {
                    shared_rows += ++counts[group] == 2 ? 2 : 1;
                    if (to_groups) spread.tags[i] = group;
                    break;
                }
            }
        }
        keys.groups = groups;
        keys.shared_rows = shared_rows;
        return steps;
    }

    // Builds the table of `partition`, whose capacity is set, from the rows
    // of `spread`: groups them by key in `scratch`, then places each group
    // in the table, and the rows of each group of several side by side, in
    // row order, from `shared` on. Returns the slots looked at to place the
    // groups: the grouping repeats the count's step for step.
    std::size_t build_partition(const Spread& spread, Partition& partition, const char** shared,
                                void* scratch) const {
        Keys keys;
        group_rows(spread, scratch, true, keys);
        std::size_t steps = 0;
        const std::size_t count = spread.count;
        auto* firsts = reinterpret_cast<std::uint32_t*>(static_cast<ScratchSlot*>(scratch) +
                                                        scratch_capacity(count));
        std::uint32_t* counts = firsts + count;
        std::uint32_t* tags = counts + count;

        const std::uint64_t slots = partition.capacity;
        make_present(partition.slots, slots * sizeof(Slot));
        make_present(shared, keys.shared_rows * sizeof(const char*));
        for (std::uint64_t s = 0; s < slots; ++s)
            partition.slots[s].count = 0;
        std::size_t next_place = 0;
        for (std::uint32_t g = 0; g < keys.groups; ++g) {
            std::uint64_t s = home(tags[g], slots);
            for (++steps; partition.slots[s].count != 0; ++steps)
                s = s + 1 == slots ? 0 : s + 1;
            Slot& slot = partition.slots[s];
            slot.tag = tags[g];
            slot.count = counts[g];
            if (counts[g] == 1) {
                slot.row = spread.rows[firsts[g]];
            } else {
                slot.rows = shared + next_place;
                firsts[g] = static_cast<std::uint32_t>(next_place);  // now the group's next place
                next_place += counts[g];
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t group = spread.tags[i];
            if (counts[group] > 1) shared[firsts[group]++] = spread.rows[i];
        }
        return steps;
    }

    KeyIndex& index_;
    const Table& table_;
    ChunkRunner& runner_;
    std::vector<Run> runs_;
    // The blocks that the spreads lie in.
    const char** spread_rows_ = nullptr;
    std::uint32_t* spread_tags_ = nullptr;
    // Per run and partition: first its rows there, then the place of the next.
    std::vector<std::uint32_t> places_;
    std::vector<Spread> spreads_;
};

void KeyIndex::build(const Table& table, int key, const HashSeed& seed, ChunkRunner& runner) {
    release();
    key_ = key;
    seed_ = seed;
    Builder(*this, table, runner).build();
}

KeyIndex::Partners KeyIndex::partners(const char* value) const {
    const std::size_t length = value_length(value);
    const std::uint64_t hash = keyed_hash(value, length, seed_);
    const Partition& partition = partition_of(hash);
    const auto tag = static_cast<std::uint32_t>(hash);
    return find(partition, home(tag, partition.capacity), tag, value, length);
}

KeyIndex::Partners KeyIndex::find(const Partition& partition, std::uint64_t slot_number,
                                  std::uint32_t tag, const char* value, std::size_t length) const {
    for (std::uint64_t s = slot_number;;) {
        const Slot& slot = partition.slots[s];
        if (slot.count == 0) return Partners{nullptr, 0};
        if (slot.tag == tag) {
            const char* const* rows = slot.count == 1 ? &slot.row : slot.rows;
            if (values_equal(value, length, value_at(rows[0], key_)))
                return Partners{rows, slot.count};
        }
        if (++s == partition.capacity) s = 0;
    }
}

// Three rounds over the values, so that the reads of each round wait for
// memory side by side: each value's first slot, then the row that its tag
// points at, then the comparison of the texts.
void KeyIndex::partners_of_many(const char* const* values, std::size_t count,
                                Partners* found) const {
    std::uint64_t hashes[MOST_AT_ONCE];
    std::size_t lengths[MOST_AT_ONCE];
    const Slot* slots[MOST_AT_ONCE];
    for (std::size_t i = 0; i < count; ++i) {
        lengths[i] = value_length(values[i]);
        const std::uint64_t hash = keyed_hash(values[i], lengths[i], seed_);
        const Partition& partition = partition_of(hash);
        hashes[i] = hash;
        slots[i] = &partition.slots[home(static_cast<std::uint32_t>(hash), partition.capacity)];
        __builtin_prefetch(slots[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Slot& slot = *slots[i];
        if (slot.count != 0 && slot.tag == static_cast<std::uint32_t>(hashes[i]))
            __builtin_prefetch(slot.count == 1 ? slot.row : *slot.rows);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Partition& partition = partition_of(hashes[i]);
        found[i] = find(partition, static_cast<std::uint64_t>(slots[i] - partition.slots),
                        static_cast<std::uint32_t>(hashes[i]), values[i], lengths[i]);
    }
}

bool KeyIndex::large() const {
    return slot_count_ >= LARGE_SLOTS;
}

void KeyIndex::release() {
    std::free(partitions_);
    std::free(slots_);
    std::free(shared_rows_);
    partitions_ = nullptr;
    slots_ = nullptr;
    shared_rows_ = nullptr;
    partition_count_ = 0;
    slot_count_ = 0;
}

RowTexts::~RowTexts() {
    std::free(texts_);
    std::free(entries_);
}

bool RowTexts::build(const JoinPlan& plan, const KeyIndex& index) {
    const Table& table = *plan.operands[1];
    if (table.rows.holds_lines()) return false;
    const int columns = table.column_count;
    const int left_out = plan.left_out[1];
    const int first_column = plan.operands[0]->column_count;
    const auto quoted = [&](int v) {
        const int skipped = left_out != NO_COLUMN && v > left_out ? 1 : 0;
        return quotes_values(plan.result.column_types[first_column + v - skipped]);
    };
    // A row's text: a "," before each value, and the apostrophes of a quoted
    // one; the bytes of its values with their terminators hold the ",".
    std::size_t text_bytes = table.rows.bytes();
    for (int v = 0; v < columns; ++v)
        if (v != left_out && quoted(v)) text_bytes += 2 * table.rows.size();
    std::size_t capacity = 2;
    int shift = 63;
    while (capacity < 2 * table.rows.size()) {
        capacity *= 2;
        --shift;
    }
    const std::size_t text_room = text_bytes + COPY_STEP;
    if (text_room > MOST_BYTES || capacity * sizeof(Entry) > MOST_BYTES - text_room) return false;

    texts_ = static_cast<char*>(allocate(text_room));
    entries_ = static_cast<Entry*>(allocate(capacity * sizeof(Entry)));
    make_present(texts_, text_room);
    make_present(entries_, capacity * sizeof(Entry));
    std::memset(entries_, 0, capacity * sizeof(Entry));
    std::memset(texts_ + text_bytes, 0, COPY_STEP);
    index_ = &index;
    entry_mask_ = capacity - 1;
    entry_shift_ = shift;

    char* at = texts_;
    for (const RowBlock& block : table.rows.blocks()) {
        const char* row = block.first();
        for (std::size_t r = 0; r < block.size(); ++r) {
            char* const start = at;
            const char* value = row;
            for (int v = 0; v < columns; ++v) {
                const char* next = next_value(value);
                if (v != left_out)
                    put_row_value<ValueCopy::exact>(at, false, quoted(v), value,
                                                    static_cast<std::size_t>(next - value - 1));
                value = next;
            }
            std::size_t e = home(row);
            while (entries_[e].row != nullptr)
                e = (e + 1) & entry_mask_;
            entries_[e] = Entry{row, static_cast<std::uint32_t>(start - texts_),
                                static_cast<std::uint32_t>(at - start)};
            row = value;
        }
    }
    return true;
}

std::string_view RowTexts::text_of(const char* row) const {
    std::size_t e = home(row);
    while (entries_[e].row != row)
        e = (e + 1) & entry_mask_;
    return std::string_view(texts_ + entries_[e].offset, entries_[e].length);
}

PreparedChain::PreparedChain(const JoinPlan& plan, ChunkRunner& runner) : plan_(plan) {
    build(runner);
}

void PreparedChain::build(ChunkRunner& runner) {
    const HashSeed seed = fresh_hash_seed();
    for (int p = 1; p < plan_.count; ++p) {
        Step& step = steps_[p];
        const JoinColumns& join = plan_.joins[p];
        step.product = join.product;
        if (join.product) continue;
        locate_column(plan_, join.left_key, step.key_operand, step.key_column);
        // An operand joined again on the same column shares the first index.
        for (int q = 1; q < p && step.index == nullptr; ++q)
            if (!plan_.joins[q].product && plan_.operands[q] == plan_.operands[p] &&
                plan_.joins[q].right_key == join.right_key)
                step.index = &indexes_[q];
        if (step.index == nullptr) {
            indexes_[p].build(*plan_.operands[p], join.right_key, seed, runner);
            step.index = &indexes_[p];
        }
        step.probed_in_batches = step.key_operand == 0 && step.index->large();
        probes_in_batches_ = probes_in_batches_ || step.probed_in_batches;
    }
    if (plan_.count == 2 && !steps_[1].product && steps_[1].key_operand == 0 &&
        plan_.operands[0]->rows.holds_lines()) {
        has_texts_ = texts_.build(plan_, *steps_[1].index);
        texts_.key_column = steps_[1].key_column;
    }
}

ChainWalk::ChainWalk(const PreparedChain& chain, std::size_t begin, std::size_t end,
                     WalkScratch& scratch)
    : chain_(chain),
      count_(chain.plan().count),
      begin_(begin),
      end_(end),
      batched_(chain.probes_in_batches_ || chain.plan().operands[0]->rows.holds_lines()),
      scratch_(scratch) {}

inline std::size_t ChainWalk::row_count(int p) const {
    return p == 0 ? end_ : chain_.plan().operands[p]->rows.size();
}

// Takes the first operand's rows from its cursor's on into the batch, as
// many as it holds, and probes the indexes of the steps probed in batches
// for them.
void ChainWalk::take_batch() {
    const std::size_t at_once = KeyIndex::MOST_AT_ONCE;
    RowCursor& cursor = cursors_[0];
    batch_begin_ = cursor.number();
    batch_end_ = std::min(end_, batch_begin_ + at_once);
    const std::size_t count = batch_end_ - batch_begin_;
    if (cursor.on_lines()) {
        const int columns = chain_.plan().operands[0]->column_count;
        char* split = scratch_.bytes;
        for (std::size_t r = 0; r < count; ++r) {
            batch_rows_[r] = split;
            split = split_row(cursor.line_then_next(), columns, split);
        }
        std::memset(split, 0, RowBlock::SPARE_BYTES);
    } else {
        for (std::size_t r = 0; r < count; ++r, cursor.next())
            batch_rows_[r] = cursor.row();
    }
    for (int p = 1; p < count_; ++p) {
        const PreparedChain::Step& step = chain_.steps_[p];
        if (!step.probed_in_batches) continue;
        const char* values[at_once];
        for (std::size_t r = 0; r < count; ++r)
            values[r] = value_at(batch_rows_[r], step.key_column);
        step.index->partners_of_many(values, count, found_[p]);
    }
}

// The first operand on its first row, in a batch; false when it has none.
bool ChainWalk::place_on_first_batch() {
    const Table& table = *chain_.plan().operands[0];
    cursors_[0] = RowCursor(table.rows, table.column_count, begin_);
    first_ = begin_;
    if (first_ >= end_) return false;
    take_batch();
    rows_[0] = batch_rows_[0];
    return true;
}

// The first operand on its next row, taking the next batch where the one
// held ends; false when it has no more.
[[gnu::always_inline]] inline bool ChainWalk::move_on_in_batch() {
    if (++first_ >= end_) return false;
    if (first_ == batch_end_) take_batch();
    rows_[0] = batch_rows_[first_ - batch_begin_];
    return true;
}

// Places operand `p` on its first row for the current rows of the operands
// before it; false when it has none.
[[gnu::always_inline]] inline bool ChainWalk::place_on_first_row(int p) {
    if (p == 0 && batched_) return place_on_first_batch();
    if (walks_all_rows(p)) {
        const Table& table = *chain_.plan().operands[p];
        RowCursor& cursor = cursors_[p];
        cursor = RowCursor(table.rows, table.column_count, p == 0 ? begin_ : 0);
        rows_[p] = cursor.row();
        return cursor.number() < row_count(p);
    }
    const PreparedChain::Step& step = chain_.steps_[p];
    const KeyIndex::Partners partners =
        step.probed_in_batches
            ? found_[p][first_ - batch_begin_]
            : step.index->partners(value_at(rows_[step.key_operand], step.key_column));
    if (partners.count == 0) return false;
    rows_[p] = partners.rows[0];
    partners_next_[p] = partners.rows + 1;
    partners_end_[p] = partners.rows + partners.count;
    return true;
}

// Moves operand `p` on to its next row; false when it has no more.
[[gnu::always_inline]] inline bool ChainWalk::move_to_next_row(int p) {
    if (p == 0 && batched_) return move_on_in_batch();
    if (walks_all_rows(p)) {
        RowCursor& cursor = cursors_[p];
        cursor.next();
        rows_[p] = cursor.row();
        return cursor.number() < row_count(p);
    }
    if (partners_next_[p] == partners_end_[p]) return false;
    rows_[p] = *partners_next_[p]++;
    return true;
}

// Depth first: the last operand moves on first; an operand that has no more
// rows hands the move to the one before it, and every operand after the one
// that moved starts again at its first row.
bool ChainWalk::next(const char** rows) {
    if (state_ == State::ended) return false;
    const int last = count_ - 1;
    const bool started = state_ == State::walking;
    int p = started ? last : 0;
    bool placed = started ? move_to_next_row(last) : place_on_first_row(0);
    state_ = State::walking;
    for (;;) {
        if (!placed) {
            if (p == 0) {
                state_ = State::ended;
                return false;
            }
            --p;
            placed = move_to_next_row(p);
        } else if (p == last) {
            // A few pointers, just written: copied one by one, as a call to
            // memcpy would read them back before the writes are done.
            for (int o = 0; o < count_; ++o)
                rows[o] = rows_[o];
            return true;
        } else {
            ++p;
            placed = place_on_first_row(p);
        }
    }
}
