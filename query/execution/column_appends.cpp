/*
 * Puts typed values into a column's rows and moves the begins of time ranges back by a duration.
 * append_value switches on the column's storage, not on the value's type, and either converts the
 * value to that storage's form or throws; make_constant_column builds a column and goes through
 * the same path. The append_values_at overloads work the other way round and change the storage to
 * suit the values. extend_intervals_back is independent of the columns and does its own borrowing
 * on the civil date.
 */
#include "query/execution/column_appends.h"

#include "client/api/api_exception.h"
#include "client/api/status.h"
#include "runtime/time/civil_days.h"

namespace mvl::query {

namespace {

// Called before the column's append, so a refused value leaves the rows as they were.
[[noreturn]] void refuse_value() {
    throw api_exception(column_type_mismatch, api::status_message(column_type_mismatch));
}

bool carries_bytes(std::int32_t type) noexcept {
    return type == 1 || type == 4 || type == 5;
}

// Rounds down where C++ division rounds toward zero: -13 / 12 is -1 with remainder -1, so the
// result is -2. The divisor must be positive.
std::int64_t floor_months(std::int64_t a, std::int64_t b) noexcept {
    return a / b - (a % b < 0 ? 1 : 0);
}

}  // namespace

std::int32_t result_type_of_schema_type(std::int32_t schema_type) noexcept {
    if (schema_type >= 0 && schema_type <= 3) return schema_type;
    if (schema_type == 4 || schema_type == 5) return 5;
    return no_column_type;
}

void append_value(timestamped_column& column, const mvl::timespec& time, const typed_value& value) {
    const bool null = value.type == -1;
    switch (column.kind()) {
        case storage_kind::int64:
            // Nothing is converted for int64 storage, so a double is refused here just like bytes
            // or a time.
            if (!null && value.type != 2) refuse_value();
            column.append(time, null ? int64_null : value.integer);
            break;
        case storage_kind::real:
            // Null has type -1 and so takes the same branch as the other types that are not
            // double.
            column.append(time, value.type == 0 ? value.real : null_double);
            break;
        case storage_kind::buffers:
            column.append(time, carries_bytes(value.type)
                                    ? mvl::make_shared_buffer(value.bytes.data(), value.bytes.size())
                                    : mvl::make_shared_buffer());
            break;
        case storage_kind::timestamps:
            if (carries_bytes(value.type)) refuse_value();
            column.append(time, null ? mvl::timespec::null() : value.time);
            break;
    }
}

timestamped_column make_constant_column(std::int32_t kind_word, const mvl::timespec& time,
                                        const typed_value& value) {
    // The mapped type settles the storage that append_value then meets, so the column has to be
    // made from the value's own type.
    timestamped_column column(kind_word, result_type_of_schema_type(value.type));
    append_value(column, time, value);
    return column;
}

void append_values_at(timestamped_column& column, const mvl::timespec& time,
                      std::span<const std::int64_t> values) {
    // Changing the storage drops the rows held in the old one, so it comes before the reserve,
    // which counts the rows that remain.
    if (column.kind() != storage_kind::int64) column.reset_storage(storage_kind::int64);
    column.reserve(column.size() + values.size());
    for (std::int64_t v : values) column.append(time, v);
}

void append_values_at(timestamped_column& column, const mvl::timespec& time,
                      std::span<const std::string> values) {
    if (column.kind() != storage_kind::buffers) column.reset_storage(storage_kind::buffers);
    column.reserve(column.size() + values.size());
    for (const auto& v : values) column.append(time, mvl::make_shared_buffer(v.data(), v.size()));
}

void extend_intervals_back(std::span<mvl::time::interval> intervals, const mvl::time::duration& by) {
    if (by == mvl::time::duration{}) return;
    for (auto& range : intervals) {
        const mvl::date_and_time split = range.begin.to_date();
        const std::int64_t m = static_cast<std::int64_t>(split.date.month) - by.months;
        // Months are shifted to start at 0 for the division. February 2021 less 14 months gives m
        // = -12, floor(-13 / 12) = -2, hence year 2019 and month -12 + 24 = 12, December.
        const std::int64_t borrow = floor_months(m - 1, 12);
        const std::int64_t year = split.date.year - by.years + borrow;
        const std::int64_t month = m - 12 * borrow;
        // days_from_civil carries a day past the month's end into the next month.
        const std::int64_t days =
            mvl::time::days_from_civil(static_cast<int>(year), static_cast<int>(month), split.date.day) -
            static_cast<std::int64_t>(by.days);
        const mvl::civil_date date = mvl::time::civil_from_days(static_cast<std::int32_t>(days));
        // Both differences may be negative here; from_date_and_time borrows from the day and the
        // second, so midnight less one second is 23:59:59 of the day before.
        range.begin = mvl::timespec::from_date_and_time(date, split.seconds_of_day - by.seconds,
                                                        split.nanoseconds - by.nanoseconds);
    }
}

}  // namespace mvl::query
