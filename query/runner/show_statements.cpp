/*
 * Runs the SHOW statements that describe grants, table layouts and table names, writing the
 * answers into the columns of the context's environment. The first two walk context.tables, ask
 * the cluster about one table at a time and stop at the first failure. The listing makes one
 * request for all names and fills the column named by the first pending expression. Within one
 * table the rows of its columns belong together by position, so the columns have to grow in step.
 */
#include "query/runner/show_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "client/api/batch_push_checks.h"
#include "client/api/handle.h"
#include "client/requests/listing_requests.h"
#include "client/requests/single_entry_requests.h"
#include "client/wire/alias_list.h"
#include "query/runner/result_columns.h"
#include "query/runner/show_disk_usage.h"
#include "query/tree/tree_inspections.h"

namespace mvl::query {

namespace {

constexpr std::int32_t int64_type = 2;
constexpr std::int32_t symbol_type = 5;
constexpr std::size_t show_table_columns = 5;

mvl::shared_buffer buffer_of(std::string_view bytes) {
    return mvl::make_shared_buffer(bytes.data(), bytes.size());
}

// A column left with another storage than its type selects takes no row.
template <class Value>
void append_if_held(timestamped_column& column, Value&& value) {
    using rows_type = column_rows<std::decay_t<Value>>;
    // decay_t drops references, and the match is on the exact value type without conversion. A
    // narrower integer would name another rows type, so callers widen to int64 first.
    if (std::holds_alternative<rows_type>(column.storage()))
        column.append(mvl::timespec::null(), std::forward<Value>(value));
}

// Takes off one closing NUL at most: the four bytes of "abc" and its NUL give "abc", and an empty
// buffer gives an empty view. The view points into the buffer, which must outlive it.
std::string_view without_nul(const mvl::buffer& name) noexcept {
    std::string_view view(reinterpret_cast<const char*>(name.data()), name.size());
    if (!view.empty() && view.back() == '\0') view.remove_suffix(1);
    return view;
}

}  // namespace

mvl_error_t execute_show_grants(api::handle& h, const ast::parsed_show_grants&, query_context& context) {
    column_request_table& columns = context.environment.columns;
    columns.reserve(columns.size() + 3 * context.tables.size());
    for (const named_table& table : context.tables) {
        auth::acl records;
        const mvl_error_t status = client::get_entry_privileges(h, table.key, records);
        if (is_error(status)) return status;
        if (records.empty()) continue;
        // The references stay valid while further columns are added, since the environment's table
        // holds its columns through shared pointers.
        timestamped_column& users = add_result_column(context.environment, table.key, "uid", int64_type);
        timestamped_column& granted =
            add_result_column(context.environment, table.key, "privileges", int64_type);
        timestamped_column& inherited =
            add_result_column(context.environment, table.key, "inherited privileges", int64_type);
        // All three are checked before the first row goes in, so a column of another storage ends
        // the statement instead of leaving columns of uneven length. This is stricter than
        // append_if_held, which skips the value.
        for (timestamped_column* c : {&users, &granted, &inherited}) {
            if (c->kind() != storage_kind::int64) return MVL_E_INTERNAL_LOCAL;
            c->reserve(c->size() + records.size());
        }
        for (const auto& [user, entry] : records) {
            users.append(mvl::timespec::null(), static_cast<std::int64_t>(user));
            granted.append(mvl::timespec::null(), static_cast<std::int64_t>(entry.privileges));
            inherited.append(mvl::timespec::null(), static_cast<std::int64_t>(entry.inherited_privileges));
        }
    }
    return MVL_SUCCESS;
}

void make_show_table_rows(statement_environment& environment, const api::entry_key& table,
                          std::span<const client::described_column> columns, std::int64_t shard_size) {
    // Must come before the add_result_column calls, which would otherwise leave columns without
    // rows.
    if (columns.empty()) return;
    timestamped_column& tables = add_result_column(environment, table, "$table", symbol_type);
    timestamped_column& names = add_result_column(environment, table, "column", symbol_type);
    timestamped_column& types = add_result_column(environment, table, "type", symbol_type);
    timestamped_column& numbers = add_result_column(environment, table, "no.", int64_type);
    timestamped_column& shard_sizes = add_result_column(environment, table, "shard size", int64_type);
    // The "$table" rows carry the name with its NUL, as names of tables travel.
    const std::string_view table_name(table.alias.c_str(), table.alias.size() + 1);
    // The view built above counts the terminator that c_str() guarantees: a table named "ab" gives
    // three bytes.
    for (const client::described_column& c : columns) {
        append_if_held(tables, buffer_of(table_name));
        append_if_held(names, buffer_of(c.name));
        append_if_held(types, buffer_of(api::push_column_type_name(c.type)));
        append_if_held(numbers, std::int64_t{c.index});
        append_if_held(shard_sizes, std::int64_t{shard_size});
    }
}

mvl_error_t execute_show_table(api::handle& h, const ast::parsed_show_table&, query_context& context) {
    column_request_table& columns = context.environment.columns;
    columns.reserve(columns.size() + show_table_columns * context.tables.size());
    // Always asked of the cluster: SHOW TABLE reports what is stored now.
    client::table_cache uncached;
    uncached.enabled = false;
    for (const named_table& table : context.tables) {
        client::table_description description;
        const mvl_error_t status = client::get_table_description(description, h, uncached, table.key);
        if (status == MVL_E_ALIAS_NOT_FOUND)
            context.messages.push_back(fmt::format("Could not find table '{}'.", table.key.alias));
        if (is_error(status)) return status;
        make_show_table_rows(context.environment, table.key, description.columns, description.shard_size);
    }
    return MVL_SUCCESS;
}

mvl_error_t execute_show_tables(api::handle& h, const ast::parsed_show_tables& statement,
                                query_context& context) {
    client::alias_list listed;
    // type_get is given the limit, so with a LIMIT the sort further down orders the names that
    // came back and does not choose which ones they are.
    const mvl_error_t status =
        client::type_get(&h, listed, table_entry_type, static_cast<std::int64_t>(statement.max_count));
    // A ring without tables lists none: an empty result, not a failure.
    if (is_error(status) && status != MVL_E_ALIAS_NOT_FOUND) return status;

    column_request_key key;
    const expression* declared =
        context.pending_expressions.empty() ? nullptr : &context.pending_expressions.front().expression;
    if (!extract_aggregated_column(declared, key))
        throw std::runtime_error("internal error: bad SHOW TABLES query content");
    // Made before the insert, so that a failed allocation leaves no key without a column.
    auto fresh = make_timestamped_column();
    // If the key is already present, try_emplace keeps the column held there and fresh is dropped;
    // the names then go into that column.
    const std::shared_ptr<timestamped_column>& held =
        context.environment.columns.try_emplace(std::move(key), std::move(fresh)).first->second;
    // The type comes before reserve and append because it selects the storage they work on.
    held->set_kind_word(statement_column_kind);
    held->set_type(symbol_type);
    held->reserve(held->size() + listed.records.size());

    std::vector<std::string_view> names;
    names.reserve(listed.records.size());
    // The views point into listed.records, so sorting moves views and not name bytes, and listed
    // must live until the last append.
    for (const client::alias_record& r : listed.records) names.push_back(without_nul(r.bytes));
    // char_traits<char> compares as unsigned bytes, a prefix first.
    std::sort(names.begin(), names.end());
    for (const std::string_view name : names) held->append(mvl::timespec::null(), buffer_of(name));
    return MVL_SUCCESS;
}

}  // namespace mvl::query
