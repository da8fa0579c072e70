// Column index records: a summary of one shard column (row counts, first and last value, minimum
// and maximum, and for numbers the sum), stored as the embedded key "index_" + the column's key
// name (its NUL included) of the version's directory.
//
// Wire (fixed-width fields little-endian):
//   u8 format 2, varint64 row count, varint64 non-null count, then
//   double / int64 : first, last, minimum, maximum as (u64 seconds, u64 nanoseconds, u64 count,
//                    u64 value), then u64 sum (double bits or int64)
//   timestamp      : four elements as (u64 seconds, u64 nanoseconds, u64 count, u64 value seconds,
//                    u64 value nanoseconds), no sum
//   blob           : first, last as (u64 seconds, u64 nanoseconds, u64 count, bool present,
//                    bytes value when present)
// Defaults (no row): null time point, count 0, null value; a double sum is NaN, an int64 sum
// the minimum value. A reader refuses another format ("unsupported type") and an empty record
// ("invalid argument"). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/record_stream.h"
#include "persistence/shard_columns.h"

namespace mvl::kernel {

inline constexpr std::uint8_t index_format = 2;

template <class Value>
struct index_point {
    time_point time = time_point::null();
    std::uint64_t count = 0;
    Value value{};
    friend bool operator==(const index_point&, const index_point&) = default;
};

inline double null_double() noexcept {
    return std::numeric_limits<double>::quiet_NaN();
}
inline constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

template <class Value>
struct numeric_index {
    std::uint64_t rows = 0;
    std::uint64_t non_null = 0;
    index_point<Value> first, last, minimum, maximum;
    Value sum{};
};

using double_index = numeric_index<double>;
using int64_index = numeric_index<std::int64_t>;

struct timestamp_index {
    std::uint64_t rows = 0;
    std::uint64_t non_null = 0;
    index_point<time_point> first, last, minimum, maximum;
};

struct blob_index_point {
    time_point time = time_point::null();
    std::uint64_t count = 0;
    std::optional<std::string> value;
    friend bool operator==(const blob_index_point&, const blob_index_point&) = default;
};

struct blob_index {
    std::uint64_t rows = 0;
    std::uint64_t non_null = 0;
    blob_index_point first, last;
};

double_index default_double_index() noexcept;
int64_index default_int64_index() noexcept;
timestamp_index default_timestamp_index() noexcept;

}  // namespace mvl::kernel

namespace mvl::persistence {

// The longest blob value an index keeps.
inline constexpr std::size_t longest_indexed_blob = 128;

// The embedded key name of the index of the column whose key name is `column_key_name`.
std::string index_key_name(std::string_view column_key_name);

// The time point of a row: base time (ms) plus its offset (ns).
kernel::time_point row_time(std::uint64_t base_time, std::int64_t offset) noexcept;

kernel::double_index summarize(const kernel::double_column& column);
kernel::int64_index summarize(const kernel::int64_column& column);
kernel::timestamp_index summarize(const kernel::timestamp_column& column);
kernel::blob_index summarize(const kernel::blob_column& column);

std::string write_index(const kernel::double_index& index);
std::string write_index(const kernel::int64_index& index);
std::string write_index(const kernel::timestamp_index& index);
std::string write_index(const kernel::blob_index& index);

error_code read_index(std::string_view record, kernel::double_index& index);
error_code read_index(std::string_view record, kernel::int64_index& index);
error_code read_index(std::string_view record, kernel::timestamp_index& index);
error_code read_index(std::string_view record, kernel::blob_index& index);

}  // namespace mvl::persistence
