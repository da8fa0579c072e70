#include "query/execution/restriction_phase.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "client/api/translate_error.h"
#include "query/planner/query_error_code.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

using restricted_column_rows = std::map<identifier, std::vector<client::ranged_selection>, identifier_less>;

// The rows each restriction kept: `written_with_table` holds those of pieces written with their
// table on a column that a piece written without one restricts too.
struct restricted_rows {
    restricted_column_rows columns;
    restricted_column_rows written_with_table;
};

// The code the residue's combination refuses a node with, as the condition combination does.
constexpr std::uint8_t refused_residue_node_code = 5;

sub_condition_table restriction_evaluation_of(const query_context& context, const identifier& column,
                                              const column_restriction& r) {
    const table_info* info = find_table_info(context.table_infos, column.table);
    sub_condition_table t;
    t.name = column.table;
    t.shard_size_ms = info != nullptr ? info->shard_size : 0;
    t.column = {r.column_type, static_cast<std::int64_t>(r.column_index), r.column_symtable};
    t.ranges = context.time_ranges;
    t.condition = r.condition;
    return t;
}

// One shard of a table: its range (an index into the layout's ranges), its key and its rows.
struct restriction_shard_slot {
    std::size_t range = 0;
    const std::vector<std::uint8_t>* shard = nullptr;
    std::uint32_t rows = 0;
};

// Per slot of a layout, the words of the selected rows (bit i: row i), one word per 64 rows.
using restriction_slot_words = std::vector<std::vector<std::uint64_t>>;

void clear_words_past_rows(std::vector<std::uint64_t>& words, std::uint32_t rows) {
    if (rows % 64 != 0 && !words.empty()) words.back() &= (std::uint64_t{1} << (rows % 64)) - 1;
}

// The shards of one table as its evaluations named them, each row count known; the selections
// of any of its columns are laid over these shards, a shard a selection lacks selecting nothing.
class restriction_table_layout {
public:
    void add(const std::vector<client::ranged_selection>& selection) {
        for (const client::ranged_selection& r : selection) {
            const auto found = std::find(ranges_.begin(), ranges_.end(), r.range);
            const std::size_t range = static_cast<std::size_t>(found - ranges_.begin());
            if (found == ranges_.end()) ranges_.push_back(r.range);
            for (const client::selected_shard_rows& s : r.bitmaps) {
                const auto [at, inserted] = places_.try_emplace({range, s.shard}, slots_.size());
                if (inserted) slots_.push_back({range, &at->first.second, s.rows});
            }
        }
    }
    bool empty() const noexcept { return slots_.empty(); }
    std::uint32_t rows_of(std::size_t slot) const noexcept { return slots_[slot].rows; }

    restriction_slot_words every_row() const {
        restriction_slot_words out(slots_.size());
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            out[i].assign(words_for(slots_[i].rows), ~std::uint64_t{0});
            clear_words_past_rows(out[i], slots_[i].rows);
        }
        return out;
    }
    restriction_slot_words laid_out(const std::vector<client::ranged_selection>& selection) const {
        restriction_slot_words out(slots_.size());
        for (std::size_t i = 0; i < slots_.size(); ++i) out[i].assign(words_for(slots_[i].rows), 0);
        for (const client::ranged_selection& r : selection) {
            const auto range = std::find(ranges_.begin(), ranges_.end(), r.range);
            if (range == ranges_.end()) continue;
            for (const client::selected_shard_rows& s : r.bitmaps) {
                const auto at = places_.find({static_cast<std::size_t>(range - ranges_.begin()), s.shard});
                if (at == places_.end()) continue;
                std::vector<std::uint64_t>& words = out[at->second];
                // Words past the shard's rows, or missing ones, select nothing.
                std::copy_n(s.words.begin(), std::min(words.size(), s.words.size()), words.begin());
                clear_words_past_rows(words, slots_[at->second].rows);
            }
        }
        return out;
    }
    std::vector<client::ranged_selection> selection(restriction_slot_words kept) const {
        std::vector<client::ranged_selection> out(ranges_.size());
        for (std::size_t r = 0; r < ranges_.size(); ++r) out[r].range = ranges_[r];
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (std::all_of(kept[i].begin(), kept[i].end(), [](std::uint64_t w) { return w == 0; })) continue;
            out[slots_[i].range].bitmaps.push_back({*slots_[i].shard, std::move(kept[i]), slots_[i].rows});
        }
        std::erase_if(out, [](const client::ranged_selection& r) { return r.bitmaps.empty(); });
        return out;
    }

