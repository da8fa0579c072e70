/*
 * Turns a statement's evaluated columns into the finished query_result. build_result() is the
 * outer layer: it sends statements without a table straight back with their messages and turns the
 * exceptions it catches from build_table() into a status. build_table() runs the lookups, then the
 * select, then finalize_query_result(), which builds the rows and applies HAVING, ORDER BY, OFFSET
 * and LIMIT in that order. Cells may point into the evaluated columns until pool_byte_cells()
 * redirects them, so that step has to come before the select's outcome is destroyed.
 */
#include "query/shaping/result_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "client/api/api_exception.h"
#include "client/api/library_log.h"
#include "query/execution/select_executor.h"
#include "query/shaping/having_filter.h"
#include "query/shaping/result_table_builders.h"
#include "query/shaping/row_assembly.h"
#include "query/shaping/row_ordering.h"
#include "query/shaping/sub_select_cells.h"
#include "query/shaping/table_lookups.h"
#include "query/tree/constant_folding.h"

namespace mvl::query {

namespace {

// The sub-selects' table value request: a column aggregation over each row's range.
table_value_request table_values_of(query_context& context) {
    // The closure holds the context by reference, so it must not outlive it.
    return [&context](const std::string& table, const std::string& column, std::uint8_t type,
                      std::span<const client::range_aggregation> aggregations) {
        // Stands in when the context has no cache; it is empty at the start and lasts for this one
        // call.
        client::table_cache local_cache;
        client::table_cache& tables = context.table_cache != nullptr ? *context.table_cache : local_cache;
        if (context.handle == nullptr) return client::aggregate_outcome{MVL_E_INTERNAL_LOCAL, {}};
        return client::ts_aggregate(*context.handle, context.token, tables, api::entry_key(table), column,
                                    type, aggregations);
    };
}

constexpr std::uint32_t show_tables_kind = 12;

bool merges_rows(const query_context& context) {
    const statement_environment& environment = context.environment;
    // GROUP BY 1h alone merges; adding $table or a column to it keeps the tables apart. A join
    // merges whatever the grouping.
    const bool buckets_alone = context.group_by_duration != time::duration{} &&
                               context.group_by_columns.empty() && !environment.group_by_table;
    return buckets_alone || context.join.kind != join_type::none;
}

// Every byte cell is pointed at the result's own copy. Rows of one value often share its bytes
// (a symbol's one buffer): the copy found for the last bytes seen at each position is reused.
void pool_byte_cells(query_result& result) {
    // Remembers the address as the cell had it before it was redirected, so the next row's
    // untouched cell can be compared with it.
    struct seen {
        const void* source = nullptr;
        std::uint32_t length = 0;
        const void* copy = nullptr;
    };
    std::vector<seen> last(result.rows.width());
    for (const result_rows::row row : result.rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            result_cell& cell = row[c];
            if (cell.type != MVL_QUERY_CELL_BLOB && cell.type != MVL_QUERY_CELL_STRING) continue;
            mvl_query_bytes_t& bytes = cell.value.bytes;
            seen& at = last[c];
            // The null copy marks a slot not used yet: without that test an empty first cell with
            // a null address would match the fresh slot and skip the pool. Three rows sharing one
            // buffer intern once and reuse the copy twice.
            if (bytes.data != at.source || bytes.length != at.length || at.copy == nullptr)
                at = {bytes.data, bytes.length, result.pool.intern(bytes.data, bytes.length)};
            bytes.data = at.copy;
        }
}

// Whether a result cell may point at bytes outside the result's pool: the cells copied from a
// column of byte buffers, or an item evaluated per row or per table (its cell may be the
// evaluator's own). Texts the assembler and the sub-selects make are pooled as they are made.
bool may_hold_unpooled_bytes(const evaluated_tables& tables, const std::list<selected_entry>& items) {
    for (const auto& [name, columns] : tables)
        for (const evaluated_item& item : columns)
            if (item.column && item.column->kind() == storage_kind::buffers) return true;
    for (const selected_entry& item : items) {
        const item_class kind = classify_expression(item.expression);
        // An item of class timestamp that is a lone identifier does not count; any other
        // expression of that class does, and so does an item of class table.
        const bool bare_time =
            kind == item_class::timestamp && item.expression.index() == expression_index::identifier;
        if ((kind == item_class::timestamp || kind == item_class::table) && !bare_time) return true;
    }
    return false;
}

mvl_error_t build_table(query_context& context, query_result& target) {
    statement_environment& environment = context.environment;
    std::vector<table_lookup_record> lookups;
    if (const mvl_error_t status = run_table_lookups(context, context.handle, lookups); is_error(status)) {
        target = make_error_result(environment.join_messages());
        return status;
    }
    const select_outcome outcome = execute_select(environment, context.handle, context);
    if (!outcome.has_value()) {
        target = make_error_result(environment.join_messages());
        return outcome.status();
    }
    query_result result = finalize_query_result(context, outcome.value(), &lookups);
    // Pooling after finalising leaves out the rows OFFSET and LIMIT removed. It reads the source
    // bytes through the cells, so the outcome must still be alive here.
    if (may_hold_unpooled_bytes(outcome.value(), context.pending_expressions)) pool_byte_cells(result);
    target = std::move(result);
    return MVL_SUCCESS;
}

}  // namespace

// A condition that is constantly false counts as reading the rows too; only truth_true lets the
// builders stop early.
bool reads_rows_having(const statement_environment& environment) {
    return environment.having_condition != nullptr &&
           truth_value(*environment.having_condition) != truth_true;
}

std::uint64_t first_rows_count(const statement_environment& environment) {
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    if (environment.limit == 0) return 0;
    // Compared by subtraction because the sum could wrap: OFFSET 2 LIMIT 3 gives 5, while an
    // offset of all - 1 with LIMIT 3 gives all.
    return environment.offset > all - environment.limit ? all : environment.offset + environment.limit;
}

std::uint64_t held_rows_bound(const statement_environment& environment) {
    return reads_rows_having(environment) ? 0 : first_rows_count(environment);
}

query_result finalize_query_result(query_context& context, const evaluated_tables& tables,
                                   const std::vector<table_lookup_record>* lookups) {
    statement_environment& environment = context.environment;
    if (!is_tabular_kind(environment.statement_type)) return make_error_result(environment.join_messages());

    static const std::vector<table_lookup_record> no_lookups;
    const auto sub_selects = [&context](query_result& result) {
        return run_sub_selects(result, context.pending_expressions, context.table_infos,
                               table_values_of(context), context.environment.messages);
    };
    const bool having_reads_rows = reads_rows_having(environment);
    const std::uint64_t first_count = first_rows_count(environment);
    // Withheld from the builders when HAVING reads the rows. With LIMIT 1 over NULL, 2, 5
    // ascending they would keep just the NULL, HAVING v > 1 would drop it, and the 2 would be
    // lost.
    const first_rows_request first_rows{context.order_by_columns, context.order_by_group_sizes, first_count};
    const result_table_inputs inputs{&context.output_names,
                                     &context.pending_expressions,
                                     &context.from.table_aliases,
                                     lookups != nullptr ? lookups : &no_lookups,
                                     sub_selects,
                                     having_reads_rows ? nullptr : &first_rows};
    query_result result =
        merges_rows(context) ? build_rows_merged(inputs, tables) : build_rows_per_table(inputs, tables);

    if (environment.having_condition != nullptr) filter_rows_having(result, *environment.having_condition);
    // first_count counts rows that passed HAVING, so the filter has to run before this. The thrown
    // status is caught in build_result().
    if (const mvl_error_t status = sort_result_rows(result.rows, context.order_by_columns,
                                                    context.order_by_group_sizes, first_count);
        status != MVL_SUCCESS)
        throw status;
    // Clamped before the cast, so an OFFSET of 4294967296 over ten rows erases ten.
    if (environment.offset != 0)
        result.rows.erase_front(
            static_cast<std::size_t>(std::min<std::uint64_t>(environment.offset, result.rows.size())));
    if (environment.limit != 0 && environment.limit < result.rows.size())
        result.rows.resize(static_cast<std::size_t>(environment.limit));

    if (environment.statement_type == show_tables_kind && !result.column_names.empty())
        result.column_names.front() = "$table";
    result.reported_count = environment.extracted_values.load();
    // Joined after the builders ran, since the sub-selects are given the same message list.
    result.message = environment.join_messages();
    result.message.shrink_to_fit();
    result.message_only = false;
    return result;
}

mvl_error_t build_result(query_context& context, query_result& target) {
    statement_environment& environment = context.environment;
    if (!is_tabular_kind(environment.statement_type)) {
        target = make_error_result(environment.join_messages());
        return MVL_SUCCESS;
    }
    mvl_error_t status = MVL_SUCCESS;
    try {
        return build_table(context, target);
    } catch (const api_exception& e) {
        environment.messages.emplace_back(e.what());
        status = e.status();
    } catch (mvl_error_t thrown) {
        status = thrown;
    } catch (const std::bad_alloc&) {
        // This handler has to precede the one for std::exception, from which bad_alloc derives.
        status = MVL_E_NO_MEMORY_LOCAL;
    } catch (const std::exception& e) {
        api::log_line(4, fmt::format("exception caught while building the result: {}", e.what()));
        status = MVL_E_INTERNAL_LOCAL;
    }
    // Joined after the handlers, so the sentence an api_exception added is included. The
    // assignment also replaces whatever the target held.
    target = make_error_result(environment.join_messages());
    return status;
}

}  // namespace mvl::query
