/*
 * Builds and parses the text keys of time-series buckets and their columns. A bucket key comes
 * from the kernel's naming function, and make_ts_column_key derives a column key from it by
 * reusing its table part and the tail of its number. The parsers report a key of another shape
 * through empty views or false.
 */
#include "persistence/ts_key_names.h"

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>

#include "runtime/names/entry_names.h"

namespace mvl::persistence {

std::string make_ts_bucket_key(std::string_view table, std::int64_t bucket) {
    return std::move(kernel::bucket_entry_name(table, bucket).alias);
}

std::string_view ts_table_part(std::string_view key) noexcept {
    return kernel::table_of_bucket_name(key);
}

std::string make_ts_column_key(std::string_view bucket_key, std::string_view column) {
    const std::string_view table = ts_table_part(bucket_key);
    if (table.empty()) return {};
    const auto separator = bucket_key.rfind(ts_bucket_separator);
    if (separator == std::string_view::npos) return {};
    // The 8 covers the five bytes of ".bkt." and three digits. "..ts.cpu.bkt.000000000000001234"
    // has the tail "000000000001234".
    const std::size_t tail_start = separator + 8;
    // Fewer than three bytes after the separator throw; exactly three leave an empty tail and so
    // an empty result.
    if (tail_start > bucket_key.size())
        throw std::out_of_range(fmt::format("bucket key '{}' ends {} bytes after its last '.bkt.'",
                                            bucket_key,
                                            bucket_key.size() - separator - ts_bucket_separator.size()));
    const std::string_view tail = bucket_key.substr(tail_start);
    if (tail.empty()) return {};
    return fmt::format("..ts.{}.col.{}.bkt.{}", table, column, tail);
}

std::pair<std::string_view, std::string_view> parse_ts_column_key(std::string_view key) noexcept {
    if (key.size() <= 17 || !key.starts_with(ts_key_prefix)) return {};
    // The search starts inside the prefix so that "..ts.col." is seen as an empty table.
    const auto column_separator = key.find(ts_column_separator, ts_key_prefix.size() - 1);
    if (column_separator == std::string_view::npos || column_separator <= ts_key_prefix.size()) return {};
    const std::size_t column_start = column_separator + ts_column_separator.size();
    // "..ts.cpu.col.user.bkt.000000000001234" gives "cpu" and "user".
    const auto bucket_separator = key.find(ts_bucket_separator, column_start);
    if (bucket_separator == std::string_view::npos) return {};
    return {key.substr(ts_key_prefix.size(), column_separator - ts_key_prefix.size()),
            key.substr(column_start, bucket_separator - column_start)};
}

bool parse_ts_bucket_key(std::string_view key, std::int64_t& bucket) noexcept {
    if (!key.starts_with(ts_key_prefix)) return false;
    const auto separator = key.rfind(ts_bucket_separator);
    if (separator == std::string_view::npos) return false;
    const std::string_view digits = key.substr(separator + ts_bucket_separator.size());
    // from_chars would accept a leading minus sign, so this check is what rejects negative
    // numbers.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An overflowing number returns here, before bucket is assigned, so the caller's value is
    // unchanged.
    if (error != std::errc{}) return false;
    bucket = value;
    return true;
}

}  // namespace mvl::persistence
