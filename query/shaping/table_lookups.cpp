/*
 * Reads ahead the lookups whose key can differ only from table to table. The walk over the pending
 * select items picks them out, the key is evaluated once per name, all keys of one lookup are
 * fetched together, and the values are kept in a record with a map from name to row. Keys, values
 * and map share one numbering, that of the name list, which is built at the first such lookup and
 * reused for the rest.
 */
#include "query/shaping/table_lookups.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "query/execution/lookup_values.h"
#include "query/grammar/name_tables.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

constexpr std::string_view table_column = "$table";

// A key's text; empty for NULL, which reads nothing.
std::string key_text(const scalar_value& v) {
    switch (v.index()) {
        case scalar_index::int64: {
            const std::int64_t i = std::get<std::int64_t>(v);
            // The smallest integer stands for NULL; formatted, it would become a real key,
            // "-9223372036854775808".
            return i == std::numeric_limits<std::int64_t>::min() ? std::string() : fmt::format("{}", i);
        }
        case scalar_index::double_: {
            const double d = std::get<double>(v);
            return std::isnan(d) ? std::string() : fmt::format("{}", d);
        }
        // An empty text cannot be told from NULL by the caller, so it reads nothing either.
        case scalar_index::text:
            return std::get<std::string>(v);
        case scalar_index::timespec: {
            const mvl::timespec& t = std::get<mvl::timespec>(v);
            return t.is_null() ? std::string() : format_timespec_key(t);
        }
        case scalar_index::cell: {
            const result_cell& c = std::get<result_cell>(v);
            switch (c.type) {
                case MVL_QUERY_CELL_BLOB:
                case MVL_QUERY_CELL_STRING:
                    // Built from pointer and length, so zero bytes inside the cell stay part of
                    // the key.
                    return std::string(static_cast<const char*>(c.value.bytes.data), c.value.bytes.length);
                case MVL_QUERY_CELL_INT64:
                    // Going through the scalar case applies the same NULL rules to cells; the
                    // recursion is one level deep, as the inner value is not a cell.
                    return key_text(scalar_value{c.value.int64_value});
                case MVL_QUERY_CELL_DOUBLE:
                    return key_text(scalar_value{c.value.double_value});
                case MVL_QUERY_CELL_TIMESTAMP:
                    return key_text(
                        scalar_value{mvl::timespec{c.value.timestamp.tv_sec, c.value.timestamp.tv_nsec}});
                case MVL_QUERY_CELL_COUNT:
                    // A count has no NULL value: 0 gives the key "0".
                    return fmt::format("{}", c.value.count);
                default:
                    return {};
            }
        }
        default:
            return {};
    }
}

mvl_error_t execute_table_lookup(query_context& context, api::handle* client,
                                 const std::vector<std::string>& names,
                                 const unary_expression_operation<lookup>& node,
                                 std::vector<table_lookup_record>& records) {
    auto keys = std::make_shared<timestamped_column>(0, MVL_QUERY_CELL_STRING);
    // Lent to each evaluation below; key_text() returns its own string, so no key depends on the
    // pool afterwards.
    byte_pool pool;
    const auto& second_names = context.from.table_aliases;
    for (const std::string& name : names) {
        const auto second = second_names.find(name);
        const table_scalar_context scalar{
            &pool, name, second == second_names.end() ? std::string_view() : second->second, &records};
        const std::string text = key_text(evaluate_scalar_expression(scalar, node.operand));
        // A NULL key still takes a row, without bytes. Skipping it would shift the later rows away
        // from their names.
        keys->append(mvl::timespec::null(),
                     text.empty() ? mvl::shared_buffer{} : mvl::make_shared_buffer(text.data(), text.size()));
    }
    auto values = std::make_shared<timestamped_column>();
    // Checked only here, so a statement without such lookups succeeds without a handle.
    if (client == nullptr) return MVL_E_INVALID_HANDLE;
    const mvl_error_t status =
        fetch_lookup_values(context.environment, node.op, *client, context.token, *keys, *values);
    if (is_error(status)) return status;
    table_lookup_record record{node.operand, {}, values};
    // A repeated name keeps its first row: names a, b, a give a = 0 and b = 1.
    for (std::size_t i = 0; i < names.size(); ++i) record.rows.try_emplace(names[i], i);
    records.push_back(std::move(record));
    return MVL_SUCCESS;
}

}  // namespace

bool depends_only_on_table(const expression& e) {
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* x = pending.pop();
        if (const auto* id = std::get_if<identifier>(x)) {
            // Only the column part is compared, and one other identifier anywhere decides the
            // answer. Nodes without operands, such as literals, simply end their branch.
            if (id->column != table_column) return false;
            continue;
        }
        const auto operands = tree_walk::operands_of(*x);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return true;
}

std::vector<std::string> table_lookup_names(const query_context& context) {
    std::vector<std::string> names{no_table_key().alias, std::string(multitables_name)};
    for (const named_table& table : context.tables) names.push_back(table.key.alias);
    return names;
}

mvl_error_t run_table_lookups(query_context& context, api::handle* client,
                              std::vector<table_lookup_record>& records) {
    std::vector<std::string> names;
    for (const selected_entry& item : context.pending_expressions) {
        tree_walk::walk_stack<const expression*> pending;
        pending.push(&item.expression);
        while (!pending.empty()) {
            const expression* x = pending.pop();
            if (const auto* l = std::get_if<unary_node<lookup>>(x)) {
                const unary_expression_operation<lookup>& node = **l;
                // The argument of a lookup passed over here is not searched either, so a lookup
                // nested inside it gets no record from this walk.
                if (!depends_only_on_table(node.operand)) continue;
                // The list holds at least the two special names once built, so empty means not
                // built yet.
                if (names.empty()) names = table_lookup_names(context);
                if (const mvl_error_t status = execute_table_lookup(context, client, names, node, records);
                    is_error(status))
                    return status;
                continue;
            }
            // Whatever stands inside a sub-select is not searched.
            if (x->index() == expression_index::sub_select) continue;
            const auto operands = tree_walk::operands_of(*x);
            // Pushed last to first, so operands are popped left to right and records follow the
            // order in which the lookups are written.
            for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
        }
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
