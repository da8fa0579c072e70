/*
 * Turns the value groups of a PIVOT into columns, select items, output names and ORDER BY keys of
 * a query context. add_pivoted_columns() first looks for clashes over all groups, then adds,
 * counting output positions up from next_output_position(), and notes under the former key index
 * which new positions replace a pivoted sort key. restore_order_by() weaves those keys into the
 * ones already there and rewrites both ORDER BY lists together. It has to run last, when each
 * replacement group is complete.
 */
#include "query/shaping/pivoted_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

// The ORDER BY keys as groups, with the replacement groups put back at their former places.
void restore_order_by(query_context& context,
                      std::map<std::uint32_t, std::vector<order_by_column>>& replaced) {
    std::vector<std::vector<order_by_column>> groups;
    groups.reserve(context.order_by_columns.size() + replaced.size());
    for (const order_by_column& key : context.order_by_columns) groups.push_back({key});
    // i counts the erased keys too; shift turns it into a key index of the list as it grows. Keys
    // erased without replacement make it point further than it should, hence the clamp: the
    // groups still tile the keys.
    std::size_t shift = 0;
    for (auto& [index, keys] : replaced) {
        // With x, vol, y, price and two pivot values, x and y are left. vol goes in at 1 and makes
        // two keys of one, so shift becomes 1; price, formerly 3, then belongs at key 4, behind
        // groups of 1, 2 and 1 keys. The sum is valid because the map runs in ascending index
        // order.
        const std::size_t wanted = index + shift;
        std::size_t group = 0;
        for (std::size_t at = 0; group < groups.size() && at < wanted; ++group) at += groups[group].size();
        shift += keys.size() - 1;
        groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(group), std::move(keys));
    }
    context.order_by_columns.clear();
    context.order_by_group_sizes.clear();
    for (std::vector<order_by_column>& g : groups) {
        context.order_by_group_sizes.push_back(static_cast<std::uint32_t>(g.size()));
        context.order_by_columns.insert(context.order_by_columns.end(), g.begin(), g.end());
    }
}

}  // namespace

column_request_key plain_column_key(const std::string& table, const std::string& column) {
    column_request_key key;
    // The id is made from the text and its closing zero byte: 3 bytes for "-3".
    key.column = table_column_id{chord::make_id(table.c_str(), table.size() + 1), table, column};
    return key;
}

std::string_view format_pivot_text(std::string_view bytes) noexcept {
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

// One past the highest position, not the item count, so gaps and items without a position do no
// harm: 0 and 4 give 5.
std::uint32_t next_output_position(const std::list<selected_entry>& items) {
    std::uint32_t next = 0;
    for (const selected_entry& item : items)
        if (item.position) next = std::max(next, *item.position + 1);
    return next;
}

// The span views either the plan's own list, and is valid only as long as that is, or a static
// one-element array that outlives the call.
std::span<const aggregation_op> pivot_reads(const pivot_plan& pivot, const std::string& column) {
    static const aggregation_op plain[1] = {aggregation_op{}};
    const auto found = pivot.aggregations.find(column);
    if (found == pivot.aggregations.end() || found->second.empty()) return plain;
    return found->second;
}

expression make_aggregation_node(const identifier& column, const aggregation_op& aggregation) {
    return expression(unary_node<aggregation_op>(make_expression_node(expression(column), aggregation)));
}

mvl_error_t add_pivoted_columns(query_context& context, const std::vector<pivot_value_group>& groups) {
    column_request_table& columns = context.environment.columns;
    for (const pivot_value_group& group : groups)
        for (const auto& [name, column] : group.columns)
            if (columns.find(plain_column_key(group.text, name)) != columns.end()) {
                context.environment.messages.push_back(
                    fmt::format("PIVOT value '{}' gives the column '{}' that the query already holds",
                                group.text, to_string(expression(identifier(group.text, name)), true)));
                return MVL_E_INVALID_QUERY;
            }

    // Output names planning kept: their ORDER BY keys were not erased.
    const std::set<std::string> kept(context.output_names.begin(), context.output_names.end());
    std::map<std::uint32_t, std::vector<order_by_column>> replaced;
    std::uint32_t position = next_output_position(context.pending_expressions);
    for (const pivot_value_group& group : groups) {
        for (const auto& [name, column] : group.columns) {
            column_request_key key = plain_column_key(group.text, name);
            identifier id(group.text, name);
            // Taken from the key before the key is moved into the table below.
            id.table_identity = key.column.table_id;
            auto copy = std::make_shared<timestamped_column>(column);
            copy->sort_by_timestamp();
            columns.try_emplace(std::move(key), std::move(copy));

            // One item per way the selection reads the column, all over its one copy.
            for (const aggregation_op& read : pivot_reads(context.pivot, name)) {
                // The key names the position of the item made just below, so a column read by two
                // aggregations gives two keys with the same direction.
                if (const auto order = context.pivot_order_by.find(name);
                    order != context.pivot_order_by.end() && kept.count(name) == 0)
                    replaced[order->second.place].push_back({position, order->second.order});
                expression e =
                    read.kind == aggregation_type::none ? expression(id) : make_aggregation_node(id, read);
                // kept was filled before the loop: an empty pivot text can give the bare column
                // name as output name, and later groups must not mistake it for one that planning
                // kept.
                context.output_names.push_back(to_string(e, true));
                context.pending_expressions.emplace_back(std::string(), std::move(e), position, false);
                ++position;
            }
        }
    }
    // Also needed without replacements, as it writes a group size of 1 for each key.
    restore_order_by(context, replaced);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
