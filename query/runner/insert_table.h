// INSERT INTO table ($timestamp, column, ...) VALUES (time, value, ...), ...
//
// - prepare_insert_requests(): the position of "$timestamp" among the other columns (the last
//   one named wins), then per other column its type and (table, column, row count). A table the
//   table information lacks is 0xB1000008; a column the table lacks records "Could not find
//   column '{}'." and is 0xB1000039.
// - check_insert_columns(): no rows runs nothing (0); no column but "$timestamp" records "At least
//   one column must be specified (apart from $timestamp)." (0xC2000042); type and column counts
//   that differ record "Number of column types ({}) differ from number of column descriptions
//   ({})." (0xC2000018); an integer written beyond int64 for a column other than a DOUBLE one
//   records wide_integer_message() (0xC2000042); a symbol longer than its symbol table takes
//   records symbol_length_refusal() (0xC2000018).
// - execute_insert(): binds the columns on a batch table, appends every row and pushes it; the
//   first status with severity bits ends the statement and nothing is pushed. A status without
//   severity bits skips the rest of its row only.
// - insert_timestamp_value(): a time point as it is; an integer from 1000 to 9999 is 1 January of
//   that year at midnight; anything else 0xB1000022.
// - insert_value(): by column type: DOUBLE takes doubles and integers, INT64 integers, TIMESTAMP
//   what insert_timestamp_value() takes, BLOB, STRING and SYMBOL texts; NULL stores the type's
//   null; any other value 0xB1000022; a type outside 0 to 5 0xE3000002.
// A column list without "$timestamp" records "Missing column '$timestamp': every row needs its
// time." (0xC2000042). A row lacking a value where the column list puts one is refused with
// 0xC2000018 before its row starts.
// Calling thread only.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_table.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_insert_table.h"
#include "query/tree/point_value.h"

namespace mvl::query {

struct insert_column {
    std::string table;
    std::string column;
    std::size_t row_count = 0;
};

struct insert_request_set {
    std::uint32_t timestamp_position = 0;
    std::vector<std::uint8_t> types;
    std::vector<insert_column> columns;
    const std::vector<std::vector<point_value>>* rows = nullptr;
    const std::vector<ast::wide_integer>* wide_integers = nullptr;
    std::vector<std::string> symbol_tables;  // per column of `types`: empty but for SYMBOL columns
};

mvl_error_t prepare_insert_requests(const ast::parsed_insert_table& statement, query_context& context,
                                    insert_request_set& set);
mvl_error_t check_insert_columns(const insert_request_set& set, statement_environment& environment);

struct timestamp_or_status {
    mvl::timespec time{};
    mvl_error_t status = MVL_SUCCESS;
};
timestamp_or_status insert_timestamp_value(const point_value& value);
mvl_error_t insert_value(client::batch_table& batch, const point_value& value, std::uint8_t column_type,
                         std::size_t column);
// A value that a column refuses adds "Invalid value for column '{}' in row {}." (rows from 1;
// the time is the column "$timestamp") to `messages`.
mvl_error_t insert_rows(client::batch_table& batch, const insert_request_set& set,
                        std::vector<std::string>& messages);
mvl_error_t execute_insert(api::handle& h, const insert_request_set& set, std::vector<std::string>& messages);

mvl_error_t run_insert_table(query_context& context, const ast::parsed_insert_table& statement);

}  // namespace mvl::query
