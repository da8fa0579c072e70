/*
 * Runs per-table conditions through the state's evaluator and reduces the answers to row bitmaps
 * keyed by table name. pre_evaluate_sub_conditions sets the order: first set, early exit, second
 * set, combination, pruning. Both sets go through evaluate_table_set on one shared state, so the
 * result map and the running row count carry over from the first to the second. Shards with no
 * selected row stay in the map until the final pruning, so the combination still sees them.
 */
#include "query/execution/sub_condition_pre_evaluation.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "client/api/translate_error.h"

namespace mvl::query {

namespace {

// Keeps the rows of `current` that `previous` selects too, range by range and shard by shard.
void keep_previous_rows(std::vector<client::ranged_selection>& current,
                        const std::vector<client::ranged_selection>& previous) {
    // Bitmaps pair by position, word i with word i of the same shard in the equal range: 1110 now
    // and 0111 before leave 0110.
    for (client::ranged_selection& range : current) {
        // Ranges pair only when equal; one that merely overlaps an earlier range finds no match
        // and loses all its rows.
        const auto earlier =
            std::find_if(previous.begin(), previous.end(),
                         [&](const client::ranged_selection& p) { return p.range == range.range; });
        for (client::selected_shard_rows& shard : range.bitmaps) {
            const client::selected_shard_rows* match = nullptr;
            if (earlier != previous.end())
                for (const client::selected_shard_rows& p : earlier->bitmaps)
                    if (p.shard == shard.shard) match = &p;
            // Words past the end of a shorter earlier bitmap are cleared, as are all words when no
            // shard matched.
            for (std::size_t i = 0; i < shard.words.size(); ++i)
                shard.words[i] &= match != nullptr && i < match->words.size() ? match->words[i] : 0;
        }
    }
}

}  // namespace

// Table entries stay even when their last range goes, so a table that was evaluated and selected
// nothing still has its key in the map.
void drop_unselected_rows(sub_condition_results& results) {
    for (auto& [name, ranges] : results) {
        for (client::ranged_selection& range : ranges)
            std::erase_if(range.bitmaps, [](const client::selected_shard_rows& s) {
                // all_of is true for an empty list, so a shard without words is dropped as well.
                return std::all_of(s.words.begin(), s.words.end(), [](std::uint64_t w) { return w == 0; });
            });
        std::erase_if(ranges, [](const client::ranged_selection& r) { return r.bitmaps.empty(); });
    }
}

// An empty map counts as nothing selected.
bool nothing_selected(const sub_condition_results& results) noexcept {
    return std::all_of(results.begin(), results.end(),
                       [](const auto& entry) { return client::bitmaps_all_zero(entry.second); });
}

// Counts set bits, one per selected row: the words 1011 and 0001 give 4.
std::uint64_t selected_row_count(std::span<const client::ranged_selection> selection) noexcept {
    std::uint64_t count = 0;
    for (const client::ranged_selection& range : selection)
        for (const client::selected_shard_rows& shard : range.bitmaps)
            for (std::uint64_t w : shard.words) count += static_cast<std::uint64_t>(std::popcount(w));
    return count;
}

sub_condition_evaluator ring_sub_condition_evaluator(api::handle& h, const client::transaction_token& token) {
    return [&h, &token](const sub_condition_table& table, client::evaluation_result& result) {
        const client::range_table on{table.name, table.shard_size_ms};
        return client::send_ts_evaluate_expression(h, token, on, table.column, table.ranges, table.condition,
                                                   {}, {}, 0, std::string(), result);
    };
}

mvl_error_t evaluate_table_set(pre_evaluation_state& state, std::span<const sub_condition_table> set) {
    for (const sub_condition_table& table : set) {
        // A table named in both sets keeps its first answer, and its rows enter the running total
        // once.
        if (state.results.contains(table.name)) continue;
        const std::vector<client::ranged_selection>* previous = nullptr;
        if (table.uses_previous && state.previous != nullptr)
            if (const auto found = state.previous->find(table.name); found != state.previous->end())
                previous = &found->second;
        client::evaluation_result result;
        if (const mvl_error_t status = state.evaluate(table, result); MVL_FAILED(status)) return status;
        // With nothing kept for the table before, no row survives.
        static const std::vector<client::ranged_selection> none;
        if (table.uses_previous) keep_previous_rows(result.selection, previous != nullptr ? *previous : none);
        // Counted after the mask but before any combination, so rows that the combination later
        // removes remain in the total.
        state.selected_rows += selected_row_count(result.selection);
        state.results.emplace(table.name, std::move(result.selection));
    }
    return MVL_SUCCESS;
}

mvl_error_t pre_evaluate_sub_conditions(pre_evaluation_state& state, const pre_evaluation_plan& plan) {
    // An empty first set ends the work even if the second has tables; results already in the map
    // stay as they are, without pruning.
    if (plan.first.empty()) return MVL_SUCCESS;
    state.results.reserve(std::max(plan.first.size(), state.results.size()));
    if (const mvl_error_t status = evaluate_table_set(state, plan.first); MVL_FAILED(status)) return status;
    // Tests the whole map, including entries it held before this call: one selected row in any of
    // them is enough for the second set to run.
    if (nothing_selected(state.results)) {
        state.results.clear();
        return MVL_SUCCESS;
    }
    if (const mvl_error_t status = evaluate_table_set(state, plan.second); MVL_FAILED(status)) return status;
    // The combination is optional, and calling an empty std::function would throw, hence the test.
    // On its error the map is left without the pruning below.
    if (plan.combine)
        if (const boost::system::error_code ec = plan.combine(state.results, plan.second))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    drop_unselected_rows(state.results);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
