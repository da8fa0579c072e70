/*
 * Computes column aggregations from partial states that nodes send back. Both entry points
 * validate their input, build node groups in a request_state and dispatch them under a batch
 * policy, whose reply step decodes each state and merges it into a shared aggregate_results under
 * its mutex. ts_aggregate() repeats this in rounds until no piece is left to ask for, while
 * ts_apply_bitmap_and_aggregate() sends one batch and then needs finish_buckets() before the
 * states are complete.
 */
#include "client/requests/aggregation_families.h"

#include <algorithm>
#include <optional>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/aggregation_support.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/shard_pieces.h"
#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "client/wire/batch_reply_bodies.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"
#include "runtime/serialization/counted_vectors.h"

namespace mvl::client {

namespace {

constexpr std::uint8_t blob_type = 1;
constexpr std::uint8_t string_type = 4;

boost::system::error_code undecodable(const boost::system::error_code& ec) {
    log::log(log::level::error, "could not deserialize reply: {}", ec.message());
    return ec;
}

// Orders by begin, then by end, seconds before nanoseconds: a begin of 10 s 5 ns comes before 10 s
// 7 ns whatever the ends are. find_selection() searches by this order.
bool range_before(const mvl::time::interval& a, const mvl::time::interval& b) noexcept {
    if (a.begin.seconds != b.begin.seconds) return a.begin.seconds < b.begin.seconds;
    if (a.begin.nanoseconds != b.begin.nanoseconds) return a.begin.nanoseconds < b.begin.nanoseconds;
    if (a.end.seconds != b.end.seconds) return a.end.seconds < b.end.seconds;
    return a.end.nanoseconds < b.end.nanoseconds;
}

// Binary search, so `selection` must already be sorted by range_before(). lower_bound may stop at
// the next later range, hence the equality test. The result points into the caller's span, and is
// null when no range matches exactly.
const bucket_selection* find_selection(std::span<const bucket_selection> selection,
                                       const mvl::time::interval& range) {
    const auto it = std::lower_bound(
        selection.begin(), selection.end(), range,
        [](const bucket_selection& s, const mvl::time::interval& r) { return range_before(s.range, r); });
    return it != selection.end() && it->range == range ? &*it : nullptr;
}

aggregate_outcome failed(mvl_error_t status) {
    return {status, {}};
}

}  // namespace

// holders counts received states with rows even when the code has no accumulator kind. In that
// case state i becomes the variant's alternative 2, whatever was received.
void aggregate_results::merge(std::size_t i, const query::aggregation_state& received) {
    if (holds_rows(received)) ++holders[i];
    const auto kind = query::accumulator_kind_of(aggregations[i].type);
    states[i] = kind ? query::merge_aggregation_states(*kind, states[i], received)
                     : query::aggregation_state(std::in_place_index<2>);
}

// States whose merge depends on row order can't be folded as they arrive, since replies come in
// any order. They wait under their bucket number, and the others are merged at once.
void aggregate_results::keep_bucket(std::size_t i, std::int64_t bucket,
                                    const query::aggregation_state& received) {
    const auto kind = query::accumulator_kind_of(aggregations[i].type);
    if (!kind || !query::depends_on_row_order(*kind)) return merge(i, received);
    auto [at, fresh] = bucket_states[i].try_emplace(bucket, received);
    // A bucket answered twice merges as any two states of one range would.
    if (!fresh) at->second = query::merge_aggregation_states(*kind, at->second, received);
}

// Takes no lock, so it must run after the dispatch has ended. Replies for buckets 30, 10 and 20
// are folded as 10, 20, 30.
void aggregate_results::finish_buckets() {
    for (std::size_t i = 0; i < states.size(); ++i) {
        // keep_bucket() stores a bucket only after it found a kind, so a non-empty map means that
        // *kind below is set.
        if (bucket_states[i].empty()) continue;
        const auto kind = query::accumulator_kind_of(aggregations[i].type);
        // Buckets are numbered by their start: the map walks them in time order.
        for (const auto& [bucket, s] : bucket_states[i])
            states[i] = query::merge_aggregation_states(*kind, states[i], s);
        // Emptied so that a second call wouldn't merge the same buckets again.
        bucket_states[i].clear();
    }
}

boost::system::error_code aggregate_reply(aggregate_results& results,
                                          std::span<const chord::chord_carrier_reply> replies) {
    for (const chord::chord_carrier_reply& reply : replies) {
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        std::vector<query::aggregation_state> states;
        if (auto ec = read_value_list(in, states)) return undecodable(ec);
        // The states carry no index of their own: position i belongs to aggregation i. A different
        // count would break that pairing and could index past the results.
        if (states.size() != results.states.size()) {
            log::log(log::level::error, "wrong result size: {} instead of {}", states.size(),
                     results.states.size());
            return chord::make_error(chord::chord_error::unexpected_reply);
        }
        // Decoding is done by now, so the lock is held just for the merging. States merged from
        // earlier replies stay in `results` if a later one fails; ts_aggregate() then drops them
        // all.
        std::lock_guard lock(results.mutex);
        for (std::size_t i = 0; i < states.size(); ++i) results.merge(i, states[i]);
    }
    return {};
}

// Two indexes are at work: the reply's position finds the entry name it answers, and its client id
// finds the aggregation. Several replies may share a client id, one for each bucket.
boost::system::error_code bitmap_aggregate_reply(aggregate_results& results, const node_group& group,
                                                 std::span<const chord::chord_carrier_reply> replies) {
    for (std::size_t position = 0; position < replies.size(); ++position) {
        const chord::chord_carrier_reply& reply = replies[position];
        if (reply.result.error.failed()) return reply.result.error;
        const std::size_t count = results.states.size();
        if (reply.client_id >= count) {
            log::log(log::level::error, "bitmap apply aggregate client id out of bounds {}/{}",
                     reply.client_id, count);
            return kernel::make_error(kernel::kernel_error::out_of_bounds);
        }
        serialization::input_stream in(reply.result.content_bytes());
        query::aggregation_state s;
        if (auto ec = serialization::read_tagged_value(in, s)) return undecodable(ec);
        // The bucket number is read back from the name that was requested, as the reply step takes
        // only the state from the content. A name that yields no number has its state merged
        // directly.
        const std::optional<std::int64_t> bucket =
            kernel::bucket_number_of_name(requested_name(group, position));
        std::lock_guard lock(results.mutex);
        if (bucket)
            results.keep_bucket(static_cast<std::size_t>(reply.client_id), *bucket, s);
        else
            results.merge(static_cast<std::size_t>(reply.client_id), s);
    }
    return {};
}

aggregate_outcome ts_aggregate(api::handle& h, const transaction_token& token, table_cache& tables,
                               const api::entry_key& table, std::string_view column,
                               std::uint8_t requested_type, std::span<const range_aggregation> aggregations) {
    if (!api::is_valid_handle(&h)) return failed(MVL_E_INVALID_HANDLE);
    const auto message_id = aggregate_request_id(requested_type);
    if (!message_id) return failed(MVL_E_INTERNAL_LOCAL);
    if (!column.empty() && column.back() == '\0') column.remove_suffix(1);
    column_description described;
    get_column_description(described, h, tables, table, column.data(), column.size());
    if (MVL_FAILED(described.status)) return failed(described.status);
    // Blob and string may stand in for each other. The message id then follows the requested type,
    // while the check of the aggregation codes below uses the stored type.
    const bool bytes_pair = (described.type == blob_type && requested_type == string_type) ||
                            (described.type == string_type && requested_type == blob_type);
    if (described.type != requested_type && !bytes_pair) return failed(MVL_E_INCOMPATIBLE_TYPE);
    if (!aggregations_accept_type(described.type, aggregations)) return failed(MVL_E_NOT_IMPLEMENTED);

    std::string_view name = table.alias;
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    // Order-dependent aggregations are asked for in pieces whose rows one node holds.
    shard_pieces pieces(aggregations, described.shard_size);
    // One round at least: no aggregation is asked for too, as a count of 0.
    do {
        const aggregate_request request{*message_id, name, described.shard_size, described.index,
                                        pieces.asked()};
        // Fresh results each round, with one state per piece asked for in it. They hold only a
        // span of the pieces, so pieces.answer(), which changes what is asked, has to wait until
        // the dispatch is over.
        aggregate_results results(pieces.asked());
        // The caller's token is const and serves every round, so each round works on its own copy.
        request_state state(token.copy(), {});
        std::uint64_t counter = 0;
        const mvl_error_t fanned = send_to_all_nodes(
            h, state, [&] { return build_aggregate_request(request); }, counter, 0);
        if (fanned != MVL_SUCCESS) return failed(fanned);
        ts_aggregate_batch_policy policy{&results};
        if (const mvl_error_t s = finish_family_status(h, dispatch_batch(h, state, policy)); s != MVL_SUCCESS)
            return failed(s);
        // The holders tell how many nodes had rows for each piece, which decides whether a piece
        // must be split and asked for again.
        pieces.answer(std::move(results.states), results.holders);
    } while (!pieces.asked().empty());
    return {MVL_SUCCESS, std::move(pieces).join()};
}

aggregate_outcome ts_apply_bitmap_and_aggregate(api::handle& h, const transaction_token& token,
                                                const bitmap_aggregation_column& column,
                                                std::span<const bucket_selection> selection,
                                                std::span<const range_aggregation> aggregations) {
    if (!api::is_valid_handle(&h)) return failed(MVL_E_INVALID_HANDLE);
    if (aggregations.empty()) return failed(MVL_E_INVALID_ARGUMENT);
    // Checked for all aggregations up front, so merge() and keep_bucket() find a kind for each
    // state of this call.
    for (const range_aggregation& a : aggregations)
        if (!query::accumulator_kind_of(a.type)) return failed(MVL_E_INVALID_ARGUMENT);

    request_state state(token.copy(), {});
    if (const mvl_error_t s = take_ring_snapshot(h, state); s != MVL_SUCCESS) return failed(s);
    node_groups::reserve(state.groups, aggregations.size());
    const mvl::uuid stamp = token_uuid(state.token);
    for (std::size_t i = 0; i < aggregations.size(); ++i) {
        const bucket_selection* record = find_selection(selection, aggregations[i].range);
        // Without a record for this exact range nothing is sent for aggregation i, and its state
        // stays as constructed. The other aggregations keep their indexes.
        if (record == nullptr) continue;
        for (const bucket_rows& bucket : record->buckets) {
            const bitmap_aggregate_request request{column.table, column.shard_size_ms, column.index,
                                                   column.type,  aggregations[i].type, &bucket.rows};
            const built_payload payload = build_bitmap_aggregate_request(request);
            if (payload.error) return failed(api::translate_error(payload.error, MVL_ORIGIN_LOCAL_SYSTEM));
            // The carrier's payload refers to the encoded bytes, so the buffer is kept in the
            // state until the dispatch is done.
            state.kept_buffers.push_back(payload.buffer);
            // The name does two jobs: its id addresses the request, and its alias goes into the
            // node group, where bitmap_aggregate_reply() reads the bucket number from it.
            api::entry_key entry = kernel::bucket_entry_name(column.table, bucket.bucket);
            chord::chord_carrier_request carrier;
            carrier.id = entry.id;
            // The client id is the aggregation's index, not the bucket's. If aggregation 1 selects
            // three buckets, all three requests carry 1 and their states end up in state 1.
            carrier.client_id = i;
            carrier.uuid = stamp;
            carrier.options = 0;
            carrier.flag = 1;
            carrier.payload_kind = payload.payload_kind;
            carrier.payload = payload.bytes;
            if (auto ec =
                    add_entry_to_node_group(state, std::move(entry.alias), carrier, record->buckets.size()))
                return failed(api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM));
        }
    }
    aggregate_results results(aggregations);
    ts_apply_bitmap_and_aggregate_batch_policy policy{&results};
    if (const mvl_error_t s = finish_family_status(h, dispatch_batch(h, state, policy)); s != MVL_SUCCESS)
        return failed(s);
    // Until this runs, the states of order-dependent aggregations still have their initial value,
    // because their buckets are only parked in bucket_states.
    results.finish_buckets();
    return {MVL_SUCCESS, std::move(results.states)};
}

}  // namespace mvl::client
