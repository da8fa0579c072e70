// Test helpers for expression execution: column-map keys, columns with rows, aggregated columns
// with state rows, and a statement's inputs (environment, column map, table-name map).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/wire/aggregation_type.h"
#include "query/evaluation/expression_execution.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query::testing {

inline column_request_key column_key(std::string table, std::string column,
                                     aggregation_type kind = aggregation_type::none) {
    column_request_key key;
    key.kind = static_cast<std::uint8_t>(kind);
    key.column.table = std::move(table);
    key.column.column = std::move(column);
    return key;
}

// int64 rows (seconds, value), kind word 2 as the nodes' columns have.
inline std::shared_ptr<timestamped_column> int64_column(
    const std::vector<std::pair<std::int64_t, std::int64_t>>& rows) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, 2);
    for (const auto& [seconds, value] : rows) column->append(mvl::timespec{seconds, 0}, value);
    return column;
}

// An aggregated column of one aggregation: state rows (time, state), each finalised into a row.
inline std::shared_ptr<timestamped_column> aggregated_column(
    aggregation_type code, const std::vector<std::pair<mvl::timespec, aggregation_state>>& states) {
    auto column = std::make_shared<timestamped_column>(3);
    column->set_aggregation(code);
    for (const auto& [time, state] : states) column->append_result(state, time, 0);
    return column;
}

inline aggregation_state int64_sum_state(std::int64_t sum, std::uint64_t count = 1) {
    return int64_sum{count, static_cast<double>(sum), sum};
}

// The int64 values of a column, in row order.
inline std::vector<std::int64_t> int64_values(const timestamped_column& column) {
    return column.rows<int64_rows>().values;
}

struct statement_inputs {
    statement_environment environment;
    column_request_table columns;
    table_name_map table_names;

    expression_outcome run(const expression& e, bool merge_tables = false, bool merge_by_timestamp = false) {
        return execute_expression(environment, e, nullptr, columns, table_names, merge_tables,
                                  merge_by_timestamp);
    }
    expression_evaluator evaluator(const evaluated_column* current = nullptr) {
        return expression_evaluator{&environment, nullptr, &columns, &table_names, false, false, current};
    }
};

}  // namespace mvl::query::testing
