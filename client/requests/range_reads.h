// Range reads of one column of a time-series table from every node, and their hand-back as
// points arrays.
//
// - A node answers each request with one carrier reply whose content is a kind byte (0 double,
//   1 symbol codes, 2 blob or string, 3 int64, 4 timestamp), then a vector of column chunks
//   (shard size, shard base in ms, offsets in ns, values). Another kind, or chunks that do not
//   decode, or a chunk whose offset and value counts differ, fail the read with 0xA3000031
//   ("could not deserialize entry: {}" at error level for the latter two), never skipped.
// - The shards of all nodes are kept by base time, once each: when two nodes answer for the same
//   shard, the record with more points is kept, ties going to the smaller bytes, so the result
//   does not depend on the order in which replies arrive.
// - send_ts_get_ranges<N>(): N is the requested column type (0 double, 1 blob, 2 int64,
//   3 timestamp, 4 string, 5 symbol); the column must be of that type, blob and string
//   standing for each other (else 0xB1000022); no column is 0xB1000039; no range is success
//   with nothing sent. Then the fan-out to every node and the batch road; the status is the
//   family's (a connection failure clears the ring view's arcs).
// - The numeric reads (double, int64, timestamp) may also keep whole received frames instead
//   (frame_shards): each shard is then a view into its frame, chosen under the same rule, and
//   make_points_array() copies every point once, from the frame into the points array.
// - make_points_array(): the points of every shard, in base order, into a caller's array (its
//   capacity too small: 0xC100000B, the count set to the points needed, nothing copied) or one
//   allocated and tracked by the handle as "points range" (freed by releasing it); no point:
//   count 0 and the array pointer untouched.
// Node replies are decoded on the event loop (or the calling thread for a ring of one node)
// into the records under their lock; the hand-back runs on the calling thread afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/network/node_groups.h"
#include "client/network/transaction_token.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/ring_fan_out.h"
#include "client/wire/chunk_views.h"
#include "client/wire/column_chunk.h"
#include "client/wire/range_requests.h"
#include "runtime/memory/buffer.h"
#include "runtime/memory/large_block.h"

