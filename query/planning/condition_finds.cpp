#include "query/planning/condition_finds.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "client/api/handle.h"
#include "client/requests/batch_operation.h"
#include "client/requests/batch_operations.h"
#include "query/planning/find_conditions.h"
#include "query/planning/find_sources.h"
#include "query/planning/statement_bounds.h"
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

namespace {

// The read an entry of a FIND's result gets: none for a named type that holds no value to
// compare with; an undefined type has no read and fails the FIND.
std::optional<std::int32_t> read_type(const find_result& entry) {
    if (entry.type == integer_entry) return client::batch_types::integer_get;
    if (entry.type != blob_entry &&
        kernel::entry_type_display_name(static_cast<std::int8_t>(entry.type)) != "unknown")
        return std::nullopt;
    return client::batch_types::blob_get;
}

// What one batch of reads gave, by entry name.
struct read_values {
    std::map<std::string, std::int64_t, std::less<>> integers;
    std::map<std::string, std::string, std::less<>> contents;
};

// Reads every entry of `entries` that holds a value, as one batch; `any` tells whether there was
// one to read.
mvl_error_t read_found_values(const find_results& entries, api::handle* h, read_values& out, bool& any) {
    std::vector<std::string> names;
    std::vector<client::batch_operation> ops;
    names.reserve(entries.size());
    ops.reserve(entries.size());
    for (const find_result& entry : entries) {
        if (entry.type == undefined_entry) return MVL_E_INTERNAL_LOCAL;
        const std::optional<std::int32_t> type = read_type(entry);
        if (!type) continue;
        names.emplace_back(entry_name(entry));
        client::batch_operation op{};
        op.type = *type;
        ops.push_back(op);
    }
    any = !ops.empty();
    if (ops.empty()) return MVL_SUCCESS;
    for (std::size_t i = 0; i < ops.size(); ++i) ops[i].alias = names[i].c_str();
    const mvl_error_t sent =
        client::run_batch_operations(*h, ops.data(), static_cast<std::uint32_t>(ops.size()), 0, 0);
    mvl_error_t status = sent;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        client::batch_operation& op = ops[i];
        const bool read = status == MVL_SUCCESS && op.error == MVL_SUCCESS;
        if (status == MVL_SUCCESS && op.error != MVL_SUCCESS) status = op.error;
        if (op.type == client::batch_types::integer_get) {
            if (read) out.integers.emplace(names[i], op.integer_get.value);
            continue;
        }
        if (op.blob_get.result == nullptr) {
            if (read) out.contents.emplace(names[i], std::string());
            continue;
        }
        if (read)
            out.contents.emplace(
                names[i], std::string(static_cast<const char*>(op.blob_get.result), op.blob_get.result_size));
        h->objects().release(op.blob_get.result);  // the handle tracks what a read hands out
    }
    return status;
}

// The node's sets made of what `values` holds for `entries`; a node with no entry to read is left
// as it was.
void set_found_values(find& node, const find_results& entries, const read_values& values) {
    auto integers = std::make_shared<std::set<std::int64_t>>();
    auto contents = std::make_shared<std::set<std::string>>();
    bool any = false;
    for (const find_result& entry : entries) {
        if (!read_type(entry)) continue;
        any = true;
        const std::string_view name = entry_name(entry);
        if (const auto i = values.integers.find(name); i != values.integers.end())
            integers->insert(i->second);
        if (const auto c = values.contents.find(name); c != values.contents.end())
            contents->insert(c->second);
    }
    if (!any) return;
    node.values = std::move(integers);
    node.entry_names = std::move(contents);
}

}  // namespace

mvl_error_t fetch_find_values(find& node, const find_results& entries, api::handle* h) {
    read_values values;
    bool any = false;
    if (const mvl_error_t s = read_found_values(entries, h, values, any); s != MVL_SUCCESS) return s;
    if (any) set_found_values(node, entries, values);
    return MVL_SUCCESS;
}

mvl_error_t run_condition_finds(const std::vector<const find*>& nodes, api::handle* h,
                                query_context& context) {
    std::uint64_t filed = 0;
    for (const find* collected : nodes) {
        // The nodes live in the context's own conditions, which planning may change.
        find& node = const_cast<find&>(*collected);
        merge_tag_literals(node.request);
        find_outcome found = run_find(node.request, h, context);
        if (is_error(found.status)) return found.status;
        std::uint64_t grouped = 0;
        for (const table_group& group : found.groups) grouped += group.entries.size();
        if (const mvl_error_t s = count_table_find_entries(context, filed, grouped); s != MVL_SUCCESS)
            return s;
        // One read of everything found: each table's entries are among them, so the tables'
        // values are taken from it rather than read again table by table.
        read_values values;
        bool any = false;
        if (const mvl_error_t s = read_found_values(found.entries, h, values, any); s != MVL_SUCCESS)
            return s;
        if (any) set_found_values(node, found.entries, values);
        for (const table_group& group : found.groups) {
            find per_table{node.request, nullptr, nullptr};
            set_found_values(per_table, group.entries, values);
            context.table_finds[column_of_table(group.table)].push_back(std::move(per_table));
        }
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
