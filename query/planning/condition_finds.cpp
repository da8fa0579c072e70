#include "query/planning/condition_finds.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "client/api/handle.h"
#include "client/requests/batch_operation.h"
#include "client/requests/batch_operations.h"
#include "query/planning/find_conditions.h"
#include "query/planning/find_sources.h"
#include "query/runner/find_resolution.h"
#include "query/runner/query_context.h"
#include "runtime/names/entry_type_display_names.h"

namespace mvl::query {

namespace {

constexpr std::uint8_t blob_entry = 0;
constexpr std::uint8_t integer_entry = 1;
constexpr std::uint8_t undefined_entry = 0xFF;

}  // namespace

std::vector<const find*> collect_condition_finds(const query_context& context) {
    std::vector<const find*> nodes;
    collect_find_nodes(nodes, context.where_condition);
    collect_find_nodes(nodes, context.asof_where_condition);
    std::vector<const find*> unique;
    unique.reserve(nodes.size());
    std::set<const find*> seen;
    for (const find* node : nodes)
        if (seen.insert(node).second) unique.push_back(node);
    return unique;
}

mvl_error_t fetch_find_values(find& node, const find_results& entries, api::handle* h) {
    std::vector<std::string> names;
    std::vector<client::batch_operation> ops;
    names.reserve(entries.size());
    ops.reserve(entries.size());
    for (const find_result& entry : entries) {
        std::int32_t type = client::batch_types::blob_get;
        if (entry.type == undefined_entry) return MVL_E_INTERNAL_LOCAL;
        if (entry.type == integer_entry)
            type = client::batch_types::integer_get;
        else if (entry.type != blob_entry &&
                 kernel::entry_type_display_name(static_cast<std::int8_t>(entry.type)) != "unknown")
            continue;  // a named type that holds no value to compare with
        names.emplace_back(entry_name(entry));
        client::batch_operation op{};
        op.type = type;
        ops.push_back(op);
    }
    if (ops.empty()) return MVL_SUCCESS;
    for (std::size_t i = 0; i < ops.size(); ++i) ops[i].alias = names[i].c_str();
    const mvl_error_t sent =
        client::run_batch_operations(*h, ops.data(), static_cast<std::uint32_t>(ops.size()), 0, 0);
    auto values = std::make_shared<std::set<std::int64_t>>();
    auto contents = std::make_shared<std::set<std::string>>();
    mvl_error_t status = sent;
    for (client::batch_operation& op : ops) {
        const bool read = status == MVL_SUCCESS && op.error == MVL_SUCCESS;
        if (status == MVL_SUCCESS && op.error != MVL_SUCCESS) status = op.error;
        if (op.type == client::batch_types::integer_get) {
            if (read) values->insert(op.integer_get.value);
            continue;
        }
        if (op.blob_get.result == nullptr) {
            if (read) contents->emplace();
            continue;
        }
        if (read) contents->emplace(static_cast<const char*>(op.blob_get.result), op.blob_get.result_size);
        h->objects().release(op.blob_get.result);  // the handle tracks what a read hands out
    }
    if (status != MVL_SUCCESS) return status;
    node.values = std::move(values);
    node.entry_names = std::move(contents);
    return MVL_SUCCESS;
}

mvl_error_t run_condition_finds(const std::vector<const find*>& nodes, api::handle* h,
                                query_context& context) {
    for (const find* collected : nodes) {
        // The nodes live in the context's own conditions, which planning may change.
        find& node = const_cast<find&>(*collected);
        merge_tag_literals(node.request);
        find_outcome found = run_find(node.request, h, context);
        if (is_error(found.status)) return found.status;
        if (const mvl_error_t s = fetch_find_values(node, found.entries, h); s != MVL_SUCCESS) return s;
        for (const table_group& group : found.groups) {
            find per_table{node.request, nullptr, nullptr};
            if (const mvl_error_t s = fetch_find_values(per_table, group.entries, h); s != MVL_SUCCESS)
                return s;
            context.table_finds[column_of_table(group.table)].push_back(std::move(per_table));
        }
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
