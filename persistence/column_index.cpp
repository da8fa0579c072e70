/*
 * Condenses a shard column into an index of row counts, first and last value, extremes and, for
 * numbers, a sum, and converts that index to and from its stored record. Summarizing starts from
 * an index of nulls, cuts the column at the first row whose offset is the largest 64-bit value,
 * finds first and last in one pass and leaves the extremes to the range operations. Writers and
 * readers go through the fields in the same sequence, so a layout change has to be made on both
 * sides. The functions share no mutable state.
 */
#include "persistence/column_index.h"

#include <algorithm>
#include <bit>
#include <boost/system/errc.hpp>
#include <cmath>

#include "persistence/range_ops.h"
#include "persistence/record_writer.h"

namespace mvl::kernel {

// A value-initialized point would hold 0, which reads as real data, so each value is set to NaN.
// As NaN differs from itself, two such points do not compare equal.
double_index default_double_index() noexcept {
    double_index index;
    for (auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) p->value = null_double();
    index.sum = null_double();
    return index;
}

// The smallest int64 stands for null, so a column cannot hold that number as data.
int64_index default_int64_index() noexcept {
    int64_index index;
    for (auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) p->value = null_int64;
    index.sum = null_int64;
    return index;
}

timestamp_index default_timestamp_index() noexcept {
    timestamp_index index;
    for (auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) p->value = time_point::null();
    return index;
}

}  // namespace mvl::kernel

