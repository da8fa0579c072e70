/*
 * Deletes rows by sending each table's erasure to every node within one transaction. Preparation
 * gathers pointers into the context, the expanded time ranges and a condition for each table, so
 * the context must outlive the request set. Execution then picks one of three message forms from
 * the condition's truth and the DUPLICATE flag, and stops at the first table that fails. The
 * transaction is ended after the loop with the resulting status, whichever way the loop finished.
 * The table erasure without a condition is also callable on its own, with the caller owning the
 * transaction.
 */
#include "query/runner/delete_statement.h"

#include <fmt/format.h>

#include "client/requests/commit_batch.h"
#include "client/requests/expression_request.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/transaction_end.h"
#include "query/planning/group_by_planning.h"
#include "query/planning/table_restrictions.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t delete_type = 9;
// Together with truth_unplanned these are the values this code tests for; another value means the
// condition depends on the rows and has to travel with the request.
constexpr int truth_true = 1;
constexpr int truth_false = 2;
// Transactional statement (0x30); the fan-out adds the node-addressed bit.
constexpr std::uint16_t delete_flags = 0x30;

mvl_error_t send_table_erasure(api::handle& h, client::transaction& t, const std::string& table,
                               std::uint16_t id, const statement_payload& payload, message_list& messages) {
    // The request state gets its own copy of the token, because the transaction still needs its
    // token for the commit below and for its end.
    client::request_state state(t.token().copy(), {});
    std::uint64_t counter = 0;
    if (const mvl_error_t s = client::send_to_all_nodes(
            h, state, [&] { return build_statement_message(id, payload); }, counter, delete_flags);
        s != MVL_SUCCESS) {
        messages.push_back(fmt::format("Could not prepare batch to delete from table '{}'.", table));
        return s;
    }
    // Reached only when the fan-out returned MVL_SUCCESS. This commits the batch into the
    // transaction; ending the transaction is left to the caller, so several tables can share it.
    const mvl_error_t status = client::commit_batch(h, state, t);
    if (status != MVL_SUCCESS) messages.push_back(fmt::format("Could not delete from table '{}'.", table));
    return status;
}

mvl_error_t delete_from_table(const delete_request_set& set, const delete_request_set::table& table,
                              message_list& messages) {
    // Tested before anything else, since the branches below dereference info.
    if (table.info == nullptr) {
        messages.push_back(fmt::format("Missing information about table '{}'", table.name));
        return MVL_E_ALIAS_NOT_FOUND;
    }
    // A condition true for every row needs no test on the nodes, so the shorter erasure is enough.
    // With DUPLICATE the path below is taken even then, because the key columns have to be sent.
    if (!set.duplicates && set.truth == truth_true)
        return erase_table_rows(*set.handle, *set.transaction, *table.info, set.time_ranges, messages);
    statement_payload payload = delete_rows_payload(*table.info, set.time_ranges);
    payload.condition = statement_condition_bytes(table.condition);
    std::uint16_t id = statement_ids::delete_where;
    if (set.duplicates) {
        // The map is keyed by the table's column reference, not by its plain name, so the key must
        // be built by the same helper that planning results are looked up with.
        const auto found = set.duplicate_columns->find(column_of_table(*table.info));
        if (found == set.duplicate_columns->end()) {
            messages.push_back(fmt::format("Missing where duplicate information for table '{}'", table.name));
            return MVL_E_ALIAS_NOT_FOUND;
        }
        payload.keys.reserve(found->second.size());
        // Keys keep the order in which planning listed the columns, each sent as its index and
        // name.
        for (const indexed_column& c : found->second) payload.keys.push_back({c.index, c.name});
        id = statement_ids::delete_keyed_where;
    }
    return send_table_erasure(*set.handle, *set.transaction, table.name, id, payload, messages);
}

}  // namespace

std::vector<std::uint8_t> statement_condition_bytes(const v0::conditional_expression& condition) {
    return client::expression_bytes(condition);
}

mvl_error_t erase_table_rows(api::handle& h, client::transaction& t, const table_info& table,
                             const std::vector<time::interval>& ranges, message_list& messages) {
    return send_table_erasure(h, t, table.name, statement_ids::delete_rows,
                              delete_rows_payload(table, ranges), messages);
}

