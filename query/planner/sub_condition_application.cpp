/*
 * Works out one condition per FROM table, runs it against the stored ranges of that table's
 * columns and overwrites their row selections with the results. apply_sub_conditions drives this
 * from two lookups built up front, one from table to condition and one from table to its columns
 * in the map. The second holds raw pointers into the map, so entries must not be inserted or
 * erased while it is in use. The remaining functions fill, test and prune the same map outside
 * that walk.
 */
#include "query/planner/sub_condition_application.h"

#include <algorithm>

namespace mvl::query {

namespace {

// A bucket with no selection words at all also counts as selecting nothing, since all_of is true
// for an empty sequence.
bool selects_nothing(const bucket_selection& b) {
    return std::all_of(b.selection_words.begin(), b.selection_words.end(),
                       [](std::uint64_t w) { return w == 0; });
}

}  // namespace

void store_column_selections(column_selections& map, const identifier& column,
                             std::vector<range_selection> ranges) {
    if (ranges.empty() || map.find(column) != map.end()) return;
    for (auto& r : ranges)
        r.buckets.sort(
            [](const bucket_selection& a, const bucket_selection& b) { return a.base_time < b.base_time; });
    map.emplace(column, std::move(ranges));
}

bool all_selections_empty(const column_selections& map) {
    for (const auto& [column, ranges] : map)
        for (const auto& r : ranges)
            for (const auto& b : r.buckets)
                if (!selects_nothing(b)) return false;
    return true;
}

table_sub_conditions build_table_sub_conditions(const std::vector<from_table>& tables,
                                                const residual_conditions& residuals) {
    table_sub_conditions conditions;
    conditions.max_load_factor(0.8f);
    conditions.reserve(tables.size());
    for (const auto& table : tables) {
        std::optional<sub_conditional_expression> condition;
        // Folds to the left: trees A, B and C that all concern the table become and_(and_(A, B),
        // C), while a foreign tree leaves the fold as it was.
        for (const auto& tree : residuals) {
            auto projected = project_sub_condition(tree, table);
            if (projected.foreign) continue;
            if (!condition)
                condition = std::move(projected.condition);
            else
                condition =
                    make_sub_condition_node(std::move(*condition), std::move(projected.condition), and_{});
        }
        // A table to which every tree is foreign gets no entry, and that absence is what makes
        // apply_sub_conditions leave its selections alone.
        if (condition) conditions.emplace(table_key{table.table_identity, table.name}, std::move(*condition));
    }
    return conditions;
}

table_column_index columns_by_table(column_selections& map) {
    table_column_index index;
    index.max_load_factor(0.8f);
    // The pointers aim at vectors stored inside the map's own slots, which a rehash or an erase
    // may move. value() is needed because a robin_map iterator dereferences to a const pair.
    for (auto it = map.begin(); it != map.end(); ++it)
        index[table_key{it->first.table_identity, it->first.table}].push_back(&it.value());
    return index;
}

selection_list evaluate_table_sub_condition(const sub_conditional_expression& tree,
                                            const range_selection& range, const column_selections& map) {
    // The context carries the whole map because the tree may name other columns than the one
    // owning the range: a condition on t.a and t.b is evaluated for the ranges of t.c too.
    return evaluate_sub_condition(sub_condition_context{&range, &map}, tree);
}

sub_condition_outcome apply_sub_conditions(column_selections& map, const std::vector<from_table>& tables,
                                           const residual_conditions& residuals) {
    if (map.empty()) return {};
    const auto conditions = build_table_sub_conditions(tables, residuals);
    const auto index = columns_by_table(map);
    std::vector<std::string> applied;
    try {
        for (const auto& table : tables) {
            const table_key key{table.table_identity, table.name};
            if (std::find(applied.begin(), applied.end(), table.name) != applied.end()) continue;
            const auto condition = conditions.find(key);
            if (condition == conditions.end()) continue;
            const auto columns = index.find(key);
            if (columns == index.end()) continue;
            applied.push_back(table.name);
            // Every evaluation of the table before any assignment.
            std::vector<selection_list> results;
            for (const auto* ranges : columns->second)
                for (const auto& range : *ranges)
                    results.push_back(evaluate_table_sub_condition(condition->second, range, map));
            // Replays the loop order used for the evaluations, so results pair up by position:
            // columns with two ranges and one range take results 0, 1 and then 2.
            std::size_t k = 0;
            for (auto* ranges : columns->second)
                for (auto& range : *ranges) assign_selections(range.buckets, results[k++]);
        }
    } catch (const boost::system::error_code& error) {
        // A throw while evaluating leaves the current table untouched, as its assignments have not
        // begun. Exceptions of types other than these two pass through to the caller.
        return {error, MVL_SUCCESS};
    } catch (mvl_error_t status) {
        return {{}, status};
    }
    return {};
}

void drop_empty_selections(column_selections& map) {
    for (auto it = map.begin(); it != map.end();) {
        auto& ranges = it.value();
        // Buckets go first, because the next two checks look for what this step has emptied.
        for (auto& r : ranges) r.buckets.remove_if(selects_nothing);
        std::erase_if(ranges, [](const range_selection& r) { return r.buckets.empty(); });
        if (ranges.empty())
            it = map.erase(it);
        else
            ++it;
    }
}

}  // namespace mvl::query
