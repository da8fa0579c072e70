/*
 * Runs ALTER TABLE as a pipeline step: binding turns the parsed column lists into request records,
 * the columns are checked against the table information, and then the add, drop and rename phases
 * stage their changes in one transaction. The phases share the bound set, which holds pointers
 * into the query context and the statement as well as views into its own texts, so binding must
 * come first and the set must stay in place while they run. Their combined status decides how the
 * transaction is ended.
 */
#include "query/runner/alter_table_statement.h"

#include <fmt/format.h>

#include "client/requests/column_fill.h"
#include "client/requests/timestamps_read.h"
#include "client/requests/transaction_end.h"
#include "client/wire/carrier_payload.h"
#include "query/planner/alter_columns_check.h"
#include "query/runner/delete_statement.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t alter_type = 6;

// The NUL counts in the string's size, so a view of the result carries it: "ab" becomes three
// characters. The terminator behind c_str() would be left out of such a view.
std::string with_nul(std::string_view text) {
    std::string out(text);
    out.push_back('\0');
    return out;
}

// The whole time line a table can hold rows in: 1970-01-01 to 5000-01-01.
std::vector<time::interval> all_time() {
    return {{{0, 0}, {95617584000, 0}}};
}

// The request is built inside the callback, because the sequence number and identities it carries
// are handed over only there. `build` may refer to the caller's locals, which must live until this
// returns.
template <class Build>
mvl_error_t schema_request(client::transaction& t, const api::entry_key& table, Build&& build) {
    return t.transactional_request(
        table,
        [&](std::uint64_t sequence, const mvl::uuid& identities) {
            return client::prepare_carrier_request(build(), table.id, sequence, &identities, 0);
        },
        client::reply_reader{});
}

// `what` is a verb phrase that runs straight into the word "table": "drop columns of" gives "Could
// not drop columns of table 't'." An unknown alias gets its own sentence and ignores `what`.
void report_failure(message_list& messages, mvl_error_t status, std::string_view table,
                    std::string_view what) {
    if (status == MVL_E_ALIAS_NOT_FOUND)
        messages.push_back(fmt::format("Could not find table '{}'.", table));
    else
        messages.push_back(fmt::format("Could not {} table '{}'.", what, table));
}

// The rows the table holds get a null in each added column: their times are those of the first
// column (by name), each column's nulls are staged in the statement's transaction.
mvl_error_t fill_added_columns(const alter_table_request_set& set, const api::entry_key& table,
                               const table_info& info) {
    // Needs at least one column, since begin() of an empty map can't be dereferenced; add_phase
    // skips tables without columns before calling.
    const auto& [first_name, first] = *info.columns.begin();
    const client::timeseries_table_record record{
        table.alias, info.shard_size, {{first_name, static_cast<std::uint64_t>(first.index)}}};
    const std::string_view names[] = {first_name};
    const std::vector<time::interval> ranges = all_time();
    client::timestamp_set times;
    if (const mvl_error_t s = client::ts_get_timestamps(*set.handle, times, set.transaction->token(), record,
                                                        names, ranges, 0, {});
        is_error(s))
        return s;
    // Read once and reused for each added column, so they are all filled at the same times.
    const std::vector<mvl::timespec> rows(times.begin(), times.end());
    for (const client::added_column& column : set.added) {
        // The bound name still has its NUL, while the calls below get the bare name: "price" plus
        // NUL is cut to "price".
        const std::string_view name = column.column.substr(0, column.column.find('\0'));
        client::column_description read;
        if (const mvl_error_t s = client::read_column_in_transaction(*set.transaction, table, name, read);
            is_error(s))
            return s;
        if (const mvl_error_t s = client::fill_null_column(*set.handle, *set.transaction, table.alias,
                                                           info.shard_size, name, column.type, rows);
            is_error(s))
            return s;
    }
    return MVL_SUCCESS;
}

