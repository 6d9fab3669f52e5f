#include "join/result_count.h"

#include <cstddef>
#include <vector>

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

// The operands of a chain and what the count knows of each: its link, the
// operands keyed by it, and, for one found through its index and keyed by
// others, the summed weight of each group of partners, at the group's
// first row.
class Counter {
  public:
    Counter(const PreparedChain& chain, MemoryGuard& memory)
        : plan_(chain.plan()),
          memory_(memory),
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

  private:
    static std::size_t index(int p) { return static_cast<std::size_t>(p); }

    const Table& table(int p) const { return *plan_.operands[p]; }

    // The summed weight of operand p's rows whose key equals `value`.
    std::uint64_t partner_weight(int p, const char* value) const {
        const KeyIndex& partners = *links_[index(p)].index;
        const std::vector<std::uint64_t>& groups = group_weights_[index(p)];
        if (groups.empty()) return partners.partner_count(value);
        const std::size_t first = partners.first_match(value);
        return first == KeyIndex::NO_ROW ? 0 : groups[first];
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

    template <class Visit>
    void for_each_row(int p, Visit&& visit) const {
        const Table& rows = table(p);
        for (RowCursor cursor(rows.rows, rows.column_count, 0); cursor.number() < rows.rows.size();
             cursor.next())
            visit(cursor.row());
    }

    std::uint64_t weight_of_all_rows(int p) const {
        if (keyed_by_[index(p)].empty()) return table(p).rows.size();
        std::uint64_t sum = 0;
        for_each_row(p, [&](const char* row) { sum = saturating_add(sum, weight(p, row)); });
        return sum;
    }

    // Groups are named by their first row, which first_match gives, a row
    // number of the table like any other.
    void sum_group_weights(int p) {
        const std::size_t rows = table(p).rows.size();
        if (!memory_.fits(rows * sizeof(std::uint64_t))) memory_exhausted();
        std::vector<std::uint64_t>& groups = group_weights_[index(p)];
        groups.assign(rows, 0);
        const KeyIndex& partners = *links_[index(p)].index;
        const int key = plan_.joins[p].right_key;
        for_each_row(p, [&](const char* row) {
            std::uint64_t& group = groups[partners.first_match(value_at(row, key))];
            group = saturating_add(group, weight(p, row));
        });
    }

    const JoinPlan& plan_;
    MemoryGuard& memory_;
    std::vector<Link> links_;
    std::vector<std::vector<int>> keyed_by_;
    std::vector<std::vector<std::uint64_t>> group_weights_;
};

}  // namespace

RowCount count_result_rows(const PreparedChain& chain, MemoryGuard& memory) {
    return Counter(chain, memory).count();
}
