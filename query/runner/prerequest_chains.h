// The prerequest builders: one fixed chain of steps per statement kind, run in order while the
// status so far is not an error (a step's informational status does not stop the chain).
//
//   transaction        a token and a transaction state, unless the context's token is set
//   find_sources       FIND(...) sources of the table list turned into their tables
//   resolve_tables     the table set from the table list (resolve_tables_if_exists: with the
//                      statement's IF EXISTS flag)
//   named_tables       an empty table list is 0xC2000018; else the listed tables
//   table_information  the table set's descriptions; needs the token and transaction
//                      (0xE3000002 without), nothing for an empty set
//   duplicate_columns  a column list naming a column twice is 0xC2000042, one message a name
//   conditions, referenced_sources, duplicates_clause: the WHERE checks of DELETE and UPDATE
//   symbol_literals    texts compared with SYMBOL columns turned into their codes, as SELECT
//                      planning does: the nodes compare codes (after table_information)
//   result_columns     the columns of a statement's result table
//   insert_table       the INSERT's table alone in the table set; an empty name is 0xC2000018
//   plan_select        the SELECT planning
// The statements other than SELECT have one table list; where a step wants the right-hand side
// of a join as well, it gets an empty list.
// A performer carries the steps out; the chains are data, so their order can be read back.
// Calling thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/tree/condition.h"
#include "query/tree/parsed_delete.h"
#include "query/tree/parsed_select.h"
#include "query/tree/table_source.h"

namespace mvl::query {

enum class prerequest_step : std::uint8_t {
    transaction,
    find_sources,
    resolve_tables,
    resolve_tables_if_exists,
    named_tables,
    table_information,
    duplicate_columns,
    conditions,
    referenced_sources,
    duplicates_clause,
    result_columns,
    insert_table,
    plan_select,
    condition_types,
    symbol_literals,
};

// The chain of a statement kind (the parsed statement's index); empty for NUKE and for the
// market statements, which have none.
std::span<const prerequest_step> prerequest_chain(std::size_t kind) noexcept;

template <class Perform>
mvl_error_t run_prerequest_chain(std::span<const prerequest_step> chain, Perform&& perform) {
    mvl_error_t status = MVL_SUCCESS;
    for (const prerequest_step step : chain) {
        if (is_error(status)) break;
        status = perform(step);
    }
    return status;
}

// What the steps read of the statement; a step whose input is absent treats it as empty.
struct prerequest_inputs {
    std::vector<std::string_view> column_names;
    std::string_view table;
    const from_list* tables = nullptr;
    bool if_exists = false;
    const v0::conditional_expression* condition = nullptr;
    duplicate_type duplicates = duplicate_type::none;
    const std::vector<std::string>* duplicate_columns = nullptr;
    // The statement's result columns (result_columns).
    void (*declare_columns)(query_context&) = nullptr;
    const ast::parsed_select* select = nullptr;
};

// Carries out the steps of a chain on the context.
struct prerequest_performer {
    query_context* context;
    prerequest_inputs inputs;

    mvl_error_t operator()(prerequest_step step);
};

mvl_error_t transaction_step(query_context& context);
mvl_error_t table_information_step(query_context& context);

// The result columns of the statements whose results do not come from a select list.
void declare_analyze_columns(query_context& context);
void declare_trim_columns(query_context& context);
void declare_disk_usage_column(query_context& context);
void declare_show_grants_columns(query_context& context);
void declare_show_table_columns(query_context& context);
void declare_show_tables_column(query_context& context);

}  // namespace mvl::query
