// The stand-in's firehose: when the nodes' configuration names a persisted firehose, the changes
// below are published as rows of that time-series table, which programs read back with SELECT as
// from a node (ambrelo follows a source cluster this way). Column additions and removals, UPDATE,
// DELETE and range erasures are not published.
//
// Columns: message_id INT64, table STRING, column STRING, begin TIMESTAMP, end TIMESTAMP,
// new_column STRING, in shards of the configured size. A change's row takes the time it was
// made, later than the row before it. Message ids:
//   0  a table created
//   2  rows of a column written: begin and end the first and last row times (end included)
//   5  a table removed
//   6  a column renamed: column the old name, new_column the new one
// Rows are kept at the node owning their bucket, as a push would put them. Changes to the
// firehose itself are not published.
// Threads: any; one mutex orders the rows (taken before a node's shard store lock, never under
// it).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/time/time_point.h"
#include "tests/cluster/table_catalogue.h"

namespace mvl::testing {

class cluster;
struct shard_write;

struct firehose_change {
    std::int64_t message_id = 0;
    std::string table;
    std::string column;
    mvl::timespec begin;
    mvl::timespec end;
    std::string new_column;
};

namespace firehose_messages {
inline constexpr std::int64_t table_created = 0;
inline constexpr std::int64_t points_written = 2;
inline constexpr std::int64_t table_removed = 5;
inline constexpr std::int64_t column_renamed = 6;
}  // namespace firehose_messages

// The firehose table's description.
stored_table firehose_table(std::int64_t shard_size_ms);

// One change per column of a kept write (message 2); none for a write without rows.
std::vector<firehose_change> written_points(const shard_write& w);

class firehose_log {
public:
    firehose_log(cluster& ring, std::string table, std::int64_t shard_size_ms);
    const std::string& table() const noexcept { return table_; }
    // Creates the firehose table on the node owning its name.
    void create();
    void publish(const std::vector<firehose_change>& changes);

private:
    cluster& ring_;
    const std::string table_;
    const std::int64_t shard_size_ms_;
    std::mutex mutex_;
    std::int64_t last_ns_ = 0;
};

}  // namespace mvl::testing