namespace mvl::client {

enum class column_type : std::uint8_t {
    real = 0,
    blob = 1,
    int64 = 2,
    timestamp = 3,
    string = 4,
    symbol = 5
};

template <int N>
struct range_chunk_of {
    using type = protocol::int64_column_chunk;  // int64 and symbol codes
};
template <>
struct range_chunk_of<0> {
    using type = protocol::double_column_chunk;
};
template <>
struct range_chunk_of<1> {
    using type = protocol::blob_column_chunk;
};
template <>
struct range_chunk_of<3> {
    using type = protocol::timestamp_column_chunk;
};
template <>
struct range_chunk_of<4> {
    using type = protocol::blob_column_chunk;
};

template <class Chunk>
struct shard_records {
    std::mutex mutex;
    std::map<std::int64_t, Chunk> shards;  // by base time in ms
};

// The kind byte a node puts ahead of the chunks of a column of type N.
constexpr std::uint8_t reply_kind_of(int n) noexcept {
    switch (n) {
        case 0:
            return 0;
        case 1:
        case 4:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        default:
            return 1;
    }
}

// The points of all records: a chunk's values beyond its offsets (or the reverse) are not points.
template <class Chunk>
std::size_t points_in(const shard_records<Chunk>& records) noexcept {
    std::size_t total = 0;
    for (const auto& [base, chunk] : records.shards)
        total += std::min(chunk.offsets.size(), chunk.values.size());
    return total;
}

// Calls f(time, value) for every point, record by record in base order.
template <class Chunk, class F>
void for_each_point(const shard_records<Chunk>& records, F&& f) {
    for (const auto& [base, chunk] : records.shards) {
        const std::size_t n = std::min(chunk.offsets.size(), chunk.values.size());
        for (std::size_t i = 0; i < n; ++i) f(timespec_from_ms_ns(base, chunk.offsets[i]), chunk.values[i]);
    }
}

// Where `total` (> 0) points go: the caller's array when `points` is not null (a capacity `count`
// below `total` is 0xC100000B), else a new array tracked as "points range", set into `points`.
// The count becomes `total` either way.
template <class Point>
mvl_error_t points_destination(api::handle& h, std::size_t total, Point*& points, std::size_t& count) {
    const std::size_t capacity = count;
    count = total;
    if (points != nullptr) return capacity < total ? MVL_E_BUFFER_TOO_SMALL : MVL_SUCCESS;
    static_assert(std::is_trivially_copyable_v<Point> && std::is_trivially_destructible_v<Point>);
    // Left uninitialised: every point is written once by the hand-back. A large array goes back
    // to the large-block cache when released, so the next read of about its size writes into
    // mapped pages.
    if (total > SIZE_MAX / sizeof(Point)) throw std::bad_array_new_length();
    const std::size_t bytes = total * sizeof(Point);
    const bool large = bytes >= large_block_min_bytes;
    void* block = large ? allocate_large(bytes) : std::malloc(bytes);
    if (block == nullptr) throw std::bad_alloc();
    points = static_cast<Point*>(block);
    const api::release_function release =
        large ? api::release_function(&release_large) : api::release_function([](void* p) { std::free(p); });
    h.objects().track(points, release, points, api::tracked_labels::points_range);
    return MVL_SUCCESS;
}

// Merges one node's chunks into the records under the rule above.
void keep_shards(shard_records<protocol::double_column_chunk>& records, protocol::double_chunks&& chunks);
void keep_shards(shard_records<protocol::int64_column_chunk>& records, protocol::int64_chunks&& chunks);
void keep_shards(shard_records<protocol::timestamp_column_chunk>& records,
                 protocol::timestamp_chunks&& chunks);
void keep_shards(shard_records<protocol::blob_column_chunk>& records, protocol::blob_chunks&& chunks);

// One reply's content into chunks of the kind N asks for.
boost::system::error_code read_range_reply(int n, serialization::input_stream& in, protocol::double_chunks& d,
                                           protocol::int64_chunks& i, protocol::timestamp_chunks& t,
                                           protocol::blob_chunks& b);

template <int N>
struct ts_get_ranges_batch_policy {
    using chunk_type = typename range_chunk_of<N>::type;
    shard_records<chunk_type>* records = nullptr;

    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies) {
        for (const chord::chord_carrier_reply& reply : replies) {
            if (reply.result.error.failed()) return reply.result.error;
            serialization::input_stream in(reply.result.content_bytes());
            protocol::double_chunks d;
            protocol::int64_chunks i;
            protocol::timestamp_chunks t;
            protocol::blob_chunks b;
            if (boost::system::error_code ec = read_range_reply(N, in, d, i, t, b)) return ec;
            if constexpr (std::is_same_v<chunk_type, protocol::double_column_chunk>)
                keep_shards(*records, std::move(d));
            if constexpr (std::is_same_v<chunk_type, protocol::int64_column_chunk>)
                keep_shards(*records, std::move(i));
            if constexpr (std::is_same_v<chunk_type, protocol::timestamp_column_chunk>)
                keep_shards(*records, std::move(t));
            if constexpr (std::is_same_v<chunk_type, protocol::blob_column_chunk>)
                keep_shards(*records, std::move(b));
        }
        return {};
    }
};

// The value a frame-kept numeric read of type N hands back.
template <int N>
struct range_value_of {
    using type = std::int64_t;
};
template <>
struct range_value_of<0> {
    using type = double;
};
template <>
struct range_value_of<3> {
    using type = mvl::timespec;
};

// One shard of a frame-kept read: `count` offsets and values in a kept frame.
struct shard_view {
    const std::uint8_t* offsets = nullptr;
    const std::uint8_t* values = nullptr;
    std::size_t count = 0;
};

struct frame_shards_base {
    std::mutex mutex;
    std::vector<std::shared_ptr<const mvl::buffer>> frames;  // what the views point into
    std::map<std::int64_t, shard_view> shards;               // by base time in ms
};

// The shards of a numeric read whose values are Value, kept in the received frames.
template <class Value>
struct frame_shards : frame_shards_base {
    using value_type = Value;
};

inline std::size_t points_in(const frame_shards_base& records) noexcept {
    std::size_t total = 0;
    for (const auto& [base, view] : records.shards) total += view.count;
    return total;
}

// One node's replies of a read of type N into the records: each content is checked as
// read_range_reply checks it, its chunks kept as views under the rule above. `frame` holds the
// bytes the replies view; without one the contents are copied into frames of their own.
boost::system::error_code keep_reply_views(int n, std::uint32_t value_bytes,
                                           std::span<const chord::chord_carrier_reply> replies,
                                           const std::shared_ptr<mvl::buffer>& frame,
                                           frame_shards_base& records);

template <int N>
struct ts_get_ranges_frame_policy {
    using value_type = typename range_value_of<N>::type;
    frame_shards<value_type>* records = nullptr;

    boost::system::error_code decode_replies(const node_group&,
                                             std::span<const chord::chord_carrier_reply> replies,
                                             const std::shared_ptr<mvl::buffer>& frame) {
        return keep_reply_views(N, sizeof(value_type), replies, frame, *records);
    }
};