private:
    static std::size_t words_for(std::uint32_t rows) noexcept { return rows / 64 + (rows % 64 != 0 ? 1 : 0); }

    std::vector<mvl::time::interval> ranges_;
    std::vector<restriction_shard_slot> slots_;
    std::map<std::pair<std::size_t, std::vector<std::uint8_t>>, std::size_t> places_;
};

void and_restriction_words(restriction_slot_words& kept, const restriction_slot_words& other) {
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t w = 0; w < kept[i].size(); ++w) kept[i][w] &= other[i][w];
}

// What one table keeps of one residue tree: the tree projected onto the table and evaluated over
// its layout in one walk. Nothing (the optional empty) when the tree is about other tables only;
// a connective drops such an operand. `refused` is set by a node that is not and_, or_ or not_.
// From a stack of its own: connective chains are as deep as they are long.
std::optional<restriction_slot_words> residue_rows_of_table(
    const sub_conditional_expression& tree, const std::string& table, const restriction_table_layout& layout,
    const restriction_slot_words& table_rows, const restricted_rows& restricted, bool& refused) {
    using rows = std::optional<restriction_slot_words>;
    const auto leaf = [&](const sub_conditional_expression& t) -> std::optional<rows> {
        return std::visit(
            [&](const auto& v) -> std::optional<rows> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    // An unqualified piece was given to every table that has the column.
                    if (v.table.empty()) {
                        const auto own = restricted.columns.find(identifier(table, v.column));
                        if (own == restricted.columns.end()) return rows();
                        return rows(layout.laid_out(own->second));
                    }
                    if (v.table != table) return rows();
                    if (const auto beside = restricted.written_with_table.find(v);
                        beside != restricted.written_with_table.end())
                        return rows(layout.laid_out(beside->second));
                    const auto own = restricted.columns.find(v);
                    // A column without a restriction of its own stands for its table's rows.
                    return rows(own == restricted.columns.end() ? table_rows : layout.laid_out(own->second));
                } else {
                    using Op = decltype(V::node_type::op);
                    if constexpr (std::is_same_v<Op, and_> || std::is_same_v<Op, or_> ||
                                  std::is_same_v<Op, not_>) {
                        return std::nullopt;
                    } else {
                        refused = true;
                        return rows();
                    }
                }
            },
            t);
    };
    const auto node = [&](const sub_conditional_expression& t, const auto&,
                          std::span<rows> operands) -> rows {
        if (refused) return rows();
        if (std::holds_alternative<unary_sub_node<not_>>(t)) {
            if (!operands[0]) return rows();
            restriction_slot_words out = std::move(*operands[0]);
            for (std::size_t i = 0; i < out.size(); ++i) {
                for (std::uint64_t& w : out[i]) w = ~w;
                clear_words_past_rows(out[i], layout.rows_of(i));
            }
            return out;
        }
        if (!operands[0]) return std::move(operands[1]);
        if (!operands[1]) return std::move(operands[0]);
        restriction_slot_words out = std::move(*operands[0]);
        const bool both = std::holds_alternative<binary_sub_node<and_>>(t);
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t w = 0; w < out[i].size(); ++w)
                out[i][w] = both ? out[i][w] & (*operands[1])[i][w] : out[i][w] | (*operands[1])[i][w];
        return out;
    };
    return tree_walk::rebuild<rows>(tree, leaf, node);
}

}  // namespace

