// Test helpers for client-side aggregation: typed columns built from (time, value) rows, and the
// outcome of aggregating one, read back as a single comparable record.
#pragma once

#include <boost/system/error_code.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/api/api_exception.h"
#include "client/api/translate_error.h"
#include "client/wire/aggregation_type.h"
#include "query/evaluation/aggregate_column.h"
#include "query/planner/timestamped_column.h"
#include "runtime/memory/buffer.h"

namespace mvl::query::aggregation_testing {

inline mvl::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {seconds, nanoseconds};
}

// Appends the rows in the order given, without sorting, so a caller that wants time order must
// supply it. Value has to be the element type that the type code stands for, as with double and
// MVL_QUERY_CELL_DOUBLE.
template <class Value>
std::shared_ptr<timestamped_column> typed_column(std::int32_t type,
                                                 const std::vector<std::pair<mvl::timespec, Value>>& rows) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, type);
    // The bound value is const, so Value(value) makes a temporary copy for append and leaves the
    // caller's rows as they were.
    for (const auto& [time, value] : rows) column->append(time, Value(value));
    return column;
}

// Rows at 1 s, 2 s, ... in the order given.
template <class Value>
std::vector<std::pair<mvl::timespec, Value>> in_time_order(const std::vector<Value>& values) {
    std::vector<std::pair<mvl::timespec, Value>> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(at(static_cast<std::int64_t>(i) + 1), values[i]);
    return rows;
}

inline std::shared_ptr<timestamped_column> doubles(const std::vector<double>& values) {
    return typed_column<double>(MVL_QUERY_CELL_DOUBLE, in_time_order(values));
}
inline std::shared_ptr<timestamped_column> int64s(const std::vector<std::int64_t>& values) {
    return typed_column<std::int64_t>(MVL_QUERY_CELL_INT64, in_time_order(values));
}
inline std::shared_ptr<timestamped_column> int64s_at(
    const std::vector<std::pair<mvl::timespec, std::int64_t>>& rows) {
    return typed_column<std::int64_t>(MVL_QUERY_CELL_INT64, rows);
}
inline std::shared_ptr<timestamped_column> doubles_at(
    const std::vector<std::pair<mvl::timespec, double>>& rows) {
    return typed_column<double>(MVL_QUERY_CELL_DOUBLE, rows);
}
inline std::shared_ptr<timestamped_column> time_points(const std::vector<mvl::timespec>& values) {
    return typed_column<mvl::timespec>(MVL_QUERY_CELL_TIMESTAMP, in_time_order(values));
}
// Holds the same element type as int64s; only the type code tells the two columns apart.
inline std::shared_ptr<timestamped_column> counts(const std::vector<std::int64_t>& values) {
    return typed_column<std::int64_t>(MVL_QUERY_CELL_COUNT, in_time_order(values));
}
// Builds its rows here because each string first becomes a shared_buffer; the times still run 1 s,
// 2 s and so on. The size is passed along with the data, so zero bytes inside a string are kept.
inline std::shared_ptr<timestamped_column> strings(const std::vector<std::string>& values) {
    std::vector<std::pair<mvl::timespec, mvl::shared_buffer>> rows;
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.emplace_back(at(static_cast<std::int64_t>(i) + 1),
                          mvl::make_shared_buffer(values[i].data(), values[i].size()));
    return typed_column<mvl::shared_buffer>(MVL_QUERY_CELL_STRING, rows);
}

// What one aggregation gave: a failure status, no row, or one row's time and cell.
struct aggregated {
    mvl_error_t status = MVL_SUCCESS;
    // Also 0 when aggregate_column throws, so status is what tells a failure from an empty result.
    std::size_t rows = 0;
    mvl::timespec time = mvl::timespec::null();
    mvl_query_cell_t cell{};
};

// Runs aggregate_column and records an api_exception as a status, so a test can check success and
// failure through the same record. Other exceptions pass through to the test.
inline aggregated aggregate(const timestamped_column& column, aggregation_type code) {
    aggregated out;
    try {
        const auto result = aggregate_column(column, code);
        out.rows = result->size();
        // With no row or several, time and cell keep their defaults. The test for one row is also
        // what makes front() valid below.
        if (out.rows == 1) {
            out.cell = result->cell_at(0);
            // The storage is a variant over the typed row sets, and the generic visitor relies on
            // each of them having a times member.
            out.time = std::visit([](const auto& r) { return r.times.front(); }, result->storage());
        }
    } catch (const api_exception& e) {
        out.status = e.status();
    }
    return out;
}

// The status a finaliser error reaches the caller as.
inline mvl_error_t finaliser_status(boost::system::errc::errc_t error) {
    // Lets a test name the errc value it expects and get the status through translate_error with
    // the operation origin, instead of repeating the mapping.
    return api::translate_error(boost::system::errc::make_error_code(error), MVL_ORIGIN_OPERATION);
}

}  // namespace mvl::query::aggregation_testing
