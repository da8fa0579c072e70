/*
 * Resolves column names to indexes, sends a request built from them through one request_state, and
 * folds the replies into a collector that is then merged. The same state goes to the send and then
 * to the batch dispatch, so their order matters. A step that fails returns its status at once,
 * which is why the caller's set is assigned only at the very end.
 */
#include "client/requests/timestamps_read.h"

#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/wire/timestamps_request.h"

namespace mvl::client {

namespace {

// Drops one NUL at most: "ab\0" gives "ab", while "ab\0\0" keeps one. The result views the same
// characters, so they must outlive it.
std::string_view without_trailing_nul(std::string_view name) {
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

}  // namespace

column_selection select_columns_by_name(std::span<const table_column_record> columns,
                                        std::span<const std::string_view> names) {
    column_selection selection;
    if (names.empty()) {
        for (const auto& c : columns) selection.indexes.push_back(c.index);
        return selection;
    }
    // Requested names are compared as given, without stripping. A name asked for twice puts its
    // index in the selection twice.
    for (std::string_view wanted : names) {
        const auto found = std::find_if(columns.begin(), columns.end(), [&](const table_column_record& c) {
            return without_trailing_nul(c.name) == wanted;
        });
        // The indexes found so far are dropped, so a failed selection carries none.
        if (found == columns.end()) return {{}, MVL_E_COLUMN_NOT_FOUND};
        selection.indexes.push_back(found->index);
    }
    return selection;
}

mvl_error_t ts_get_timestamps(api::handle& h, timestamp_set& result, const transaction_token& token,
                              const timeseries_table_record& table, std::span<const std::string_view> names,
                              std::span<const mvl::time::interval> ranges, std::uint64_t value,
                              std::span<const std::array<std::uint8_t, 16>> items) {
    // This success leaves the destination's old contents in place; it does not empty them.
    if (ranges.empty()) return MVL_SUCCESS;
    column_selection selection = select_columns_by_name(table.columns, names);
    if (selection.status != MVL_SUCCESS) return selection.status;
    const timestamps_request request{without_trailing_nul(table.name),
                                     table.shard_size_ms,
                                     std::move(selection.indexes),
                                     ranges,
                                     value,
                                     items};
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    const mvl_error_t fanned = send_to_all_nodes(
        h, state, [&] { return build_timestamps_request(request); }, counter, 0);
    if (fanned != MVL_SUCCESS) return fanned;
    timestamp_collector collector;
    // The policy points at the collector, which must therefore outlive the dispatch.
    ts_get_timestamps_batch_policy policy{&collector};
    const mvl_error_t status = finish_family_status(h, dispatch_batch(h, state, policy));
    if (status != MVL_SUCCESS) return status;
    // Merging into a local set keeps the destination intact if the merge throws.
    timestamp_set merged;
    merge_timestamp_lists(collector, merged);
    result = std::move(merged);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