mvl_error_t compute_restrictions(const select_execution_view& view, statement_environment& environment,
                                 const sub_condition_evaluator& evaluate) {
    const query_context& context = view.context;
    if (context.column_restrictions.empty()) return MVL_SUCCESS;
    environment.row_selections.reserve(
        std::max(environment.row_selections.size(), context.column_restrictions.size()));

    // Round 1: every restricted column on its own, by table then column.
    restricted_rows restricted;
    for (const auto& [pieces, rows] :
         {std::pair{&context.column_restrictions, &restricted.columns},
          std::pair{&context.qualified_restrictions, &restricted.written_with_table}}) {
        std::map<identifier, const column_restriction*, identifier_less> by_column;
        for (const auto& [column, r] : *pieces) by_column.emplace(column, &r);
        for (const auto& [column, r] : by_column) {
            client::evaluation_result result;
            if (const mvl_error_t status = evaluate(restriction_evaluation_of(context, column, *r), result);
                is_error(status))
                return status;
            rows->emplace(column, std::move(result.selection));
        }
    }
    // Round 2: each table's shards and its rows within the ranges, through its first requested column.
    std::set<std::string> tables;
    for (const named_table& t : context.tables) tables.insert(t.key.alias);
    std::map<std::string, std::pair<const identifier*, const column_restriction*>> first_default;
    for (const auto& [column, r] : context.default_restrictions) {
        tables.insert(column.table);
        auto [at, inserted] = first_default.try_emplace(column.table, &column, &r);
        if (!inserted && column.column < at->second.first->column) at->second = {&column, &r};
    }
    for (const auto& [column, r] : restricted.columns) tables.insert(column.table);
    std::map<std::string, std::vector<client::ranged_selection>> every_row;
    for (const auto& [table, d] : first_default) {
        client::evaluation_result result;
        if (const mvl_error_t status =
                evaluate(restriction_evaluation_of(context, *d.first, *d.second), result);
            is_error(status))
            return status;
        every_row.emplace(table, std::move(result.selection));
    }

    // Round 3: the residue per table, staged so that a refusal leaves the selections as they were.
    row_selection_map kept_by_table;
    for (const std::string& table : tables) {
        restriction_table_layout layout;
        const auto all = every_row.find(table);
        if (all != every_row.end()) layout.add(all->second);
        const auto own_first = restricted.columns.lower_bound(identifier(table, std::string()));
        auto own_end = own_first;
        while (own_end != restricted.columns.end() && own_end->first.table == table) ++own_end;
        for (auto it = own_first; it != own_end; ++it) layout.add(it->second);
        for (const auto& [column, selection] : restricted.written_with_table)
            if (column.table == table) layout.add(selection);
        if (layout.empty()) continue;
        // The table's rows are those of its default restriction: a range that cuts a shard leaves
        // the shard's rows past it out, whether or not the residue says anything about the table.
        const restriction_slot_words table_rows =
            all != every_row.end() ? layout.laid_out(all->second) : layout.every_row();
        restriction_slot_words kept = table_rows;
        if (context.restriction_residue.empty()) {
            for (auto it = own_first; it != own_end; ++it)
                and_restriction_words(kept, layout.laid_out(it->second));
        } else {
            for (const sub_conditional_expression& tree : context.restriction_residue) {
                bool refused = false;
                const std::optional<restriction_slot_words> rows =
                    residue_rows_of_table(tree, table, layout, table_rows, restricted, refused);
                if (refused)
                    return api::translate_error(make_error_code(refused_residue_node_code),
                                                MVL_ORIGIN_LOCAL_SYSTEM);
                if (rows) and_restriction_words(kept, *rows);
            }
        }
        std::vector<client::ranged_selection> selection = layout.selection(std::move(kept));
        if (!selection.empty()) kept_by_table.emplace(table, std::move(selection));
    }

    if (kept_by_table.empty()) {
        environment.row_selections.clear();
        return MVL_SUCCESS;
    }
    for (const std::string& table : tables) environment.row_selections.erase(table);
    for (auto& [table, ranges] : kept_by_table) environment.row_selections[table] = std::move(ranges);
    return MVL_SUCCESS;
}

mvl_error_t compute_restrictions(api::handle& client, const select_execution_view& view,
                                 statement_environment& environment) {
    return compute_restrictions(view, environment, ring_sub_condition_evaluator(client, view.context.token));
}

}  // namespace mvl::query
