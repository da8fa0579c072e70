/*
 * Adds one node's reply to running results that the caller keeps between calls. The group path
 * looks each identifier up, then either stores a copy of it with the received state or replaces
 * the stored state by the merge of both. The series path settles which alternative the key holds
 * and inserts records until one is refused. The group path takes no lock, so calls on the same
 * results must not overlap.
 */
#include "query/execution/node_merges.h"

#include "client/wire/aggregation_merge.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

void merge_node_results(const node_group_merge& merge, merge_rule rule) {
    merged_groups& groups = merge.results.columns[merge.key];
    // Nodes mostly report the same groups: the first reply sizes the table for the rest.
    if (groups.empty()) groups.reserve(merge.node_groups.size());
    for (const auto& [identifier, node_states] : merge.node_groups) {
        // Stays default-constructed when the node sent no state of this kind. A new group stores
        // it all the same, so its optional is engaged and the next node's state is merged with it
        // instead of moved in.
        aggregation_state received;
        if (const auto found = node_states.find(merge.key.kind); found != node_states.end())
            received = found->second;
        auto group = groups.find(identifier);
        if (group == groups.end()) {
            groups.try_emplace(copy_group_key(merge.results.pool, identifier), std::move(received));
            continue;
        }
        // A robin_map iterator shows its pair as const; value() gives the mutable state.
        merged_group_state& stored = group.value();
        if (stored)
            *stored = merge_aggregation_states(rule, *stored, received);
        else
            stored = std::move(received);
    }
}

template <std::size_t Index>
requires(Index >= 1 && Index <= 4) boost::system::error_code
    insert_node_values(node_value_map& owner, const column_request_key& key,
                       std::span<const node_record<Index>> records) {
    const std::lock_guard lock(owner.mutex);
    auto* set = value_of_alternative<Index>(owner.values, key);
    if (set == nullptr) return kernel::make_error(kernel::kernel_error::unexpected_value);
    for (const auto& record : records)
        if (!set->records.insert(record).second)
            return kernel::make_error(kernel::kernel_error::unexpected_value);
    return {};
}

// The template's body is in this source file, so callers elsewhere link against these four
// instantiations.
template boost::system::error_code insert_node_values<1>(node_value_map&, const column_request_key&,
                                                         std::span<const node_record<1>>);
template boost::system::error_code insert_node_values<2>(node_value_map&, const column_request_key&,
                                                         std::span<const node_record<2>>);
template boost::system::error_code insert_node_values<3>(node_value_map&, const column_request_key&,
                                                         std::span<const node_record<3>>);
template boost::system::error_code insert_node_values<4>(node_value_map&, const column_request_key&,
                                                         std::span<const node_record<4>>);

}  // namespace mvl::query