namespace mvl::persistence {

namespace {

// These overloads let one template test any column type. Every NaN counts as null, whatever its
// payload bits.
bool is_null(double v) noexcept {
    return std::isnan(v);
}
bool is_null(std::int64_t v) noexcept {
    return v == kernel::null_int64;
}
bool is_null(const kernel::time_point& v) noexcept {
    return v.is_null();
}
// An empty blob and an absent one are the same thing to the index.
bool is_null(std::string_view v) noexcept {
    return v.empty();
}

// Rows from the first up to, not including, the first whose offset is the largest 64-bit value.
std::size_t examined_rows(const kernel::shard_column& column, std::size_t values) {
    // The binary search needs offsets in ascending order. Offsets {10, 20, max, max} with four
    // values give 2. The result exceeds neither array's length, so rows below it can index both.
    const auto& offsets = column.offsets;
    const auto end =
        std::lower_bound(offsets.begin(), offsets.end(), std::numeric_limits<std::int64_t>::max());
    return std::min(values, static_cast<std::size_t>(end - offsets.begin()));
}

// Expects non_null to be 0 on entry. Values {NaN, 5, 7} give non_null 2, first 5 and last 7, each
// with count 1 because the point stands for a single row.
template <class Column, class Index, class Get>
void fill_first_last(const Column& column, std::size_t rows, Index& index, Get get) {
    for (std::size_t i = 0; i < rows; ++i) {
        if (is_null(get(i))) continue;
        const decltype(index.first) point{row_time(column.base_time, column.offsets[i]), 1, get(i)};
        // The counter equals 1 just once, at the earliest non-null row; last is overwritten until
        // the rows run out.
        if (++index.non_null == 1) index.first = point;
        index.last = point;
    }
}

template <class Value>
const kernel::range_ops<Value>& ops_of() {
    // The two tables have different types, so the choice must be made at compile time, where the
    // other return is discarded.
    if constexpr (std::is_same_v<Value, double>)
        return kernel::double_range_ops;
    else
        return kernel::int64_range_ops;
}

template <class Value, class ColumnT>
kernel::numeric_index<Value> summarize_numeric(const ColumnT& column, kernel::numeric_index<Value> index) {
    // Counts every value, including rows past the cut. With offsets {10, 20, max} and values {4,
    // 5, 7}, rows is 3, but minimum 4, maximum 5 and sum 9 come from the first two.
    index.rows = column.values.size();
    const std::size_t rows = examined_rows(column, column.values.size());
    fill_first_last(column, rows, index, [&](std::size_t i) { return column.values[i]; });
    // Leaves the nulls in place, and ensures that the searches below get a non-empty range whose
    // results can be dereferenced.
    if (index.non_null == 0) return index;
    const Value* first = column.values.data();
    const auto [low, high] =
        ops_of<Value>().template call<kernel::range_op::minimum_and_maximum>(first, first + rows);
    // The distance from the first value is the row number, which finds the matching offset. The
    // count is the number of examined rows, nulls included, unlike the 1 of first and last.
    index.minimum = {row_time(column.base_time, column.offsets[low - first]), rows, *low};
    index.maximum = {row_time(column.base_time, column.offsets[high - first]), rows, *high};
    index.sum = ops_of<Value>().template call<kernel::range_op::sum>(first, first + rows);
    return index;
}

// The casts keep the bits of negative parts: -1 is stored as the largest unsigned value and
// read_time turns it back into -1.
void put_time(std::string& out, const kernel::time_point& t) {
    put_u64(out, static_cast<std::uint64_t>(t.seconds));
    put_u64(out, static_cast<std::uint64_t>(t.nanoseconds));
}

// Copies the bit pattern instead of converting the number, so NaN and negative zero survive the
// round trip.
std::uint64_t value_bits(double v) {
    return std::bit_cast<std::uint64_t>(v);
}
std::uint64_t value_bits(std::int64_t v) {
    return static_cast<std::uint64_t>(v);
}

// The format byte comes first so that a reader can refuse a record before interpreting anything
// else.
std::string index_head(std::uint64_t rows, std::uint64_t non_null) {
    std::string out;
    put_u8(out, kernel::index_format);
    put_varint(out, rows);
    put_varint(out, non_null);
    return out;
}

// Each point takes 32 bytes (16 for the time, 8 for the count, 8 for the value), so 136 bytes
// follow the head, sum included.
template <class Value>
std::string write_numeric(const kernel::numeric_index<Value>& index) {
    std::string out = index_head(index.rows, index.non_null);
    for (const auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) {
        put_time(out, p->time);
        put_u64(out, p->count);
        put_u64(out, value_bits(p->value));
    }
    put_u64(out, value_bits(index.sum));
    return out;
}

error_code read_time(record_stream& in, kernel::time_point& t) {
    std::uint64_t s = 0, n = 0;
    if (auto ec = read_u64(in, s)) return ec;
    if (auto ec = read_u64(in, n)) return ec;
    // Assigned after both reads, so a short record leaves the time unchanged.
    t = {static_cast<std::int64_t>(s), static_cast<std::int64_t>(n)};
    return {};
}

void from_bits(std::uint64_t bits, double& v) {
    v = std::bit_cast<double>(bits);
}
void from_bits(std::uint64_t bits, std::int64_t& v) {
    v = static_cast<std::int64_t>(bits);
}

error_code read_head(record_stream& in, std::uint64_t& rows, std::uint64_t& non_null) {
    std::uint8_t format = 0;
    if (auto ec = read_u8(in, format)) return ec;
    if (format != kernel::index_format) return unsupported_type();
    if (auto ec = read_varint64(in, rows)) return ec;
    return read_varint64(in, non_null);
}

// Fields are filled as they are read. After an error the index may be partly overwritten and must
// not be used.
template <class Value>
error_code read_numeric(std::string_view record, kernel::numeric_index<Value>& index) {
    if (record.empty()) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    record_stream in(record);
    if (auto ec = read_head(in, index.rows, index.non_null)) return ec;
    for (auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) {
        std::uint64_t bits = 0;
        if (auto ec = read_time(in, p->time)) return ec;
        if (auto ec = read_u64(in, p->count)) return ec;
        if (auto ec = read_u64(in, bits)) return ec;
        from_bits(bits, p->value);
    }
    std::uint64_t bits = 0;
    if (auto ec = read_u64(in, bits)) return ec;
    from_bits(bits, index.sum);
    return {};
}

}  // namespace

std::string index_key_name(std::string_view column_key_name) {
    // The view is copied by length, so the NUL that ends the column's key name is kept.
    return "index_" + std::string(column_key_name);
}

kernel::time_point row_time(std::uint64_t base_time, std::int64_t offset) noexcept {
    // Wrapping addition: a stored base time or offset can be anything, and corrupt ones must not
    // overflow a signed sum.
    const auto m = static_cast<std::int64_t>(base_time + static_cast<std::uint64_t>(offset / 1000000));
    // Base 1500 ms and offset 2500000 ns give m = 1502, hence 1 second and 502000000 + 500000
    // nanoseconds. The nanosecond part stays below one second in magnitude, so no carry is needed.
    return {m / 1000, (m % 1000) * 1000000 + offset % 1000000};
}

// The default index passed in fixes the template's value type and supplies the nulls that remain
// when no row has a value.
kernel::double_index summarize(const kernel::double_column& column) {
    return summarize_numeric(column, kernel::default_double_index());
}

kernel::int64_index summarize(const kernel::int64_column& column) {
    return summarize_numeric(column, kernel::default_int64_index());
}

kernel::timestamp_index summarize(const kernel::timestamp_column& column) {
    kernel::timestamp_index index = kernel::default_timestamp_index();
    index.rows = column.values.size();
    const std::size_t rows = examined_rows(column, column.values.size());
    fill_first_last(column, rows, index, [&](std::size_t i) { return column.values[i]; });
    if (index.non_null == 0) return index;
    // Separate minimum and maximum searches: both keep the earliest of equal values.
    const kernel::time_point* begin = column.values.data();
    // Pointers are turned into row numbers because the row is needed twice, for its offset and for
    // its value.
    const std::size_t low = static_cast<std::size_t>(
        kernel::timestamp_range_ops.call<kernel::range_op::minimum>(begin, begin + rows) - begin);
    const std::size_t high = static_cast<std::size_t>(
        kernel::timestamp_range_ops.call<kernel::range_op::maximum>(begin, begin + rows) - begin);
    index.minimum = {row_time(column.base_time, column.offsets[low]), rows, column.values[low]};
    index.maximum = {row_time(column.base_time, column.offsets[high]), rows, column.values[high]};
    return index;
}

kernel::blob_index summarize(const kernel::blob_column& column) {
    kernel::blob_index index;
    index.rows = column.values.size();
    const std::size_t rows = examined_rows(column, column.values.size());
    // The row count marks "none found", as it can never be a valid row here.
    std::size_t first = rows, last = rows;
    for (std::size_t i = 0; i < rows; ++i) {
        if (is_null(column.value(i))) continue;
        ++index.non_null;
        if (first == rows) first = i;
        last = i;
    }
    const auto point = [&](std::size_t i) {
        kernel::blob_index_point p;
        const std::string_view value = column.value(i);
        // A value of 128 bytes is kept. One of 129 gives time zero, count 0 and no value, although
        // its row is still counted in non_null.
        if (value.size() > longest_indexed_blob) {
            p.time = {0, 0};  // too long to keep: the element stays all zero
            return p;
        }
        p.time = row_time(column.base_time, column.offsets[i]);
        p.count = 1;
        p.value = std::string(value);
        return p;
    };
    // Must come before the points are built: without a non-null row, first and last still equal
    // rows and would index past the examined range.
    if (index.non_null == 0) return index;
    index.first = point(first);
    index.last = point(last);
    return index;
}

std::string write_index(const kernel::double_index& index) {
    return write_numeric(index);
}
std::string write_index(const kernel::int64_index& index) {
    return write_numeric(index);
}

// The value is itself a time, so a point takes 40 bytes, and the record ends after the fourth
// point.
std::string write_index(const kernel::timestamp_index& index) {
    std::string out = index_head(index.rows, index.non_null);
    for (const auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) {
        put_time(out, p->time);
        put_u64(out, p->count);
        put_time(out, p->value);
    }
    return out;
}

std::string write_index(const kernel::blob_index& index) {
    std::string out = index_head(index.rows, index.non_null);
    for (const auto* p : {&index.first, &index.last}) {
        put_time(out, p->time);
        put_u64(out, p->count);
        // The flag tells the reader whether bytes follow, which separates an omitted value from a
        // stored one.
        put_bool(out, p->value.has_value());
        if (p->value) put_bytes(out, *p->value);
    }
    return out;
}

error_code read_index(std::string_view record, kernel::double_index& index) {
    return read_numeric(record, index);
}
error_code read_index(std::string_view record, kernel::int64_index& index) {
    return read_numeric(record, index);
}

error_code read_index(std::string_view record, kernel::timestamp_index& index) {
    if (record.empty()) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    record_stream in(record);
    if (auto ec = read_head(in, index.rows, index.non_null)) return ec;
    for (auto* p : {&index.first, &index.last, &index.minimum, &index.maximum}) {
        if (auto ec = read_time(in, p->time)) return ec;
        if (auto ec = read_u64(in, p->count)) return ec;
        if (auto ec = read_time(in, p->value)) return ec;
    }
    return {};
}

error_code read_index(std::string_view record, kernel::blob_index& index) {
    if (record.empty()) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    record_stream in(record);
    if (auto ec = read_head(in, index.rows, index.non_null)) return ec;
    for (auto* p : {&index.first, &index.last}) {
        if (auto ec = read_time(in, p->time)) return ec;
        if (auto ec = read_u64(in, p->count)) return ec;
        bool present = false;
        if (auto ec = read_bool(in, present)) return ec;
        // Clears what a reused index object may still hold, so an absent value does not show an
        // older one.
        p->value.reset();
        if (present) {
            // Read into a local first, so a failed read leaves the point without a value instead
            // of with a partial one.
            std::string value;
            if (auto ec = read_bytes(in, value)) return ec;
            p->value = std::move(value);
        }
    }
    return {};
}

}  // namespace mvl::persistence
