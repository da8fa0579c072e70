// What the replication log holds, apart from the cluster calls that read and write it.
//
// - One point per operation: time (index s, 0 ns), value the operation's log text; an index is
//   read back from the low 32 bits of the point's seconds, its nanoseconds ignored.
// - The first pass writes one placeholder per source table (a create-table record with expand
//   set), numbered 0, 1, 2, ...; reading the log expands a placeholder into the table's creation
//   and one points copy per batch of ranges of each column, numbered after the log's largest.
// - Tables left out of every list: the log's own table and the firehose.
// - A batch is written kind by kind in the order 0, 1, 2, 5, 3 (then 4, which batches from the
//   firehose never hold), each kind in vector order.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/memory/buffer.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/timeseries_cache.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

// The log table's shard size: two hours.
inline constexpr std::int64_t replication_log_shard_size_ms = 7'200'000;
inline constexpr std::string_view replication_log_column = "operations";

struct log_point {
    std::uint32_t index = 0;
    shared_buffer text;
};

// The times that hold operations [first, last): (first s, 0 ns) to (last s, 0 ns).
time_range log_range(std::uint32_t first, std::uint32_t last) noexcept;

// The record of one log point (its index from the point's time). Throws corruption_error.
log_record read_log_entry(const mvl::timespec& time, std::string_view text);

// The tables that the log's lists take, in their order.
std::vector<std::string> replicated_tables(std::span<const std::string> tables,
                                           std::string_view firehose_table);

// One placeholder per table, numbered from 0.
std::vector<log_record> placeholder_records(std::span<const std::string> tables,
                                            std::string_view firehose_table);

// One tags operation per table, numbered after `last_logged` (from 0 when the log is empty).
std::vector<log_record> tags_records(std::span<const std::string> tables, std::string_view firehose_table,
                                     std::optional<std::uint32_t> last_logged);

// The points of a batch, in the written order.
std::vector<log_point> log_points(const update_operations& batch);

// The operations of a whole-table copy: its creation, then one copy per batch of each column's
// ranges over the whole time line, in column order; `next_number` gives each its index.
using column_splitter = std::function<std::vector<std::vector<time_range>>(const column_description& column)>;
update_operations table_copy_operations(const std::string& table, std::span<const column_description> columns,
                                        const column_splitter& split,
                                        const std::function<std::uint32_t()>& next_number);

}  // namespace mvl::replicate
