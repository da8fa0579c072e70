#include "query/execution/point_appends.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <type_traits>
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

bool is_null_value(double v) noexcept {
    return v != v;
}
bool is_null_value(std::int64_t v) noexcept {
    return v == std::numeric_limits<std::int64_t>::min();
}
bool is_null_value(const mvl::timespec& v) noexcept {
    return v.is_null();
}

// The kept rows' values and received positions; the worst kept row on top of the heap.
template <class Value>
struct first_rows_heap {
    struct entry {
        Value value;
        std::size_t position;
    };
    bool descending = false;
    std::vector<entry> entries;

    bool comes_before(const Value& a, const Value& b) const noexcept { return descending ? b < a : a < b; }
    // Heap order: the worst row (last in the order, the later one among equal values) on top.
    bool operator()(const entry& a, const entry& b) const noexcept {
        if (comes_before(a.value, b.value)) return true;
        if (comes_before(b.value, a.value)) return false;
        return a.position < b.position;
    }
};

// A non-null value that does not come before `bound`: a row that `count` kept rows come before
// once `bound` is the worst of them (an equal value was received earlier).
template <bool Descending, class Value>
bool passed_over(const Value& v, const Value& bound) noexcept {
    if constexpr (std::is_same_v<Value, double>)
        return Descending ? v <= bound : v >= bound;  // false for a NaN
    else
        return !is_null_value(v) && (Descending ? !(bound < v) : !(v < bound));
}

// One shard's rows where they were received: a decoded chunk's vectors, or the offsets and values
// left in the received frame (unaligned, read in place).
template <class Value>
std::size_t rows_in(const protocol::numeric_column_chunk<Value>& chunk) noexcept {
    return std::min(chunk.offsets.size(), chunk.values.size());
}
inline std::size_t rows_in(const client::shard_view& view) noexcept {
    return view.count;
}
template <class Value>
const Value* values_in(const protocol::numeric_column_chunk<Value>& chunk) noexcept {
    return chunk.values.data();
}
template <class Value>
serialization::unaligned_elements<Value> values_in(const client::shard_view& view) noexcept {
    return serialization::unaligned_elements<Value>(view.values);
}
template <class Value>
const std::int64_t* offsets_in(const protocol::numeric_column_chunk<Value>& chunk) noexcept {
    return chunk.offsets.data();
}
inline serialization::unaligned_elements<std::int64_t> offsets_in(const client::shard_view& view) noexcept {
    return serialization::unaligned_elements<std::int64_t>(view.offsets);
}

// The received positions of the first `count` non-null rows into the heap, of the null rows
// into `nulls`; once the heap is full the rows after its worst are passed over in a tight loop.
template <bool Descending, class Records, class Value>
void keep_first_positions(const Records& records, first_rows_heap<Value>& heap, std::size_t count,
                          std::vector<std::size_t>& nulls) {
    std::size_t position = 0;
    for (const auto& [base, shard] : records.shards) {
        const std::size_t n = rows_in(shard);
        const auto values = values_in<Value>(shard);
        std::size_t i = 0;
        while (i < n) {
            if (heap.entries.size() == count) {
                const Value bound = heap.entries.front().value;
                // Eight rows a test, one branch for them all: the loads run ahead of the compares.
                for (; i + 8 <= n; i += 8) {
                    bool all = true;
                    for (std::size_t j = 0; j < 8; ++j) all &= passed_over<Descending>(values[i + j], bound);
                    if (!all) break;
                }
                while (i < n && passed_over<Descending>(values[i], bound)) ++i;
                if (i == n) break;
            }
            const Value v = values[i];
            const std::size_t at = position + i++;
            if (is_null_value(v)) {
                nulls.push_back(at);
                continue;
            }
            if (heap.entries.size() == count) {
                std::pop_heap(heap.entries.begin(), heap.entries.end(), heap);
                heap.entries.back() = {v, at};
            } else {
                heap.entries.push_back({v, at});
            }
            std::push_heap(heap.entries.begin(), heap.entries.end(), heap);
        }
        position += n;
    }
}

