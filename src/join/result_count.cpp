#include "join/result_count.h"

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/chunk_runner.h"
#include "platform/memory.h"
#include "store/join_plan.h"
#include "store/store.h"

namespace {

constexpr std::uint64_t MOST = UINT64_MAX;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > MOST - b ? MOST : a + b;
}

// Zero times any count is zero, a saturated one too: no row has partners.
std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > MOST / b ? MOST : a * b;
}

// How one operand after the first finds its rows.
struct Link {
    const KeyIndex* index = nullptr;  // nullptr: a product, all rows
    int key_operand = 0;
    int key_column = 0;
};

// Calls `visit(row)` for each row of `block`, a block of a table of
// `columns` columns, with the row's values (split from its line in a block
// of lines).
template <class Visit>
void for_each_row(const RowBlock& block, int columns, Visit&& visit) {
    if (block.holds_lines()) {
        RowScratch scratch;
        const char* line = block.first();
        for (std::size_t r = 0; r < block.size(); ++r)
            visit(split_row(line_from(line, block.lines_end(), line), columns, scratch));
        return;
    }
    const char* row = block.first();
    for (std::size_t r = 0; r < block.size(); ++r, row = next_row(row, columns))
        visit(row);
}

// The operands of a chain and what the count knows of each: its link, the
// operands keyed by it, and, for one found through its index and keyed by
// others, the summed weight of each group of partners, at the group's
// first row.
class Counter {
  public:
    Counter(const PreparedChain& chain, ChunkRunner& runner)
        : plan_(chain.plan()),
          runner_(runner),
          links_(static_cast<std::size_t>(plan_.count)),
          keyed_by_(links_.size()),
          group_weights_(links_.size()) {
        for (int p = 1; p < plan_.count; ++p) {
            Link& link = links_[index(p)];
            link.index = chain.index_of(p, link.key_operand, link.key_column);
            if (link.index != nullptr) keyed_by_[index(link.key_operand)].push_back(p);
        }
    }

    // Each operand's weights need those of the operands keyed by it, which
    // come later in the chain.
    RowCount count() {
        std::uint64_t rows = 1;
        for (int p = plan_.count; p-- > 0;) {
            if (links_[index(p)].index == nullptr)
                rows = saturating_multiply(rows, weight_of_all_rows(p));
            else if (!keyed_by_[index(p)].empty())
                sum_group_weights(p);
        }
        return RowCount{rows, rows == MOST};
    }

    const Table& table(int p) const { return *plan_.operands[p]; }

    // The summed weight of the rows of `block`, a block of operand p.
    std::uint64_t weight_of_block(int p, const RowBlock& block) const {
        std::uint64_t sum = 0;
        for_each_row(block, table(p).column_count,
                     [&](const char* row) { sum = saturating_add(sum, weight(p, row)); });
        return sum;
    }

  private:
    static std::size_t index(int p) { return static_cast<std::size_t>(p); }

    // The summed weight of operand p's rows whose key equals `value`: their
    // number where no later operand is keyed by p, as each then weighs 1.
    std::uint64_t partner_weight(int p, const char* value) const {
        const KeyIndex::Partners partners = links_[index(p)].index->partners(value);
        if (keyed_by_[index(p)].empty() || partners.count == 0) return partners.count;
        return group_weights_[index(p)].at(partners.rows);
    }

    // The result rows that one row of operand p stands in with the rows of
    // the operands before it fixed.
    std::uint64_t weight(int p, const char* row) const {
        std::uint64_t product = 1;
        for (const int keyed : keyed_by_[index(p)])
            product = saturating_multiply(
                product, partner_weight(keyed, value_at(row, links_[index(keyed)].key_column)));
        return product;
    }

    // The rows of an operand that starts a product (the first one too), all
    // of them weighed, block by block on the threads when there are blocks
    // to share.
    std::uint64_t weight_of_all_rows(int p);

    // Groups are named by where the index keeps their rows, which is one
    // place for each distinct key.
    void sum_group_weights(int p) {
        const Table& rows = table(p);
        // A node of the map for each row at most: its key, weight and links.
        claim_memory(rows.rows.size() * 4 * sizeof(std::uint64_t));
        GroupWeights& groups = group_weights_[index(p)];
        const KeyIndex& partners = *links_[index(p)].index;
        const int key = plan_.joins[p].right_key;
        for (const RowBlock& block : rows.rows.blocks())
            for_each_row(block, rows.column_count, [&](const char* row) {
                std::uint64_t& group = groups[partners.partners(value_at(row, key)).rows];
                group = saturating_add(group, weight(p, row));
            });
    }

    const JoinPlan& plan_;
    ChunkRunner& runner_;
    std::vector<Link> links_;
    std::vector<std::vector<int>> keyed_by_;
    // The summed weight of each group of partners, by where its rows are.
    using GroupWeights = std::unordered_map<const char* const*, std::uint64_t>;
    std::vector<GroupWeights> group_weights_;
};

// Weighs the rows of one operand a block a chunk, and sums the blocks'
// weights as they are collected.
class BlockWeights final : public ChunkJob {
  public:
    BlockWeights(const Counter& counter, int p, int slots)
        : counter_(counter), p_(p), sums_(static_cast<std::size_t>(slots)) {}

    bool work(std::size_t chunk, ChunkOutput& out) override {
        const int slot = out.take_slot();
        if (slot < 0) return false;
        sums_[static_cast<std::size_t>(slot)] =
            counter_.weight_of_block(p_, counter_.table(p_).rows.blocks()[chunk]);
        out.hand_over(slot);
        return true;
    }
    bool collect(std::size_t, int slot) override {
        total_ = saturating_add(total_, sums_[static_cast<std::size_t>(slot)]);
        return true;
    }
    std::uint64_t total() const { return total_; }

  private:
    const Counter& counter_;
    const int p_;
    std::vector<std::uint64_t> sums_;
    std::uint64_t total_ = 0;
};

std::uint64_t Counter::weight_of_all_rows(int p) {
    const Rows& rows = table(p).rows;
    if (keyed_by_[index(p)].empty()) return rows.size();
    if (runner_.threads() < 2 || rows.blocks().size() < 2) {
        std::uint64_t sum = 0;
        for (const RowBlock& block : rows.blocks())
            sum = saturating_add(sum, weight_of_block(p, block));
        return sum;
    }
    const int slots = runner_.threads() + 1;
    BlockWeights job(*this, p, slots);
    runner_.run(job, rows.blocks().size(), slots);
    return job.total();
}

}  // namespace

RowCount count_result_rows(const PreparedChain& chain, ChunkRunner& runner) {
    return Counter(chain, runner).count();
}
