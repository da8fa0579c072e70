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
// Calling thread.
#pragma once

#include <string_view>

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

}  // namespace mvl::client
