/*
 * Runs an INSERT in stages: column names are resolved against the table information, the whole
 * request is checked, and then the rows go into one batch table that is pushed once.
 * insert_request_set carries the state between the stages and points at the statement's rows
 * instead of copying them, so the statement must outlive it. Its per-column lists leave out the
 * time column while the rows still contain it, so code that pairs a column with a row value has to
 * shift past timestamp_position.
 */
#include "query/runner/insert_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_messages.h"
#include "query/runner/statement_pipeline.h"
#include "query/runner/symbol_length.h"
#include "query/tree/parsed_statement.h"
#include "runtime/time/civil_days.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t insert_type = 2;
constexpr std::string_view timestamp_column = "$timestamp";

// Gives null when the value holds another alternative. Nothing is converted, so an integer is not
// found when a double is asked for.
template <class T>
const T* value_as(const point_value& v) {
    return std::get_if<T>(&v);
}

bool is_null(const point_value& v) {
    return std::holds_alternative<std::monostate>(v);
}

mvl_error_t set_text(client::batch_table& batch, const point_value& value, std::size_t column) {
    // NULL goes out as a null pointer with length 0, while an empty text passes a non-null pointer
    // with length 0. This test must come first, since a NULL holds no string and would be refused
    // below.
    if (is_null(value)) return batch.set_bytes(column, nullptr, 0);
    const std::string* text = value_as<std::string>(value);
    if (text == nullptr) return MVL_E_INCOMPATIBLE_TYPE;
    return batch.set_bytes(column, text->data(), text->size());
}

// Looks through the rows column by column and stops at the first symbol that is too long, so at
// most one message is added. It runs before a batch exists, so a refusal here leaves nothing half
// written.
mvl_error_t check_symbol_lengths(const insert_request_set& set, message_list& messages) {
    const std::size_t k = set.timestamp_position;
    for (std::size_t i = 0; i < set.symbol_tables.size(); ++i) {
        // An empty table name marks a column that is not a SYMBOL one, and its rows need no scan.
        if (set.symbol_tables[i].empty()) continue;
        // Turns a column index into a row index by stepping over the time. With the time at k = 1,
        // column 0 reads value 0 and column 1 reads value 2.
        const std::size_t position = i < k ? i : i + 1;
        for (std::size_t r = 0; r < set.rows->size(); ++r) {
            const auto& row = (*set.rows)[r];
            const std::string* symbol =
                position < row.size() ? value_as<std::string>(row[position]) : nullptr;
            // Short rows, NULLs and values that are not texts are passed over here; insert_rows()
            // and insert_value() decide about them later.
            if (symbol == nullptr) continue;
            if (auto refusal = symbol_length_refusal(
                    *symbol, set.symbol_tables[i],
                    fmt::format("column '{}' in row {}", set.columns[i].column, r + 1))) {
                messages.push_back(std::move(*refusal));
                return MVL_E_INVALID_ARGUMENT;
            }
        }
    }
    return MVL_SUCCESS;
}

}  // namespace

// types, symbol_tables and columns gain one element each per column other than the time, so one
// index describes the same column in all three. The row pointers are set last: a failed call
// leaves the columns gathered so far but does not set the rows.
mvl_error_t prepare_insert_requests(const ast::parsed_insert_table& statement, query_context& context,
                                    insert_request_set& set) {
    set.types.reserve(statement.columns.size());
    set.columns.reserve(statement.columns.size());
    const table_info* info = find_table_info(context.table_infos, statement.table);
    if (info == nullptr) return MVL_E_ALIAS_NOT_FOUND;
    // A separate flag is needed because position 0 is a valid place for the time and cannot also
    // mean that it is missing.
    bool timed = false;
    for (const std::string& name : statement.columns) {
        if (name == timestamp_column) {
            // The number of other columns seen so far is the index of the time in a row: for (a,
            // $timestamp, b) it is 1.
            set.timestamp_position = static_cast<std::uint32_t>(set.columns.size());
            timed = true;
            continue;
        }
        const column_info* found = find_column_info(*info, name);
        if (found == nullptr) {
            context.messages.push_back(fmt::format("Could not find column '{}'.", name));
            return MVL_E_COLUMN_NOT_FOUND;
        }
        set.types.push_back(static_cast<std::uint8_t>(found->type));
        set.symbol_tables.push_back(found->symbol_table.value_or(std::string()));
        set.columns.push_back({statement.table, name, statement.rows.size()});
    }
    // Without it the first value of every row would silently become the row's time.
    if (!timed) {
        context.messages.push_back(
            fmt::format("Missing column '{}': every row needs its time.", timestamp_column));
        return MVL_E_INVALID_QUERY;
    }
    set.rows = &statement.rows;
    set.wide_integers = &statement.wide_integers;
    return MVL_SUCCESS;
}

