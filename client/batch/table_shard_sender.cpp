/*
 * Sends the shard blocks of each table in groups bounded by an estimated size, one request per
 * block, and counts every block of a dispatched group as accepted, refused or unknown. Tables are
 * handled one after another, and the first group that fails ends the run. Once a group is done its
 * blocks are emptied, except those taken as refused, which keep their rows. One request state
 * serves all groups in turn and is cleared at the start of each, so groups cannot overlap.
 */
#include "client/batch/table_shard_sender.h"

#include <boost/asio/error.hpp>
#include <mutex>

#include "client/api/retry_policy.h"
#include "client/api/translate_error.h"
#include "client/batch/shard_messages.h"
#include "client/requests/grouped_requests.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"
#include "runtime/util/format_scaled.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr std::uint16_t plain_request = 16;

// Only the rows go; the columns themselves stay in place, so the block keeps its layout and
// pointers to its columns remain valid.
void empty_block(timeseries_table& block) {
    for (timeseries_column& c : block.columns) {
        c.values.offsets.clear();
        std::visit([](auto& v) { v.clear(); }, c.values.values);
    }
}

// Notes each block's reply; the blocks are emptied by the sender once every node is done.
struct remove_succeeded_batch_policy {
    api::handle* h = nullptr;
    std::size_t count = 0;
    std::mutex mutex;
    // Both lists are indexed by client id, the block's position in its group. A block marked in
    // neither got no answer.
    std::vector<bool> accepted;
    std::vector<bool> refused;
    error_code last_failure;

    // Goes through all replies instead of stopping at the first error, so that each block gets its
    // own verdict. If block 1 of 3 is refused, blocks 0 and 2 are still marked accepted and block
    // 1's error is returned.
    error_code decode_replies(const node_group&, std::span<const chord::chord_carrier_reply> replies) {
        const std::lock_guard lock(mutex);
        std::size_t failed = 0;
        error_code last;
        for (const chord::chord_carrier_reply& reply : replies) {
            h->ring().update_from_reply(reply.node);
            if (reply.result.error.failed()) {
                ++failed;
                last = reply.result.error;
                if (reply.client_id < count) refused[reply.client_id] = true;
            } else if (reply.client_id < count) {
                accepted[reply.client_id] = true;
            }
        }
        // Written only on failure, so a node whose replies all succeed does not wipe out the error
        // of an earlier one.
        if (failed != 0) last_failure = last;
        return last;
    }
};

void log_send(std::size_t shards, const std::string& table, std::uint64_t size) {
    log::log(log::level::debug, "sending {} shards of table {} for an approximate size of {}", shards, table,
             util::format_scaled(size, 1024, "B"));
}

// A dispatch that failed before its request left: nothing of the group can be stored.
bool nothing_sent(const error_code& ec) noexcept {
    return ec == boost::system::errc::connection_refused || ec == boost::asio::error::host_not_found ||
           ec == boost::asio::error::host_not_found_try_again;
}

mvl_error_t send_shard_group(api::handle& h, request_state& state, const std::vector<block_ptr>& group,
                             const table_push_record& record, write_counts& counts) {
    if (group.empty()) return MVL_SUCCESS;
    // Client ids restart at 0 in each group, so entries left from the previous group would clash
    // with the new ones.
    state.groups.clear();
    state.request_names.clear();
    state.carrier_requests.clear();
    state.kept_buffers.clear();
    state.kept_buffers.reserve(group.size());
    std::string_view table = record.table_name;
    if (!table.empty() && table.back() == '\0') table.remove_suffix(1);
    std::vector<std::shared_ptr<gathered_payload>> payloads;
    payloads.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        const api::entry_key bucket = kernel::bucket_entry_name(table, group[i]->shard_start_ms);
        built_payload payload = gather_table_shard_push(table, bucket.alias, group[i], 0);
        // Taken before the payload is moved into the request below; this reference is one of the
        // two that keep_blocks_of_unfinished_sends expects.
        payloads.push_back(payload.gathered);
        prepared_carrier_request prepared =
            prepare_carrier_request(std::move(payload), bucket.id, i, nullptr, plain_request);
        if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (const error_code ec =
                add_entry_to_node_group(state, bucket.alias, prepared.request, group.size()))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    }
    remove_succeeded_batch_policy policy;
    policy.h = &h;
    policy.count = group.size();
    policy.accepted.assign(group.size(), false);
    policy.refused.assign(group.size(), false);
    error_code ec = dispatch_batch(h, state, policy);
    // A failed dispatch may have given up on a node whose send still reads the blocks.
    if (ec) keep_blocks_of_unfinished_sends(group, payloads);
    // Decided before a reply's error can replace ec, so that a code sent back by a node is not
    // mistaken for a connection that never opened.
    const bool unsent = ec && nothing_sent(ec);
    if (!ec) ec = policy.last_failure;
    const std::lock_guard lock(policy.mutex);
    bool stored = false;
    // With block 0 accepted, block 1 refused and block 2 unanswered, each count grows by one,
    // blocks 0 and 2 are emptied and block 1 keeps its rows. When there is no error at all, every
    // block counts as accepted.
    for (std::size_t i = 0; i < group.size(); ++i) {
        // Only a block its node refused (or that never left) is known not to be stored; one
        // accepted, or sent without an answer refusing it, may be, and is never sent again.
        const bool refused = unsent || policy.refused[i];
        const bool accepted = !ec || policy.accepted[i];
        if (accepted)
            ++counts.accepted;
        else if (refused)
            ++counts.refused;
        else
            ++counts.unknown;
        if (!refused) {
            stored = true;
            empty_block(*group[i]);
        }
    }
    // One block not refused is enough, so this also runs when the group as a whole failed.
    if (stored) api::note_attempt_may_have_written();
    return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
}

}  // namespace

