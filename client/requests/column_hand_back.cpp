/*
 * Turns the shard records of a finished read into one query column. Each function resets the
 * column's storage to the kind its values need, reserves room for the point count, then appends in
 * the order for_each_point() walks the records. Plain values share one template, while blobs and
 * symbols need their own conversion. Only the symbol variant can return a failing status, because
 * its codes may have to be resolved first.
 */
#include "client/requests/column_hand_back.h"

#include <string>

#include "client/requests/symbol_points.h"

namespace mvl::client {

namespace {

template <class Chunk>
void fill(const shard_records<Chunk>& records, query::storage_kind kind, query::timestamped_column& column) {
    // Resetting comes before reserving, since the reservation has to apply to the storage of the
    // new kind.
    column.reset_storage(kind);
    column.reserve(points_in(records));
    for_each_point(records,
                   [&](const mvl::timespec& time, const auto& value) { column.append(time, value); });
}

}  // namespace

mvl_error_t fill_column_from_shards(api::handle&, const shard_records<protocol::double_column_chunk>& records,
                                    query::timestamped_column& column) {
    fill(records, query::storage_kind::real, column);
    return MVL_SUCCESS;
}

mvl_error_t fill_column_from_shards(api::handle&, const shard_records<protocol::int64_column_chunk>& records,
                                    query::timestamped_column& column) {
    fill(records, query::storage_kind::int64, column);
    return MVL_SUCCESS;
}

mvl_error_t fill_column_from_shards(api::handle&,
                                    const shard_records<protocol::timestamp_column_chunk>& records,
                                    query::timestamped_column& column) {
    fill(records, query::storage_kind::timestamps, column);
    return MVL_SUCCESS;
}

mvl_error_t fill_blob_column_from_shards(api::handle&,
                                         const shard_records<protocol::blob_column_chunk>& records,
                                         query::timestamped_column& column) {
    column.reset_storage(query::storage_kind::buffers);
    column.reserve(points_in(records));
    for_each_point(records, [&](const mvl::timespec& time, const protocol::byte_span& v) {
        // A null span and one of length zero both become an empty shared_buffer, so the column no
        // longer tells them apart; make_shared_buffer() is reached only with at least one byte.
        column.append(time, v.is_null() || v.size() == 0 ? mvl::shared_buffer{}
                                                         : mvl::make_shared_buffer(v.first, v.size()));
    });
    return MVL_SUCCESS;
}

mvl_error_t fill_symbol_column_from_shards(api::handle& h,
                                           const shard_records<protocol::int64_column_chunk>& records,
                                           std::string_view symbol_table, query::timestamped_column& column) {
    column.reset_storage(query::storage_kind::buffers);
    column.reserve(points_in(records));
    symbol_table_ref table(h, std::string(symbol_table));
    // Must run before the append, which turns codes into names through this table. On failure the
    // column has already been reset, so its former rows are gone.
    if (const mvl_error_t s = collect_unknown_symbol_codes(table, records); s != MVL_SUCCESS) return s;
    append_symbol_points(table, records, column);
    return MVL_SUCCESS;
}

}  // namespace mvl::client