template <int N, class Records>
struct range_policy_of {
    using type = ts_get_ranges_batch_policy<N>;
};
template <int N, class Value>
struct range_policy_of<N, frame_shards<Value>> {
    static_assert(std::is_same_v<Value, typename range_value_of<N>::type> && N != 1 && N != 4 && N != 5);
    using type = ts_get_ranges_frame_policy<N>;
};

struct range_table {
    std::string_view name;  // without a terminating zero
    std::int64_t shard_size_ms = 0;
};

struct range_column {
    column_type type = column_type::real;
    std::int64_t index = 0;
};

// The column check of a read of type N: blob and string stand for each other.
mvl_error_t check_column_type(const range_column* column, int n) noexcept;

// Records are shard_records of range_chunk_of<N>, or frame_shards of range_value_of<N> for the
// numeric types.
template <int N, class Records>
mvl_error_t send_ts_get_ranges(api::handle& h, const transaction_token& token, const range_table& table,
                               const range_column* column, std::span<const mvl::time::interval> ranges,
                               std::uint64_t value, std::span<const range_pair> pairs, Records& records) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (const mvl_error_t s = check_column_type(column, N); s != MVL_SUCCESS) return s;
    if (ranges.empty()) return MVL_SUCCESS;
    const range_request request{
        table.name, table.shard_size_ms, column->index, ranges, static_cast<std::uint8_t>(N), value, pairs};
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    const mvl_error_t fanned = send_to_all_nodes(
        h, state, [&] { return build_range_request(request); }, counter, 0);
    if (fanned != MVL_SUCCESS) return fanned;
    typename range_policy_of<N, Records>::type policy{&records};
    return finish_family_status(h, dispatch_batch(h, state, policy));
}

bool bitmaps_all_zero(std::span<const ranged_selection> selection) noexcept;

// The bitmaps of every range, one per shard in the order shards first come: a shard that several
// ranges cut is one bitmap of the rows any of them selects (the reply keeps one record a shard).
std::vector<selected_shard_rows> selected_shards(std::span<const ranged_selection> selection);

// The values of the selected rows. The column must be exactly of type N (blob and string do not
// stand for each other here: 0xB1000022); a selection without a set bit is success with nothing
// sent. The ranges are not sent, only the bitmaps, one per shard (selected_shards()).
template <int N>
mvl_error_t ts_get_selected(api::handle& h, const transaction_token& token, const range_table& table,
                            const range_column& column, std::span<const ranged_selection> selection,
                            shard_records<typename range_chunk_of<N>::type>& records) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (static_cast<int>(column.type) != N) return MVL_E_INCOMPATIBLE_TYPE;
    if (bitmaps_all_zero(selection)) return MVL_SUCCESS;
    const std::vector<selected_shard_rows> flat = selected_shards(selection);
    const selected_rows_request request{table.name, table.shard_size_ms, column.index,
                                        static_cast<std::uint8_t>(N), flat};
    request_state state(token.copy(), {});
    std::uint64_t counter = 0;
    const mvl_error_t fanned = send_to_all_nodes(
        h, state, [&] { return build_selected_rows_request(request); }, counter, 0);
    if (fanned != MVL_SUCCESS) return fanned;
    ts_get_ranges_batch_policy<N> policy{&records};
    return finish_family_status(h, dispatch_batch(h, state, policy));
}

struct double_point {
    mvl::timespec timestamp;
    double value = 0;
};
struct int64_point {
    mvl::timespec timestamp;
    std::int64_t value = 0;
};
struct timestamp_point {
    mvl::timespec timestamp;
    mvl::timespec value;
};

// A blob or string point: its content is copied into one store for the whole array (null and 0
// for an empty content), tracked under the array as "blobs range content" when it holds a byte.
struct blob_point {
    mvl::timespec timestamp;
    const void* content = nullptr;
    std::size_t content_length = 0;
};

mvl_error_t make_blob_points_array(api::handle& h, const shard_records<protocol::blob_column_chunk>& records,
                                   blob_point*& points, std::size_t& count);

mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::double_column_chunk>& records,
                              double_point*& points, std::size_t& count);
mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::int64_column_chunk>& records,
                              int64_point*& points, std::size_t& count);
mvl_error_t make_points_array(api::handle& h, const shard_records<protocol::timestamp_column_chunk>& records,
                              timestamp_point*& points, std::size_t& count);

mvl_error_t make_points_array(api::handle& h, const frame_shards<double>& records, double_point*& points,
                              std::size_t& count);
mvl_error_t make_points_array(api::handle& h, const frame_shards<std::int64_t>& records, int64_point*& points,
                              std::size_t& count);
mvl_error_t make_points_array(api::handle& h, const frame_shards<mvl::timespec>& records,
                              timestamp_point*& points, std::size_t& count);

}  // namespace mvl::client