mvl_error_t prepare_delete_requests(const ast::parsed_delete& statement, query_context& context,
                                    delete_request_set& set) {
    set.handle = context.handle;
    // Points into the context's optional, so the transaction must not be replaced while the set is
    // in use. Without a token or a transaction it stays null, which check_delete_ready turns into
    // an internal error before anything is sent.
    set.transaction = context.token.is_set() && context.transaction ? &*context.transaction : nullptr;
    set.truth = context.where_truth;
    set.duplicates = statement.duplicates != duplicate_type::none;
    set.condition = &context.where_condition;
    set.duplicate_columns = &context.where_duplicate_columns;
    set.time_ranges = expand_time_ranges(statement.time_ranges);
    // Counts the ranges after expansion, and comes before the per-table conditions are built so
    // that a refused statement skips that work.
    if (const mvl_error_t bounded = check_table_ranges(context, set.time_ranges.size()); is_error(bounded))
        return bounded;
    set.tables.reserve(context.tables.size());
    // A table without information is still added, with a null info, so that execution can report
    // it by name.
    for (const named_table& t : context.tables)
        set.tables.push_back({t.key.alias, find_table_info(context.table_infos, t.key.alias),
                              condition_for_table(context, column_of_table(t.key), context.where_condition)});
    // Which of the repeated rows would go is only defined when every row is to be looked at.
    if (set.duplicates && set.truth != truth_true) return MVL_E_INVALID_QUERY;
    // Comes after the DUPLICATE test, so a statement failing both gets MVL_E_INVALID_QUERY. That
    // test also refuses a condition that is false for every row, not just one that depends on
    // them.
    if (!context.planning_flag) return MVL_E_NOT_IMPLEMENTED;
    return MVL_SUCCESS;
}

mvl_error_t check_delete_ready(const delete_request_set& set) {
    if (set.truth == truth_unplanned || set.handle == nullptr || set.transaction == nullptr ||
        set.condition == nullptr || (set.duplicates && set.duplicate_columns == nullptr))
        return MVL_E_INTERNAL_LOCAL;
    return MVL_SUCCESS;
}

// Fills only the parts every erasure form shares: name, columns, shard size and ranges. Condition
// and keys stay as default-constructed, and delete_from_table adds them where the message needs
// them.
statement_payload delete_rows_payload(const table_info& table, const std::vector<time::interval>& ranges) {
    statement_payload payload;
    payload.head = table.name;
    payload.columns.reserve(table.columns.size());
    for (const auto& [name, column] : table.columns)
        payload.columns.push_back({name,
                                   {static_cast<std::uint8_t>(column.type),
                                    static_cast<std::uint64_t>(column.index), column.symbol_table}});
    payload.columns_trailer = static_cast<std::uint64_t>(table.shard_size);
    payload.ranges.reserve(ranges.size());
    for (const time::interval& r : ranges) payload.ranges.push_back({r.begin, r.end});
    return payload;
}

mvl_error_t execute_delete(const delete_request_set& set, message_list& messages) {
    mvl_error_t status = MVL_SUCCESS;
    for (const delete_request_set::table& table : set.tables) {
        status = delete_from_table(set, table, messages);
        // Leaves the loop instead of returning, so that the transaction is still ended with the
        // failure. With no tables the loop is skipped and the transaction ends with success.
        if (is_error(status)) break;
    }
    return client::end_transaction(*set.transaction, status);
}

mvl_error_t run_delete(query_context& context, const ast::parsed_delete& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        // The inputs hold pointers into the statement, which therefore has to live until the chain
        // has run.
        perform.inputs.tables = &statement.tables;
        perform.inputs.condition = &statement.condition;
        perform.inputs.duplicates = statement.duplicates;
        perform.inputs.duplicate_columns = &statement.duplicate_columns;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::delete_), perform);
    };
    const auto step = [&] {
        return execution_step<delete_request_set>(
            context, delete_type,
            [&](delete_request_set& set) { return prepare_delete_requests(statement, context, set); },
            [&](const delete_request_set& set, statement_environment&) {
                // Tested before readiness, so a condition that is false for every row succeeds
                // even where the token or transaction is missing.
                if (set.truth == truth_false) return MVL_SUCCESS;
                // Guards execute_delete, which dereferences the handle and the transaction without
                // testing them.
                const mvl_error_t ready = check_delete_ready(set);
                return is_error(ready) ? ready : execute_delete(set, context.messages);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