mvl_error_t check_insert_columns(const insert_request_set& set, statement_environment& environment) {
    // Tested before the columns, so a request without rows succeeds even if it names no column.
    if (set.rows == nullptr || set.rows->empty()) return MVL_SUCCESS;
    if (set.columns.empty()) {
        environment.messages.push_back(
            fmt::format("At least one column must be specified (apart from {}).", timestamp_column));
        return MVL_E_INVALID_QUERY;
    }
    // The loop below checks its index against columns and then reads types, so the two sizes must
    // agree before it starts.
    if (set.types.size() != set.columns.size()) {
        environment.messages.push_back(
            fmt::format("Number of column types ({}) differ from number of column descriptions ({}).",
                        set.types.size(), set.columns.size()));
        return MVL_E_INVALID_ARGUMENT;
    }
    if (set.wide_integers == nullptr) return check_symbol_lengths(set, environment.messages);
    // Only a DOUBLE column holds an integer beyond int64 (as its nearest double).
    const std::size_t k = set.timestamp_position;
    for (const ast::wide_integer& w : *set.wide_integers) {
        std::string_view column = timestamp_column;
        // Maps a row position back to a column index, the reverse of the shift used when reading
        // rows. With k = 1, position 0 is column 0 and position 2 is column 1. An integer at k
        // itself belongs to the time, which cannot hold it either, and is reported under that
        // name.
        if (w.position != k) {
            const std::size_t i = w.position < k ? w.position : w.position - 1;
            if (i >= set.columns.size() || set.types[i] == 0) continue;  // 0: DOUBLE, it fits
            column = set.columns[i].column;
        }
        environment.messages.push_back(
            wide_integer_message(w.text, fmt::format("column '{}' in row {}", column, w.row + 1)));
        return MVL_E_INVALID_QUERY;
    }
    return check_symbol_lengths(set, environment.messages);
}