std::uint64_t batch_size_limit(const api::handle& h) noexcept {
    // Three quarters of the cluster buffer size, rounded down: 1024 gives 768.
    const std::uint64_t x = h.cluster_buffer_size();
    return (x + 2 * x) >> 2;
}

// Has to run before the group's blocks are emptied, because a send still under way reads their
// arrays.
void keep_blocks_of_unfinished_sends(const std::vector<block_ptr>& group,
                                     const std::vector<std::shared_ptr<gathered_payload>>& payloads) {
    for (std::size_t i = 0; i < group.size() && i < payloads.size(); ++i) {
        // Held here and in the request state's kept buffers: any more is a send's.
        if (!payloads[i] || payloads[i].use_count() <= 2) continue;
        // Array by array, so the block's columns stay where the writer and the push point at them.
        auto sent = std::make_shared<timeseries_table>();
        sent->columns.resize(group[i]->columns.size());
        for (std::size_t k = 0; k < sent->columns.size(); ++k) {
            column_values& kept = group[i]->columns[k].values;
            column_values& taken = sent->columns[k].values;
            // The originals are what the send reads, so they go with the payload, and the block is
            // given the copies.
            taken.offsets = std::move(kept.offsets);
            taken.values = std::move(kept.values);
            kept.offsets = taken.offsets;
            kept.values = taken.values;
        }
        payloads[i]->owner = std::move(sent);
    }
}

// With a limit of 100, blocks of 40 and 50 gather to 90; a block of 30 would make 120, so the
// first two are sent and it starts a new group. A following block of 120 first flushes that group
// and is then sent by itself at once.
mvl_error_t send_shards_of_table(api::handle& h, const table_push_record& record, request_state& state,
                                 std::uint64_t limit, write_counts& counts) {
    if (record.store == nullptr || record.store->shards.empty()) return MVL_SUCCESS;
    std::vector<block_ptr> pending;
    std::uint64_t running = 0;
    for (const auto& [start, blocks] : record.store->shards) {
        for (const block_ptr& block : blocks) {
            const std::uint64_t s = block_size_estimate(record.table_name.size(), *block);
            // This can be reached with nothing pending, when an oversized block comes first;
            // sending an empty group just succeeds.
            if (running + s > limit) {
                log_send(pending.size(), record.table_name, running);
                if (const mvl_error_t st = send_shard_group(h, state, pending, record, counts);
                    st != MVL_SUCCESS)
                    return st;
                pending.clear();
                running = 0;
            }
            pending.push_back(block);
            if (s < limit) {
                running += s;
            } else {
                log_send(pending.size(), record.table_name, s);
                if (const mvl_error_t st = send_shard_group(h, state, pending, record, counts);
                    st != MVL_SUCCESS)
                    return st;
                pending.clear();
            }
        }
    }
    // Sends what is left below the limit, which may be nothing if the last block was sent by
    // itself.
    log_send(pending.size(), record.table_name, running);
    return send_shard_group(h, state, pending, record, counts);
}

mvl_error_t send_table_shards(api::handle& h, const std::vector<table_push_record>& records,
                              request_state& state, write_counts& counts) {
    const std::uint64_t limit = batch_size_limit(h);
    // After a failure the later tables are not tried, while the counts keep what earlier groups
    // added.
    for (const table_push_record& record : records)
        if (const mvl_error_t s = send_shards_of_table(h, record, state, limit, counts); s != MVL_SUCCESS)
            return s;
    return MVL_SUCCESS;
}

}  // namespace mvl::client
