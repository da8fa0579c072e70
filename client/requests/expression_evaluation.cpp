/*
 * Sends a condition to every node and gathers the row bitmaps they answer with into a selection.
 * send_ts_evaluate_expression() builds the request, fans it out and dispatches the batch with a
 * policy. The policy's decode_replies() hands each node's replies to evaluate_expression_reply(),
 * which decodes them and folds them in under the mutex. Once the batch has succeeded,
 * take_selection() moves the bitmaps out into the caller's result.
 */
#include "client/requests/expression_evaluation.h"

#include <algorithm>
#include <iterator>

#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "runtime/log/log.h"

namespace mvl::client {

namespace {

boost::system::error_code read_reply(const chord::chord_carrier_reply& reply,
                                     std::vector<ranged_bitmaps>& items) {
    serialization::input_stream in(reply.result.content_bytes());
    const boost::system::error_code ec = read_ranged_bitmaps(in, items);
    if (ec) log::log(log::level::error, "could not deserialize entry: {}", ec.message());
    return ec;
}

}  // namespace

// Stops at the first failed or unreadable reply. Items folded from earlier replies stay in the
// policy, so its content is meaningful only when every node has succeeded.
boost::system::error_code evaluate_expression_reply(ts_evaluate_expression_batch_policy& policy,
                                                    std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        // Decoded into a local before the lock is taken, so that nodes completing at the same time
        // wait for each other only during the fold.
        std::vector<ranged_bitmaps> items;
        if (boost::system::error_code ec = read_reply(reply, items)) return ec;
        for (ranged_bitmaps& item : items) {
            std::erase_if(item.bitmaps, [](const named_bitmap& b) { return b.bitmap.words.empty(); });
            // Must come before the map is indexed below, since operator[] would create an entry
            // for a range without pairs.
            if (item.bitmaps.empty()) continue;
            std::size_t words = 0;
            for (const auto& b : item.bitmaps) words += b.bitmap.words.size();
            // Held for one item at a time: the pairs of one item stay together, while items of
            // different nodes may interleave.
            const std::lock_guard lock(policy.mutex);
            if (policy.word_count != nullptr) *policy.word_count += static_cast<std::uint32_t>(words);
            std::vector<named_bitmap>& kept = policy.bitmaps[item.range];
            kept.insert(kept.end(), std::make_move_iterator(item.bitmaps.begin()),
                        std::make_move_iterator(item.bitmaps.end()));
        }
    }
    return {};
}

boost::system::error_code ts_evaluate_expression_batch_policy::decode_replies(
    const node_group&, std::span<const chord::chord_carrier_reply> replies) {
    return evaluate_expression_reply(*this, replies);
}

// Takes no lock, so it may run only once no node can still fold into the policy. The map's
// ordering gives the selection its time-range order.
std::vector<ranged_selection> take_selection(ts_evaluate_expression_batch_policy& policy) {
    std::vector<ranged_selection> selection;
    selection.reserve(policy.bitmaps.size());
    for (auto& [range, pairs] : policy.bitmaps) {
        ranged_selection& s = selection.emplace_back();
        s.range = range;
        s.bitmaps.reserve(pairs.size());
        for (named_bitmap& pair : pairs) {
            selected_shard_rows& rows = s.bitmaps.emplace_back();
            rows.shard.assign(pair.name.data(), pair.name.data() + pair.name.size());
            rows.words = std::move(pair.bitmap.words);
            // This is the length of the bitmap in bits, not the number of bits set: the word 0b101
            // with a length of 3 gives 3 rows.
            rows.rows = static_cast<std::uint32_t>(pair.bitmap.bits);
        }
    }
    // The words have been moved from, so the emptied pairs are dropped too; the word counter is
    // left as it is.
    policy.bitmaps.clear();
    return selection;
}

mvl_error_t send_ts_evaluate_expression(api::handle& h, const transaction_token& token,
                                        const range_table& table, const expression_column& column,
                                        std::span<const mvl::time::interval> ranges,
                                        const query::v0::conditional_expression& condition,
                                        const evaluation_options& options, const names_by_code& names,
                                        std::int64_t final_value, std::string text,
                                        evaluation_result& result) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (ranges.empty()) return MVL_SUCCESS;
    // The values are matched to the members by position. The shard size and the column index have
    // the same type, so swapping them would still compile. The table name and the ranges are only
    // viewed, while the condition, options and names are copied.
    evaluate_expression_request request{table.name, table.shard_size_ms, column.index, std::move(text),
                                        ranges,     column.type,         condition,    options,
                                        names,      final_value};
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    const mvl_error_t fanned = send_to_all_nodes(
        h, state, [&] { return build_evaluate_expression_request(request); }, counter, 0);
    if (fanned != MVL_SUCCESS) return fanned;
    ts_evaluate_expression_batch_policy policy;
    // Counted in a local that outlives the dispatch, so the caller's result is written only after
    // success.
    std::uint32_t words = 0;
    policy.word_count = &words;
    const mvl_error_t status = finish_family_status(h, dispatch_batch(h, state, policy));
    if (status != MVL_SUCCESS) return status;
    result.selection = take_selection(policy);
    result.bitmap_words = words;
    return MVL_SUCCESS;
}

}  // namespace mvl::client