timestamp_or_status insert_timestamp_value(const point_value& value) {
    if (const auto* t = value_as<mvl::timespec>(value)) return {*t, MVL_SUCCESS};
    // The bounds on the year also guarantee that the cast to int below loses nothing.
    if (const auto* year = value_as<std::int64_t>(value); year != nullptr && *year >= 1000 && *year <= 9999) {
        // For 2021 this gives 18628 days, and 18628 * 86400 is 1609459200 seconds; 1970 gives 0.
        const std::int64_t days = time::days_from_civil(static_cast<int>(*year), 1, 1);
        return {{days * 86'400, 0}, MVL_SUCCESS};
    }
    return {{}, MVL_E_INCOMPATIBLE_TYPE};
}

// Each type tests for NULL before anything else, because a NULL matches none of the typed lookups
// and would end as an incompatible type.
mvl_error_t insert_value(client::batch_table& batch, const point_value& value, std::uint8_t column_type,
                         std::size_t column) {
    switch (column_type) {
        case 0:
            if (is_null(value)) return batch.set_double(column, std::numeric_limits<double>::quiet_NaN());
            if (const auto* d = value_as<double>(value)) return batch.set_double(column, *d);
            // The conversion rounds to the nearest double: 9007199254740993 (2^53 + 1) is stored
            // as 9007199254740992.
            if (const auto* i = value_as<std::int64_t>(value))
                return batch.set_double(column, static_cast<double>(*i));
            return MVL_E_INCOMPATIBLE_TYPE;
        case 2:
            if (is_null(value)) return batch.set_int64(column, std::numeric_limits<std::int64_t>::min());
            // Doubles are refused even when they are whole, so 1.0 does not fit an INT64 column.
            if (const auto* i = value_as<std::int64_t>(value)) return batch.set_int64(column, *i);
            return MVL_E_INCOMPATIBLE_TYPE;
        case 3: {
            // Handled here because insert_timestamp_value() refuses NULL, as it must for the time
            // of a row.
            if (is_null(value)) return batch.set_timestamp(column, mvl::timespec::null());
            const timestamp_or_status t = insert_timestamp_value(value);
            return t.status != MVL_SUCCESS ? t.status : batch.set_timestamp(column, t.time);
        }
        case 1:
        case 4:
        case 5:
            return set_text(batch, value, column);
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

// Appends the rows in order and returns at the first error. Rows before it are already in the
// batch by then, so the caller must not push after a failure.
mvl_error_t insert_rows(client::batch_table& batch, const insert_request_set& set,
                        std::vector<std::string>& messages) {
    const std::size_t k = set.timestamp_position;
    // One value per column plus the time.
    const std::size_t width = set.types.size() + 1;
    // Hands the status back unchanged, so a caller can record the message and return in one step.
    const auto refuse = [&](mvl_error_t status, std::size_t row, std::string_view column) {
        if (is_error(status))
            messages.push_back(fmt::format("Invalid value for column '{}' in row {}.", column, row + 1));
        return status;
    };
    for (std::size_t r = 0; r < set.rows->size(); ++r) {
        const auto& row = (*set.rows)[r];
        // Makes the reads below stay inside the row: k is at most the number of columns, and the
        // highest shifted index equals that number, which is width - 1.
        if (row.size() < width) return MVL_E_INVALID_ARGUMENT;
        const timestamp_or_status t = insert_timestamp_value(row[k]);
        if (t.status != MVL_SUCCESS) {
            if (is_error(t.status)) return refuse(t.status, r, timestamp_column);
            continue;
        }
        // The row has to be started before its values are set, since the setters take a column but
        // no row.
        mvl_error_t status = batch.start_row(t.time);
        std::size_t i = 0;
        // The increment also runs after a failing value, so i ends one past the column that
        // failed. A failure in column 0 leaves i = 1 and names columns[0]; i = 0 means start_row()
        // itself failed and there is no column to name.
        for (; i < set.types.size() && status == MVL_SUCCESS; ++i)
            status = insert_value(batch, row[i < k ? i : i + 1], set.types[i], i);
        if (is_error(status)) return i > 0 ? refuse(status, r, set.columns[i - 1].column) : status;
    }
    return MVL_SUCCESS;
}

// The batch lives only in this call, so an early return drops the rows gathered in it.
mvl_error_t execute_insert(api::handle& h, const insert_request_set& set,
                           std::vector<std::string>& messages) {
    client::batch_table batch(h);
    std::vector<client::batch_column_spec> specs;
    specs.reserve(set.columns.size());
    // The specs borrow their name pointers from the set, which stays unchanged and outlives the
    // batch.
    for (const insert_column& c : set.columns) specs.push_back({c.table.c_str(), c.column.c_str(), 0});
    mvl_error_t status = batch.init(specs);
    if (!is_error(status)) status = insert_rows(batch, set, messages);
    if (is_error(status)) return status;
    // The statement's result is the only place a caller of mvl_query reads what may be stored.
    std::string partial;
    status = batch.push(&partial);
    // Recorded whatever the status of the push, so the text reaches the caller on failure as well
    // as on success.
    if (!partial.empty()) messages.push_back(std::move(partial));
    return status;
}

// Hands the pipeline two callables: one runs the prerequisite chain for the table and its columns,
// the other prepares, checks and executes the request. Both capture by reference and so are valid
// only while this call is running.
mvl_error_t run_insert_table(query_context& context, const ast::parsed_insert_table& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        // The time column is passed along with the others; it is not filtered out here.
        for (const std::string& c : statement.columns) perform.inputs.column_names.push_back(c);
        perform.inputs.table = statement.table;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::insert_table), perform);
    };
    const auto step = [&] {
        return execution_step<insert_request_set>(
            context, insert_type,
            [&](insert_request_set& set) { return prepare_insert_requests(statement, context, set); },
            [&](const insert_request_set& set, statement_environment& environment) {
                const mvl_error_t status = check_insert_columns(set, environment);
                // Returns before the handle is dereferenced when a check failed or there is
                // nothing to insert.
                if (is_error(status) || set.rows == nullptr || set.rows->empty()) return status;
                return execute_insert(*context.handle, set, environment.messages);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
