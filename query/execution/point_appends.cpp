#include "query/execution/point_appends.h"

#include <algorithm>
#include <variant>

#include "client/wire/range_requests.h"
#include "query/execution/received_memory.h"
#include "query/execution/received_times.h"

namespace mvl::query {

namespace {

// The storage the points go to, checked before the first append so a wrong kind adds nothing.
template <class Rows>
void require_storage(const timestamped_column& column) {
    if (!std::holds_alternative<Rows>(column.storage())) throw std::bad_variant_access();
}

// Appends value_of(point) for every point and sorts only when some time went backwards.
template <class Rows, class Point, class ValueOf>
void append_points_in_order(std::span<const Point> points, timestamped_column& column, ValueOf value_of) {
    require_storage<Rows>(column);
    if (points.empty()) return;
    const std::vector<mvl::timespec>& times = column.rows<Rows>().times;
    bool ordered = true;
    mvl::timespec last = times.empty() ? points.front().timestamp : times.back();
    column.reserve(times.size() + points.size());
    for (const Point& p : points) {
        if (p.timestamp < last) ordered = false;
        last = p.timestamp;
        column.append(p.timestamp, value_of(p));
    }
    if (!ordered) column.sort_by_timestamp();
}

mvl::shared_buffer point_bytes(const void* data, std::size_t size) {
    // As the range hand-back stores them: no byte (a null symbol, an empty content) is null.
    return size == 0 || data == nullptr ? mvl::shared_buffer{} : mvl::make_shared_buffer(data, size);
}

// Builds the rows beside the column (one storage lookup, no per-row variant access) and hands
// them over once; each shard is erased as soon as its points are copied.
template <class Rows, bool Sorted = true, class Chunk>
void append_records_in_order(client::shard_records<Chunk>& records, timestamped_column& column) {
    require_storage<Rows>(column);
    if (records.shards.empty()) return;
    Rows rows = column.rows<Rows>();
    const std::size_t total = rows.times.size() + client::points_in(records);
    rows.times.reserve(total);
    rows.values.reserve(total);
    advise_huge_pages(rows.times);
    advise_huge_pages(rows.values);
    bool ordered = true;
    mvl::timespec last = rows.times.empty() ? mvl::timespec{} : rows.times.back();
    bool first = rows.times.empty();
    freed_chunk_bytes freed((total - rows.times.size()) *
                            (sizeof(std::int64_t) + sizeof(typename Rows::value_type)));
    while (!records.shards.empty()) {
        const auto shard = records.shards.begin();
        const std::int64_t base = shard->first;
        const Chunk& chunk = shard->second;
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        // The values copied as a block; the times written in place, the base's second taken
        // once per shard (one division per point).
        const client::shard_time_base shard_time(base);
        rows.values.insert(rows.values.end(), chunk.values.begin(),
                           chunk.values.begin() + static_cast<std::ptrdiff_t>(n));
        const std::size_t at = rows.times.size();
        append_times(rows.times, chunk.offsets.data(), n,
                     [shard_time](std::int64_t offset) { return shard_time.at(offset); });
        const mvl::timespec* times = rows.times.data() + at;
        if constexpr (Sorted) {
            for (std::size_t i = 0; i < n && ordered; ++i) {
                if (!first && times[i] < last) ordered = false;
                first = false;
                last = times[i];
            }
            if (n != 0) last = times[n - 1];
        }
        freed.add(chunk.offsets.capacity() * sizeof chunk.offsets[0] +
                  chunk.values.capacity() * sizeof chunk.values[0]);
        records.shards.erase(shard);
    }
    column.take_rows(std::move(rows), column.state_store());
    if (Sorted && !ordered) column.sort_by_timestamp();
}

}  // namespace

void append_records(client::shard_records<protocol::double_column_chunk>& records,
                    timestamped_column& column) {
    append_records_in_order<double_rows>(records, column);
}

void append_records(client::shard_records<protocol::int64_column_chunk>& records,
                    timestamped_column& column) {
    append_records_in_order<int64_rows>(records, column);
}

void append_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                    timestamped_column& column) {
    append_records_in_order<timestamp_rows>(records, column);
}

void take_records(client::shard_records<protocol::double_column_chunk>& records, timestamped_column& column) {
    append_records_in_order<double_rows, false>(records, column);
}

void take_records(client::shard_records<protocol::int64_column_chunk>& records, timestamped_column& column) {
    append_records_in_order<int64_rows, false>(records, column);
}

void take_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                  timestamped_column& column) {
    append_records_in_order<timestamp_rows, false>(records, column);
}

void append_points(std::span<const client::double_point> points, timestamped_column& column) {
    append_points_in_order<double_rows>(points, column,
                                        [](const client::double_point& p) { return p.value; });
}

void append_points(std::span<const client::int64_point> points, timestamped_column& column) {
    append_points_in_order<int64_rows>(points, column, [](const client::int64_point& p) { return p.value; });
}

void append_points(std::span<const client::timestamp_point> points, timestamped_column& column) {
    append_points_in_order<timestamp_rows>(points, column,
                                           [](const client::timestamp_point& p) { return p.value; });
}

void append_points(std::span<const client::blob_point> points, timestamped_column& column) {
    append_points_in_order<buffer_rows>(
        points, column, [](const client::blob_point& p) { return point_bytes(p.content, p.content_length); });
}

void append_points(std::span<const client::symbol_point> points, timestamped_column& column) {
    append_points_in_order<buffer_rows>(
        points, column, [](const client::symbol_point& p) { return point_bytes(p.name, p.name_length); });
}

}  // namespace mvl::query