// The received positions, ascending, of the rows that may be among the first `count`.
template <class Value, class Records>
std::vector<std::size_t> first_positions(const Records& records, std::size_t count, bool descending) {
    first_rows_heap<Value> heap{descending, {}};
    heap.entries.reserve(count);
    std::vector<std::size_t> nulls;
    if (descending)
        keep_first_positions<true>(records, heap, count, nulls);
    else
        keep_first_positions<false>(records, heap, count, nulls);
    std::vector<std::size_t> kept;
    kept.reserve(heap.entries.size() + nulls.size());
    for (const auto& e : heap.entries) kept.push_back(e.position);
    kept.insert(kept.end(), nulls.begin(), nulls.end());
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Appends the rows at the kept positions (ascending), every row when `kept` is null, calling
// done(shard) once each shard's rows are copied.
template <class Rows, class Records, class Done>
void append_kept_rows(const Records& records, const std::vector<std::size_t>* kept, Rows& rows, Done done) {
    using value_type = typename Rows::value_type;
    std::size_t first = 0;  // the received position of the shard's first row
    auto next = kept ? kept->begin() : std::vector<std::size_t>::const_iterator{};
    for (auto shard = records.shards.begin(); shard != records.shards.end();) {
        const std::size_t n = rows_in(shard->second);
        const client::shard_time_base shard_time(shard->first);
        const auto offsets = offsets_in(shard->second);
        const auto values = values_in<value_type>(shard->second);
        if (kept == nullptr) {
            for (std::size_t i = 0; i < n; ++i) {
                rows.times.push_back(shard_time.at(offsets[i]));
                rows.values.push_back(values[i]);
            }
        } else {
            for (; next != kept->end() && *next < first + n; ++next) {
                rows.times.push_back(shard_time.at(offsets[*next - first]));
                rows.values.push_back(values[*next - first]);
            }
        }
        first += n;
        shard = done(shard);
    }
}

template <class Rows, class Chunk>
void take_first_records_in_order(client::shard_records<Chunk>& records, timestamped_column& column,
                                 std::uint64_t count, bool descending) {
    require_storage<Rows>(column);
    const std::size_t total = client::points_in(records);
    if (count == 0 || count >= total) {
        append_records_in_order<Rows, false>(records, column);
        return;
    }
    const std::vector<std::size_t> kept =
        first_positions<typename Chunk::value_type>(records, static_cast<std::size_t>(count), descending);
    Rows rows = column.rows<Rows>();
    rows.times.reserve(rows.times.size() + kept.size());
    rows.values.reserve(rows.values.size() + kept.size());
    // Each chunk freed once its kept rows are copied.
    append_kept_rows(records, &kept, rows, [&](auto shard) { return records.shards.erase(shard); });
    column.take_rows(std::move(rows), column.state_store());
}

// The same pick read straight from the received frames: no chunk is decoded for the rows that
// cannot be first. The frames go once the kept rows are copied.
template <class Rows, class Value>
void take_first_views_in_order(client::frame_shards<Value>& records, timestamped_column& column,
                               std::uint64_t count, bool descending) {
    require_storage<Rows>(column);
    const std::size_t total = client::points_in(records);
    std::vector<std::size_t> kept;
    const bool all = count == 0 || count >= total;
    if (!all) kept = first_positions<Value>(records, static_cast<std::size_t>(count), descending);
    Rows rows = column.rows<Rows>();
    const std::size_t added = all ? total : kept.size();
    rows.times.reserve(rows.times.size() + added);
    rows.values.reserve(rows.values.size() + added);
    append_kept_rows(records, all ? nullptr : &kept, rows, [](auto shard) { return std::next(shard); });
    records.shards.clear();
    records.frames.clear();
    column.take_rows(std::move(rows), column.state_store());
}

}  // namespace

void take_first_records(client::frame_shards<double>& records, timestamped_column& column,
                        std::uint64_t count, bool descending) {
    take_first_views_in_order<double_rows>(records, column, count, descending);
}

void take_first_records(client::frame_shards<std::int64_t>& records, timestamped_column& column,
                        std::uint64_t count, bool descending) {
    take_first_views_in_order<int64_rows>(records, column, count, descending);
}

void take_first_records(client::frame_shards<mvl::timespec>& records, timestamped_column& column,
                        std::uint64_t count, bool descending) {
    take_first_views_in_order<timestamp_rows>(records, column, count, descending);
}

void take_first_records(client::shard_records<protocol::double_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending) {
    take_first_records_in_order<double_rows>(records, column, count, descending);
}

void take_first_records(client::shard_records<protocol::int64_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending) {
    take_first_records_in_order<int64_rows>(records, column, count, descending);
}

void take_first_records(client::shard_records<protocol::timestamp_column_chunk>& records,
                        timestamped_column& column, std::uint64_t count, bool descending) {
    take_first_records_in_order<timestamp_rows>(records, column, count, descending);
}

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
