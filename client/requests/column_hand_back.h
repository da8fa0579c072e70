// The hand-back of a range or selected-rows read into a query result column: the column's
// storage is replaced by an empty one of the values' kind (int64, double, time points, byte
// buffers), reserved for every point, and the points appended in base order with their times.
// The column's type, kind word and aggregation are the caller's.
//
// - fill_blob_column_from_shards(): one shared buffer per content; an empty content is a null
//   buffer.
// - fill_symbol_column_from_shards(): the codes the column's symbol table does not know yet are
//   resolved first (a failing status is returned, the column then holds no row); then the
//   names as append_symbol_points() gives them.
// - ts_get_ranges_into_column<N>(), ts_get_ranges_into_points<N>() (double and int64): the range
//   read into fresh records, then the hand-back; a failing read leaves the destination alone.
// Calling thread.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/range_reads.h"
#include "query/planner/timestamped_column.h"

namespace mvl::client {

mvl_error_t fill_column_from_shards(api::handle& h,
                                    const shard_records<protocol::double_column_chunk>& records,
                                    query::timestamped_column& column);
mvl_error_t fill_column_from_shards(api::handle& h,
                                    const shard_records<protocol::int64_column_chunk>& records,
                                    query::timestamped_column& column);
mvl_error_t fill_column_from_shards(api::handle& h,
                                    const shard_records<protocol::timestamp_column_chunk>& records,
                                    query::timestamped_column& column);
mvl_error_t fill_blob_column_from_shards(api::handle& h,
                                         const shard_records<protocol::blob_column_chunk>& records,
                                         query::timestamped_column& column);
mvl_error_t fill_symbol_column_from_shards(api::handle& h,
                                           const shard_records<protocol::int64_column_chunk>& records,
                                           std::string_view symbol_table, query::timestamped_column& column);

// The query engine's entries: a range read of type N into fresh shard records, then the hand-back
// of its type; the read's failure is returned and the destination left as it was.
template <int N>
mvl_error_t ts_get_ranges_into_column(api::handle& h, const transaction_token& token,
                                      const range_table& table, const range_column* column,
                                      std::span<const mvl::time::interval> ranges, std::uint64_t value,
                                      std::span<const range_pair> pairs, std::string_view symbol_table,
                                      query::timestamped_column& destination) {
    shard_records<typename range_chunk_of<N>::type> records;
    if (const mvl_error_t s = send_ts_get_ranges<N>(h, token, table, column, ranges, value, pairs, records);
        s != MVL_SUCCESS)
        return s;
    if constexpr (N == 5)
        return fill_symbol_column_from_shards(h, records, symbol_table, destination);
    else if constexpr (N == 1 || N == 4)
        return fill_blob_column_from_shards(h, records, destination);
    else
        return fill_column_from_shards(h, records, destination);
}

template <int N>
requires(N == 0 || N == 2) mvl_error_t
    ts_get_ranges_into_points(api::handle& h, const transaction_token& token, const range_table& table,
                              const range_column* column, std::span<const mvl::time::interval> ranges,
                              std::uint64_t value, std::span<const range_pair> pairs,
                              std::conditional_t<N == 0, double_point, int64_point>*& points,
                              std::size_t& count) {
    shard_records<typename range_chunk_of<N>::type> records;
    if (const mvl_error_t s = send_ts_get_ranges<N>(h, token, table, column, ranges, value, pairs, records);
        s != MVL_SUCCESS)
        return s;
    return make_points_array(h, records, points, count);
}

}  // namespace mvl::client