// For each table the schema request goes before the fill, because the fill works on the new
// columns through the same transaction. A failure returns at once and leaves the later tables
// untouched; what is already staged is settled when the caller ends the transaction.
mvl_error_t add_phase(const alter_table_request_set& set, message_list& messages) {
    for (const api::entry_key& table : set.tables) {
        const std::string name = with_nul(table.alias);
        const mvl_error_t s = schema_request(
            *set.transaction, table, [&] { return client::build_add_columns_request(name, set.added); });
        if (is_error(s)) {
            report_failure(messages, s, table.alias, "insert columns into");
            return s;
        }
        const table_info* info = find_table_info(*set.infos, table.alias);
        if (info == nullptr) {
            messages.push_back(fmt::format("Could not insert columns into table '{}'.", table.alias));
            return MVL_E_INTERNAL_LOCAL;
        }
        // A table without columns holds no rows: nothing to read, nothing to fill.
        if (info->columns.empty()) continue;
        if (const mvl_error_t s = fill_added_columns(set, table, *info); is_error(s)) {
            report_failure(messages, s, table.alias, "insert columns into");
            return s;
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t drop_phase(const alter_table_request_set& set, message_list& messages) {
    const std::vector<std::string>& names = set.statement->columns_to_drop;
    const prepared_columns<name_view> views = prepare_column_names(names.data(), names.size(), messages);
    if (is_error(views.status)) return views.status;
    // These are views, not copies, so the names behind them must stay alive until the last table's
    // request is built.
    std::vector<std::string_view> dropped;
    dropped.reserve(views.views.size());
    for (const name_view& v : views.views) dropped.emplace_back(v.name, v.length);
    for (const api::entry_key& table : set.tables) {
        const table_info* info = find_table_info(*set.infos, table.alias);
        if (info == nullptr) {
            messages.push_back(fmt::format("Missing information about table '{}'", table.alias));
            return MVL_E_ALIAS_NOT_FOUND;
        }
        std::vector<column_info> found;
        // All names are resolved before anything of this table is erased, so an unknown column
        // stops the statement with this table's rows untouched. Tables earlier in the order may
        // already have staged erasures in the transaction.
        if (const mvl_error_t s = resolve_dropped_columns(messages, *info, names, found); is_error(s))
            return s;
        // A narrowed description of the table: same identity, name and shard size, but listing
        // only the dropped columns. The erasure is limited by this list; passing `*info` instead
        // would take in the columns that stay.
        table_info erased{info->table_identity, info->name, {}, info->shard_size};
        // The index pairs the two lists because resolve_dropped_columns() adds exactly one entry
        // per name, in order.
        for (std::size_t i = 0; i < names.size(); ++i) erased.columns.emplace(names[i], found[i]);
        // The erasure gets the message list itself, so its failure is returned without a
        // report_failure() sentence on top.
        if (const mvl_error_t s =
                erase_table_rows(*set.handle, *set.transaction, erased, all_time(), messages);
            is_error(s))
            return s;
        const std::string name = with_nul(table.alias);
        const mvl_error_t s = schema_request(
            *set.transaction, table, [&] { return client::build_drop_columns_request(name, dropped); });
        if (is_error(s)) {
            report_failure(messages, s, table.alias, "drop columns of");
            return s;
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t rename_phase(const alter_table_request_set& set, message_list& messages) {
    for (const api::entry_key& table : set.tables) {
        const std::string name = with_nul(table.alias);
        const mvl_error_t s = schema_request(
            *set.transaction, table, [&] { return client::build_rename_columns_request(name, set.renamed); });
        if (is_error(s)) {
            report_failure(messages, s, table.alias, "rename columns of");
            return s;
        }
    }
    return MVL_SUCCESS;
}

}  // namespace

// Fills the set from the statement and context, which must both outlive it. A copy of the set
// would keep views into the original's `added_texts`, so it is handed on by reference.
mvl_error_t bind_alter_table(const ast::parsed_alter_table& statement, query_context& context,
                             alter_table_request_set& set) {
    set.handle = context.handle;
    // A missing transaction doesn't fail the binding. The pointer stays null and run_alter_table()
    // turns that into an error, after the column check has had its chance to report something more
    // useful.
    set.transaction = context.token.is_set() && context.transaction ? &*context.transaction : nullptr;
    set.statement = &statement;
    set.infos = &context.table_infos;
    set.tables.reserve(context.tables.size());
    for (const named_table& t : context.tables) set.tables.push_back(t.key);

    set.arguments.reserve(statement.columns_to_add.size());
    for (const column_description& c : statement.columns_to_add)
        set.arguments.push_back({c.name, static_cast<std::uint8_t>(c.type), c.symtable});
    const auto definitions =
        prepare_column_definitions(set.arguments.data(), set.arguments.size(), context.messages);
    if (is_error(definitions.status)) return definitions.status;
    // The views point into `added_texts`, so it must not grow once they are taken.
    set.added_texts.reserve(2 * definitions.views.size());
    // Each definition stores two texts, the name and then the symbol table, hence the doubled
    // reserve. With three columns six slots are reserved, and the third column's texts sit at 4
    // and 5.
    for (const definition_view& v : definitions.views) {
        set.added_texts.emplace_back(v.name, v.name_length);
        // The name's length already covers its NUL, but the symbol table's does not, so it is
        // added here. A column without a symbol table stores an empty string to keep the texts in
        // pairs.
        set.added_texts.push_back(
            v.symbol_table == nullptr ? std::string() : with_nul({v.symbol_table, v.symbol_table_length}));
        set.added.push_back({set.added_texts[set.added_texts.size() - 2], v.type, set.added_texts.back()});
    }

    set.rename_arguments.reserve(statement.columns_to_rename.size());
    for (const column_renaming& r : statement.columns_to_rename)
        set.rename_arguments.push_back({r.column_name, r.new_column_name});
    const auto renames =
        prepare_column_renames(set.rename_arguments.data(), set.rename_arguments.size(), context.messages);
    if (is_error(renames.status)) return renames.status;
    for (const rename_view& v : renames.views)
        set.renamed.push_back({{v.old_name, v.old_length}, {v.new_name, v.new_length}});
    return MVL_SUCCESS;
}

// On success `found[i]` describes `names[i]`, which drop_phase() relies on. On failure `found`
// holds just the columns before the unknown one and should not be used.
mvl_error_t resolve_dropped_columns(message_list& messages, const table_info& table,
                                    const std::vector<std::string>& names, std::vector<column_info>& found) {
    found.clear();
    found.reserve(names.size());
    for (const std::string& name : names) {
        const column_info* column = find_column_info(table, name);
        if (column == nullptr) {
            messages.push_back(fmt::format("Table '{}' does not contain column '{}'.", table.name, name));
            return MVL_E_COLUMN_NOT_FOUND;
        }
        found.push_back(*column);
    }
    return MVL_SUCCESS;
}

// Runs the phases in the fixed order add, drop, rename, whatever the lists hold, and skips those
// with nothing to do. It doesn't end the transaction; that is left to the caller.
mvl_error_t run_alter_phases(const alter_table_request_set& set, message_list& messages) {
    if (!set.added.empty())
        if (const mvl_error_t s = add_phase(set, messages); is_error(s)) return s;
    if (!set.statement->columns_to_drop.empty())
        if (const mvl_error_t s = drop_phase(set, messages); is_error(s)) return s;
    if (!set.renamed.empty())
        if (const mvl_error_t s = rename_phase(set, messages); is_error(s)) return s;
    return MVL_SUCCESS;
}

mvl_error_t run_alter_table(query_context& context, const ast::parsed_alter_table& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        for (const auto& c : statement.columns_to_add) perform.inputs.column_names.push_back(c.name);
        for (const std::string& c : statement.columns_to_drop) perform.inputs.column_names.push_back(c);
        return run_prerequest_chain(prerequest_chain(ast::statement_index::alter_table), perform);
    };
    const auto step = [&] {
        return execution_step<alter_table_request_set>(
            context, alter_type,
            [&](alter_table_request_set& set) { return bind_alter_table(statement, context, set); },
            [&](const alter_table_request_set& set, statement_environment&) {
                // Checked before any request is sent, so a refused statement has staged nothing
                // and can return without ending the transaction here.
                const mvl_error_t checked =
                    check_alter_columns(statement, context.table_infos, context.messages);
                if (is_error(checked)) return checked;
                if (set.transaction == nullptr) return MVL_E_INTERNAL_LOCAL;
                // The phases run while the argument is evaluated, and their status then goes to
                // end_transaction(). The transaction is thus ended on failure as well as success;
                // an early return between the two would leave it open.
                return client::end_transaction(*set.transaction, run_alter_phases(set, context.messages));
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
