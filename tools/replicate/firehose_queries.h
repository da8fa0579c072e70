// The texts of the queries that read the firehose and the replication log, and the shape check
// of a firehose result.
//
// - Firehose: "SELECT {columns joined by ','} FROM \"{table}\" IN RANGE ({from}, {to})" and
//   " LIMIT {n}" when limited; times as UTC "YYYY-MM-DDTHH:MM:SS.nnnnnnnnn". Seven columns, or the
//   first six in the format without renames.
// - A firehose name that cannot stand between double quotes stops the run (replicate_error):
//   it would change the query's meaning.
// - A result is accepted only with exactly the asked columns, in order, byte for byte, and with
//   a first row (when there is one) whose `$timestamp`, `message_id` and `table` cells are a
//   timestamp (3), an int64 (2) and a string (5).
// Pure functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/time/time_point.h"

namespace mvl::replicate {

inline constexpr std::array<std::string_view, 7> firehose_columns = {
    "$timestamp", "message_id", "table", "column", "begin", "end", "new_column"};

std::string firehose_query_text(std::size_t column_count, std::string_view firehose_table,
                                const mvl::timespec& from, const mvl::timespec& to,
                                std::optional<std::uint32_t> limit);

// The query of the oldest `n` entries of the replication log.
std::string log_query_text(std::uint32_t n);

// Throws corruption_error for `firehose_table`: "expected {} columns", "expected columns {}",
// "expected column '{}' to have type {} instead of {}". `first_row_types` is empty for a result
// without rows.
void check_firehose_shape(std::span<const std::string> names, std::span<const std::int32_t> first_row_types,
                          std::size_t column_count, std::string_view firehose_table);

}  // namespace mvl::replicate
