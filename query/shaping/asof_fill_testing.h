// Fixtures of the ASOF fill, alignment and filter tests: time points written as seconds (a
// fraction gives nanoseconds), numeric columns written as one list of doubles in which NaN is the
// null of either storage, and the reads back in the same form.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "query/execution/column_values.h"
#include "query/planner/timestamped_column.h"
#include "runtime/time/time_point.h"

namespace mvl::query::asof_fill_testing {

inline constexpr double none = std::numeric_limits<double>::quiet_NaN();

inline mvl::timespec at(double seconds) {
    const double whole = std::floor(seconds);
    return {static_cast<std::int64_t>(whole),
            static_cast<std::int64_t>(std::llround((seconds - whole) * 1e9))};
}

inline std::vector<mvl::timespec> times_of(const std::vector<double>& seconds) {
    std::vector<mvl::timespec> out;
    for (const double s : seconds) out.push_back(at(s));
    return out;
}

inline double seconds_of(const mvl::timespec& t) {
    return static_cast<double>(t.seconds) + static_cast<double>(t.nanoseconds) / 1e9;
}

// A double (type 0) or int64 (type 2) column; NaN values become the storage's null.
inline std::shared_ptr<timestamped_column> numeric_column(std::int32_t type,
                                                          const std::vector<double>& seconds,
                                                          const std::vector<double>& values) {
    auto column = std::make_shared<timestamped_column>(rows_from_nodes, type);
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        if (column->kind() == storage_kind::int64)
            column->append(at(seconds[i]),
                           std::isnan(values[i]) ? null_int64 : static_cast<std::int64_t>(values[i]));
        else
            column->append(at(seconds[i]), values[i]);
    }
    return column;
}

inline std::vector<double> time_list(const std::vector<mvl::timespec>& times) {
    std::vector<double> out;
    for (const mvl::timespec& t : times) out.push_back(seconds_of(t));
    return out;
}

inline std::vector<double> time_list(const timestamped_column& column) {
    return std::visit([](const auto& r) { return time_list(r.times); }, column.storage());
}

// The values of a numeric column, nulls as NaN.
inline std::vector<double> value_list(const timestamped_column& column) {
    std::vector<double> out;
    if (column.kind() == storage_kind::int64) {
        for (const std::int64_t v : column.rows<int64_rows>().values)
            out.push_back(is_null_value(v) ? none : static_cast<double>(v));
    } else {
        out = column.rows<double_rows>().values;
    }
    return out;
}

// Equal lists, NaN matching NaN.
inline bool same_values(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i])) return false;
        if (!std::isnan(a[i]) && a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace mvl::query::asof_fill_testing
