#include "client/requests/statement_batches.h"

#include <vector>

#include "client/api/timestamps.h"
#include "client/requests/ring_walk.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {

mvl_error_t fan_out_per_table(api::handle& h, request_state& state, std::span<const built_payload> payloads,
                              std::uint64_t& counter, std::uint16_t flags, std::size_t& nodes) {
    nodes = 0;
    for (const built_payload& p : payloads)
        if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
    if (const mvl_error_t s = take_ring_snapshot(h, state); s != MVL_SUCCESS) return s;
    std::vector<chord::node_info> walked;
    if (const mvl_error_t s = group_ring_walk(
            state, [&](const chord::node_info& node, std::uint64_t, node_group&) { walked.push_back(node); });
        s != MVL_SUCCESS)
        return s;
    for (const built_payload& p : payloads) state.kept_buffers.push_back(p.buffer);
    const mvl::uuid stamp = token_uuid(state.token);
    const auto options = static_cast<std::uint16_t>(flags | node_addressed_flag);
    nodes = walked.size();
    for (std::size_t position = 0; position < walked.size(); ++position) {
        node_group& group = *node_groups::find_or_insert(state.groups, walked[position].id).first;
        for (std::size_t t = 0; t < payloads.size(); ++t)
            add_node_request(group, walked[position], payloads[t], counter + t * nodes + position, stamp,
                             options);
    }
    counter += payloads.size() * nodes;
    return MVL_SUCCESS;
}

boost::system::error_code reply_table_index(std::uint64_t request_id, std::size_t tables, std::size_t nodes,
                                            std::size_t& table) {
    const auto requests = static_cast<std::uint64_t>(tables) * nodes;
    if (request_id >= requests) {
        log::log(log::level::error, "got wrong internal client ID ({}, max = {})", request_id,
                 static_cast<std::int64_t>(requests) - 1);
        return kernel::make_error(kernel::kernel_error::internal_error);
    }
    const std::uint64_t index = request_id / nodes;
    if (index >= tables) {
        log::log(log::level::error, "got wrong internal table ID ({}, max = {})", index,
                 static_cast<std::int64_t>(tables) - 1);
        return kernel::make_error(kernel::kernel_error::internal_error);
    }
    table = static_cast<std::size_t>(index);
    return {};
}

}  // namespace mvl::client
