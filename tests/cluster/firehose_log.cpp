/*
 * Turns table changes into one-row shard writes of a log table spread over the ring.
 * written_points derives such changes from a shard write; publish stamps each with a time, picks
 * the bucket of that time and stores the row on the node owning the bucket's id. A mutex keeps the
 * stamps strictly increasing across calls.
 */
#include "tests/cluster/firehose_log.h"

#include <algorithm>
#include <chrono>

#include "runtime/names/entry_names.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/shard_store.h"
#include "tests/cluster/standin_tables.h"

namespace mvl::testing {

namespace {

constexpr std::uint8_t int64_type = 2, timestamp_type = 3, string_type = 4;
// Value kinds of a table-shard block.
constexpr std::uint8_t int64_kind = 0, bytes_kind = 2, timestamp_kind = 3;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

shard_column column_of(std::int64_t index, const char* name, std::uint8_t kind, shard_values values) {
    shard_column c;
    c.index = index;
    c.name = name;
    c.kind = kind;
    c.values = std::move(values);
    return c;
}

}  // namespace

stored_table firehose_table(std::int64_t shard_size_ms) {
    stored_table t;
    t.shard_size_ms = shard_size_ms;
    t.columns = {{"message_id", int64_type, ""}, {"table", string_type, ""},
                 {"column", string_type, ""},    {"begin", timestamp_type, ""},
                 {"end", timestamp_type, ""},    {"new_column", string_type, ""}};
    return t;
}

std::vector<firehose_change> written_points(const shard_write& w) {
    std::vector<firehose_change> out;
    // Cuts one trailing zero byte; the empty test comes first because back() needs a character.
    const std::string table =
        w.table.empty() || w.table.back() != '\0' ? w.table : w.table.substr(0, w.table.size() - 1);
    for (const shard_column& c : w.columns) {
        // A column without offsets of its own uses those of the write; with neither it yields no
        // change.
        const std::vector<std::int64_t>& offsets = c.offsets.empty() ? w.offsets : c.offsets;
        if (offsets.empty()) continue;
        // The offsets need not be sorted, and end is the time of the last point itself, not one
        // past it.
        const auto [low, high] = std::minmax_element(offsets.begin(), offsets.end());
        out.push_back({firehose_messages::points_written, table, c.name,
                       stored_row_time(w.shard_start_ms, *low), stored_row_time(w.shard_start_ms, *high),
                       ""});
    }
    return out;
}

firehose_log::firehose_log(cluster& ring, std::string table, std::int64_t shard_size_ms)
    : ring_(ring), table_(std::move(table)), shard_size_ms_(shard_size_ms) {}

void firehose_log::create() {
    seed_table(ring_, table_, firehose_table(shard_size_ms_));
}

void firehose_log::publish(const std::vector<firehose_change>& changes) {
    std::lock_guard lock(mutex_);
    for (const firehose_change& change : changes) {
        // The log holds no rows about its own table.
        if (change.table == table_) continue;
        // Each change its own instant, so that a window of the firehose never splits one.
        last_ns_ = std::max(now_ns(), last_ns_ + 1);
        const std::int64_t shard_ns = shard_size_ms_ * 1'000'000;
        // Rounds down to the shard's start, so the shard size must not be zero. With 1000 ms
        // shards, 2,345,000,000 ns starts at 2000 ms and leaves an offset of 345,000,000 ns.
        const std::int64_t start_ms = (last_ns_ - last_ns_ % shard_ns) / 1'000'000;
        shard_write w;
        w.message_id = 144;
        w.table = table_;
        w.bucket = kernel::bucket_entry_name(table_, start_ms).alias;
        w.shard_size_ms = shard_size_ms_;
        w.shard_start_ms = start_ms;
        w.offsets = {last_ns_ - start_ms * 1'000'000};
        w.columns = {
            column_of(0, "message_id", int64_kind, std::vector<std::int64_t>{change.message_id}),
            column_of(1, "table", bytes_kind, std::vector<std::string>{change.table}),
            column_of(2, "column", bytes_kind, std::vector<std::string>{change.column}),
            column_of(3, "begin", timestamp_kind, std::vector<mvl::timespec>{change.begin}),
            column_of(4, "end", timestamp_kind, std::vector<mvl::timespec>{change.end}),
            column_of(5, "new_column", bytes_kind, std::vector<std::string>{change.new_column}),
        };
        // The id covers the alias with its terminating zero, hence the size plus one.
        const std::size_t owner = ring_.owner_of(chord::make_id(w.bucket.c_str(), w.bucket.size() + 1));
        // Copied because moving w may empty w.bucket before keep reads the name.
        const std::string bucket = w.bucket;
        ring_.node(owner).shards().keep(bucket, std::move(w));
    }
}

}  // namespace mvl::testing
