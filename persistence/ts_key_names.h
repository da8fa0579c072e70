// RocksDB key names of time-series buckets and of their columns.
//
// - Bucket key: "..ts.{table}.bkt.{bucket}", the bucket number in decimal padded to 18 digits.
// - Column key: "..ts.{table}.col.{column}.bkt.{tail}", where the tail is the bucket key's text
//   from 3 bytes past its last ".bkt." (the last 15 digits of an 18-digit bucket number).
// - Parsers return views into the key they are given; they never allocate. Tables may hold
//   ".bkt." themselves: the table part and the bucket number use the last ".bkt.", the column
//   parser the first ".bkt." after ".col.".
// - Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mvl::persistence {

inline constexpr std::string_view ts_key_prefix = "..ts.";
inline constexpr std::string_view ts_bucket_separator = ".bkt.";
inline constexpr std::string_view ts_column_separator = ".col.";

// The key (the alias of the bucket entry, mvl::kernel::bucket_entry_name) of bucket `bucket`
// of `table`.
std::string make_ts_bucket_key(std::string_view table, std::int64_t bucket);

// The table part of a key (mvl::kernel::table_of_bucket_name): the text between the first 5
// bytes and the last ".bkt."; empty unless the key is longer than 12 bytes and holds ".bkt.".
std::string_view ts_table_part(std::string_view key) noexcept;

// The column key of `column` in the bucket of `bucket_key`; empty when the bucket key has no
// table part or no tail. Throws std::out_of_range when fewer than 3 bytes follow the last
// ".bkt." (such a key was never written by make_ts_bucket_key).
std::string make_ts_column_key(std::string_view bucket_key, std::string_view column);

// (table, column) of a column key; both empty when the key is not one. The column may be empty.
std::pair<std::string_view, std::string_view> parse_ts_column_key(std::string_view key) noexcept;

// The bucket number of a bucket (or column) key: the decimal digits after the last ".bkt.",
// up to the first non-digit; false when there is no digit or the number exceeds int64.
bool parse_ts_bucket_key(std::string_view key, std::int64_t& bucket) noexcept;

}  // namespace mvl::persistence
