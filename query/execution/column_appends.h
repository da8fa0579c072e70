// Small appends to result columns, and the widening of a statement's ranges by a look-back.
//
// - typed_value: one value as the schema types it (-1 null, 0 double, 1 blob, 2 int64,
//   3 timestamp, 4 string, 5 symbol); blob, string and symbol values are byte ranges.
// - append_value(): one row onto the column's current storage. Int64 storage takes int64 values
//   and null (INT64_MIN); double storage the double, every other type NaN; byte storage a copy
//   of the bytes (a new empty buffer for null, and for a value that carries no bytes); time
//   storage the time point (null for null). A byte or time value meeting int64 storage, or bytes
//   meeting time storage, is refused with 0xB1000022 and adds nothing: a pointer is no number.
// - make_constant_column(): a one-row column of a value; string and symbol values make a
//   string column (result type 5, byte storage), like every received string or symbol column.
// - append_values_at(): a run of values that all take one time.
// - extend_intervals_back(): every begin moved back by a calendar duration: years and months
//   first on the civil date (the day of the month kept, a short month overflows into the next),
//   then days, then the clock part; ends unchanged.
// Calling thread; the column has one writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "query/planner/timestamped_column.h"
#include "runtime/time/calendar.h"

namespace mvl::query {

struct typed_value {
    std::int32_t type = -1;
    double real = 0;
    std::int64_t integer = 0;
    mvl::timespec time{};
    std::string_view bytes;

    static typed_value null() { return {}; }
    static typed_value of_double(double v) {
        typed_value t;
        t.type = 0;
        t.real = v;
        return t;
    }
    static typed_value of_int64(std::int64_t v) {
        typed_value t;
        t.type = 2;
        t.integer = v;
        return t;
    }
    static typed_value of_time(const mvl::timespec& v) {
        typed_value t;
        t.type = 3;
        t.time = v;
        return t;
    }
    static typed_value of_bytes(std::int32_t type, std::string_view b) {
        typed_value t;
        t.type = type;
        t.bytes = b;
        return t;
    }
};

// The result type a schema column type is received as: 4 and 5 become 5, codes above -1.
std::int32_t result_type_of_schema_type(std::int32_t schema_type) noexcept;

void append_value(timestamped_column& column, const mvl::timespec& time, const typed_value& value);

timestamped_column make_constant_column(std::int32_t kind_word, const mvl::timespec& time,
                                        const typed_value& value);

void append_values_at(timestamped_column& column, const mvl::timespec& time,
                      std::span<const std::int64_t> values);
void append_values_at(timestamped_column& column, const mvl::timespec& time,
                      std::span<const std::string> values);

void extend_intervals_back(std::span<mvl::time::interval> intervals, const mvl::time::duration& by);

}  // namespace mvl::query
