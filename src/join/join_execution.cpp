#include "join/join_execution.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

// Buckets of more than 1 MiB in all: probes wait for memory.
constexpr std::size_t LARGE_BUCKETS = std::size_t{1} << 16;

// How many of the first operand's rows ahead of the current one have their
// probes loading.
constexpr int PROBES_AHEAD = 8;

// A block of `count` elements of `size` bytes, once the memory limit has
// room for it, made present at once, as all of it is written right away;
// out of memory where the size would not fit.
void* allocate_present(std::size_t count, std::size_t size, MemoryGuard& memory) {
    if (count > SIZE_MAX / size) memory_exhausted();
    if (!memory.fits(count * size)) memory_exhausted();
    void* block = allocate(count * size);
    make_present(block, count * size);
    return block;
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

void KeyIndex::build(const Table& table, int key, MemoryGuard& memory) {
    release();
    key_ = key;
    const std::size_t count = table.rows.size();
    // At least twice as many buckets as rows, so that probes stay short.
    if (count > SIZE_MAX / 4) memory_exhausted();
    std::size_t buckets = 16;
    while (buckets < count * 2)
        buckets *= 2;
    mask_ = buckets - 1;
    buckets_ = static_cast<Bucket*>(allocate_present(buckets, sizeof(Bucket), memory));
    for (std::size_t b = 0; b < buckets; ++b)
        buckets_[b] = Bucket{0, NO_ROW};
    entries_ = static_cast<Entry*>(allocate_present(count + 1, sizeof(Entry), memory));
    std::size_t r = 0;
    for (const RowBlock& block : table.rows.blocks()) {
        const char* row = block.first();
        for (std::size_t b = 0; b < block.size(); ++b, ++r, row = next_row(row, table.column_count))
            entries_[r].row = row;
    }
    // Last row first: each row goes in front of its group.
    for (r = count; r-- > 0;)
        insert(r);
}

// A walk of the group: the count is asked only by a check of the input.
std::size_t KeyIndex::partner_count(const char* value) const {
    std::size_t count = 0;
    for (std::size_t row = first_match(value); row != NO_ROW; row = next_match(row))
        ++count;
    return count;
}

bool KeyIndex::large() const {
    return mask_ >= LARGE_BUCKETS;
}

void KeyIndex::release() {
    std::free(buckets_);
    std::free(entries_);
    buckets_ = nullptr;
    entries_ = nullptr;
}

void KeyIndex::insert(std::size_t row) {
    const char* value = key_of(row);
    const std::uint64_t value_hash = hash_of(value);
    Bucket& bucket = buckets_[find(value, value_hash)];
    entries_[row].next = bucket.first;
    bucket.first = row;
    bucket.hash = value_hash;
}

PreparedChain::PreparedChain(const JoinPlan& plan, MemoryGuard& memory) : plan_(plan) {
    for (int p = 1; p < plan.count; ++p) {
        Step& step = steps_[p];
        const JoinColumns& join = plan.joins[p];
        step.product = join.product;
        if (join.product) continue;
        locate_column(plan, join.left_key, step.key_operand, step.key_column);
        step.index.build(*plan.operands[p], join.right_key, memory);
        step.probes_loaded_ahead = step.key_operand == 0 && step.index.large();
    }
}

ChainWalk::ChainWalk(const PreparedChain& chain, std::size_t begin, std::size_t end)
    : chain_(chain), count_(chain.plan().count), begin_(begin), end_(end) {}

std::size_t ChainWalk::row_count(int p) const {
    return p == 0 ? end_ : chain_.plan().operands[p]->rows.size();
}

// Starts loading the buckets that the probes of the first operand's next
// row ahead will read: in a large index they are met in no order, so that
// each would otherwise be a wait for memory. Only the probes keyed by the
// first operand are known this early.
void ChainWalk::step_ahead() {
    if (ahead_.number() >= end_) return;
    for (int p = 1; p < count_; ++p) {
        const PreparedChain::Step& step = chain_.steps_[p];
        if (step.probes_loaded_ahead) step.index.prefetch(value_at(ahead_.row(), step.key_column));
    }
    ahead_.next();
}

// Places operand `p` on its first row for the current rows of the operands
// before it; false when it has none.
bool ChainWalk::place_on_first_row(int p) {
    if (walks_all_rows(p)) {
        const Table& table = *chain_.plan().operands[p];
        RowCursor& cursor = cursors_[p];
        cursor = RowCursor(table.rows, table.column_count, p == 0 ? begin_ : 0);
        rows_[p] = cursor.row();
        if (p == 0) {
            ahead_ = cursor;
            for (int row = 0; row < PROBES_AHEAD; ++row)
                step_ahead();
        }
        return cursor.number() < row_count(p);
    }
    const PreparedChain::Step& step = chain_.steps_[p];
    std::size_t& number = numbers_[p];
    number = step.index.first_match(value_at(rows_[step.key_operand], step.key_column));
    if (number == KeyIndex::NO_ROW) return false;
    rows_[p] = step.index.row_at(number);
    return true;
}

// Moves operand `p` on to its next row; false when it has no more.
bool ChainWalk::move_to_next_row(int p) {
    if (walks_all_rows(p)) {
        if (p == 0) step_ahead();
        RowCursor& cursor = cursors_[p];
        cursor.next();
        rows_[p] = cursor.row();
        return cursor.number() < row_count(p);
    }
    const PreparedChain::Step& step = chain_.steps_[p];
    std::size_t& number = numbers_[p];
    number = step.index.next_match(number);
    if (number == KeyIndex::NO_ROW) return false;
    rows_[p] = step.index.row_at(number);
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
            std::memcpy(rows, rows_, sizeof(const char*) * static_cast<std::size_t>(count_));
            return true;
        } else {
            ++p;
            placed = place_on_first_row(p);
        }
    }
}
