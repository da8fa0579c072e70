/*
 * Builds the delete-rows statement for one column and runs it on the nodes within one transaction.
 * The statement is fanned out into groups, the transaction remembers those groups, and the
 * dispatch then gathers the replies while a policy adds up their counts. The outcome of the
 * dispatch decides how the transaction ends, and the sum reaches the caller only if that end
 * succeeds.
 */
#include "client/api/range_erasure.h"

#include <atomic>
#include <string>

#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/transaction.h"
#include "client/requests/transaction_end.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::api {

namespace {
// Transactional statement (0x30); the fan-out adds the node-addressed bit.
constexpr std::uint16_t statement_flags = 0x30;

struct erase_count_policy {
    // Atomic, so that replies decoded at the same time for different groups cannot lose a count.
    std::atomic<std::uint64_t> total{0};

    boost::system::error_code decode_replies(const client::node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies) {
        // The error is looked at before the value, so a failed reply adds nothing. Counts added
        // before it stay in the total, which erase_ranges passes on only after a success.
        for (const chord::chord_carrier_reply& reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
            // Has to come before the cast below, which would turn -1 into 18446744073709551615.
            if (reply.result.value < 0)
                return serialization::make_error(serialization::serialization_error::inconsistent_result);
            total.fetch_add(static_cast<std::uint64_t>(reply.result.value));
        }
        return {};
    }
};
}  // namespace

query::statement_payload erase_ranges_payload(std::string_view table, std::int64_t shard_size,
                                              std::string_view column, const client::column_info& stored,
                                              std::span<const mvl_ts_range> ranges) {
    query::statement_payload payload;
    payload.head = std::string(table);
    query::statement_column c;
    c.name = std::string(column);
    c.item.kind = stored.type;
    c.item.number = stored.index;
    c.item.symbol_table = stored.symbol_table;
    payload.columns.push_back(std::move(c));
    payload.columns_trailer = static_cast<std::uint64_t>(shard_size);
    for (const mvl_ts_range& r : ranges)
        payload.ranges.push_back({{r.begin.tv_sec, r.begin.tv_nsec}, {r.end.tv_sec, r.end.tv_nsec}});
    return payload;
}

mvl_error_t erase_ranges(handle& h, const client::transaction_token& token,
                         const query::statement_payload& payload, std::uint64_t& erased) {
    client::request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    const mvl_error_t fanned = client::send_to_all_nodes(
        h, state, [&] { return query::build_statement_message(query::statement_ids::delete_rows, payload); },
        counter, statement_flags);
    if (fanned != MVL_SUCCESS) return fanned;
    client::transaction t(h, token.copy());
    erase_count_policy policy;
    // A node may stage its erasure whatever comes back of it, or if nothing does.
    for (const client::node_group& group : state.groups) t.remember_entries(group);
    const mvl_error_t status = client::finish_family_status(h, client::dispatch_batch(h, state, policy));
    // The nodes erase when the transaction commits: a failure releases what any of them staged.
    const mvl_error_t ended = client::end_transaction(t, status);
    // On failure erased keeps the value it came in with, so a caller that reads it regardless must
    // set it first.
    if (ended == MVL_SUCCESS) erased = policy.total.load();
    return ended;
}

}  // namespace mvl::api
