/*
 * Asks the owning nodes for the size of a statement's tables in one batch and turns the answers
 * into one result column per answered table. A counter hands out client ids, and the id ties the
 * parts together: the request carries it, policy.requests maps it back to the table key, and
 * decode_replies files the answer under it in policy.results. Requests must be complete before the
 * dispatch, and the environment is not touched until dispatch_batch has succeeded.
 */
#include "query/runner/show_disk_usage.h"

#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/disk_usage.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/name_bytes.h"
#include "query/planner/timestamped_column.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

constexpr std::uint64_t disk_usage_payload_kind = 0;
constexpr std::int32_t disk_usage_type = 2;

}  // namespace

boost::system::error_code disk_usage_policy::decode_replies(
    const client::node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const chord::chord_carrier_reply& reply = replies[i];
        // The notes go in ahead of the error check, so the messages of a failed reply still reach
        // the collector. The name is looked up by position i, while the table itself is found by
        // client_id further down.
        client::add_reply_messages(notes, client::requested_name(group, i), reply);
        if (reply.result.error.failed()) return reply.result.error;
        serialization::input_stream in(reply.result.content_bytes());
        client::entry_disk_usage usage;
        if (auto ec = client::read_entry_disk_usage(in, usage)) return ec;
        // requests is filled before the dispatch and not changed by the replies, so this lookup
        // needs no lock. With three tables the valid ids are 0, 1 and 2.
        if (requests.find(reply.client_id) == requests.end()) {
            log::log(log::level::error, "got wrong internal client ID ({}, max = {})", reply.client_id,
                     requests.size() - 1);
            return kernel::make_error(kernel::kernel_error::internal_error);
        }
        // Parsing works on locals; the lock covers the one step that writes to the shared map.
        std::lock_guard lock(results_lock);
        results.try_emplace(reply.client_id, usage);
    }
    return {};
}

mvl_error_t execute_show_disk_usage(api::handle& h, const ast::parsed_show_disk_usage&,
                                    query_context& context) {
    const std::set<named_table>& tables = context.tables;
    client::request_state state(context.token.copy(), {});
    state.kept_buffers.reserve(tables.size());
    disk_usage_policy policy;
    policy.notes = &h.messages();
    policy.requests.reserve(tables.size());
    const mvl::uuid uuid = client::token_uuid(context.token);
    std::uint64_t id = 0;
    for (const named_table& table : tables) {
        const std::string_view name = client::with_nul(table.key.alias);
        client::prepared_carrier_request prepared = client::prepare_carrier_request(
            client::build_one_blob_request(client::message_ids::show_disk_usage, disk_usage_payload_kind,
                                           client::as_bytes(name)),
            table.key.id, id, &uuid, 0);
        if (prepared.error) return api::translate_error(prepared.error, MVL_ORIGIN_LOCAL_SYSTEM);
        // The buffer moves into state, which outlives dispatch_batch, so the payload stays alive
        // while the batch is sent.
        state.kept_buffers.push_back(std::move(prepared.payload_buffer));
        if (auto ec =
                client::add_entry_to_node_group(state, table.key.alias, prepared.request, tables.size()))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        policy.requests.emplace(id, table.key);
        ++id;
    }
    if (auto ec = client::dispatch_batch(h, state, policy))
        return api::translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);

    column_request_table& columns = context.environment.columns;
    columns.reserve(columns.size() + policy.results.size());
    for (const auto& [client_id, usage] : policy.results) {
        // at() finds the id, because decode_replies stores no result whose id is missing from
        // requests.
        const api::entry_key& table = policy.requests.at(client_id);
        std::uint64_t bytes = usage.bytes;
        // For example, a timeseries entry of 4096 bytes on its node with 10000 bytes of series is
        // reported as 14096; another entry type is reported as the node gave it.
        if (usage.type == table_entry_type) {
            const client::disk_usage_outcome series = client::disk_usage(&h, table.alias);
            if (MVL_FAILED(series.status)) return series.status;
            bytes += series.bytes;
        }
        column_request_key key;
        key.column = {table.id, table.alias, "disk_usage"};
        // A new column each time: a second SHOW DISK_USAGE replaces the first one's value.
        columns.insert_or_assign(std::move(key), timestamped_column::from_value(
                                                     {disk_usage_type, static_cast<std::int64_t>(bytes)}));
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
