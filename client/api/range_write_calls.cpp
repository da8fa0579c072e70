// The truncating inserts, the string append and the range erasure of the C interface.
#include <span>
#include <string>

#include "client/api/argument_checks.h"
#include "client/api/column_writes.h"
#include "client/api/range_checks.h"
#include "client/api/range_erasure.h"
#include "client/api/table_lookup.h"
#include "client/api/timestamps.h"

namespace mvl::api {
namespace {

// Gathers what one call knows about its target, filled in stages: key and column from the
// arguments, token and table from the lookups, then stored. stored is null until find_column has
// found the column, so it must be tested before it is dereferenced.
struct write_target {
    entry_key key;
    std::string column;
    client::transaction_token token;
    client::table_info table;
    const client::column_info* stored = nullptr;
};

// Token, then the column; a column the call cannot write is 0xB1000022.
mvl_error_t look_up_column(handle& h, write_target& t, int call_type) {
    // Tested before the steps below, which all work through this handle.
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // The token comes before the table because this form of lookup_table takes it; erase uses the
    // form without a token and acquires its own later.
    if (const mvl_error_t s = client::acquire_timestamp(t.token, h, t.key.id, false, true); s != MVL_SUCCESS)
        return s;
    if (const mvl_error_t s = lookup_table(h, t.token, t.key, t.table); s != MVL_SUCCESS) return s;
    t.stored = find_column(t.table, t.column);
    if (t.stored == nullptr) return MVL_E_COLUMN_NOT_FOUND;
    // call_type is the kind of points the call brings, while stored->type is what the table holds.
    // The null test above has to come first, and it keeps a missing column apart from one of the
    // wrong type.
    if (!accepts_points(t.stored->type, call_type)) return MVL_E_INCOMPATIBLE_TYPE;
    return MVL_SUCCESS;
}

// Shared by the five truncating entry points; Point follows from the type of their points
// argument. The argument checks all come before look_up_column, so a call with unordered ranges
// returns without having acquired a token.
template <class Point>
mvl_error_t insert_truncate(handle& h, const char* alias, const char* column, const mvl_ts_range* ranges,
                            std::size_t range_count, const Point* points, std::size_t point_count) {
    write_target t;
    t.key = make_entry_key(alias, "alias");
    t.column = std::string(check_alias(column, "column", max_alias_length));
    check_not_empty(ranges, range_count, "ranges");
    check_array(points, point_count, "points");
    check_ranges(ranges, range_count);
    // Order is a property of the whole list, tested once check_ranges has passed it, and a failure
    // here is a returned status.
    if (!ranges_strictly_ordered(ranges, range_count)) return MVL_E_INVALID_ARGUMENT;
    // rows carries the column type that belongs to Point, which is how the generic code tells
    // look_up_column what it is about to write.
    const point_rows rows = rows_of(std::span<const Point>(points, point_count));
    if (const mvl_error_t s = look_up_column(h, t, rows.type); s != MVL_SUCCESS) return s;
    // The write holds pointers to the key and table inside t and a span over the caller's ranges,
    // so t and the ranges must stay alive and unchanged until write_column returns. The final true
    // goes with the ranges; string_insert passes an empty span and false.
    const column_write w{&t.key, t.column, &t.table, t.stored, std::span(ranges, range_count), true};
    return write_column(h, t.token, w, rows);
}

// Appends string points without removing anything. It shares the column lookup with
// insert_truncate, and adds a symbol table check before the write.
mvl_error_t string_insert(handle& h, const char* alias, const char* column, const mvl_ts_string_point* points,
                          std::size_t point_count) {
    write_target t;
    t.key = make_entry_key(alias, "alias");
    t.column = std::string(check_alias(column, "column", max_alias_length));
    check_array(points, point_count, "points");
    if (const mvl_error_t s = look_up_column(h, t, MVL_TS_COLUMN_STRING); s != MVL_SUCCESS) return s;
    // Dereferencing stored is valid here because look_up_column turns a null into
    // MVL_E_COLUMN_NOT_FOUND.
    if (const mvl_error_t s = check_symbol_table(*t.stored, t.column); s != MVL_SUCCESS) return s;
    // An empty insert succeeds only after the lookups, so zero points for an unknown column still
    // give MVL_E_COLUMN_NOT_FOUND. Moving this test up would hide such errors.
    if (point_count == 0) return MVL_SUCCESS;
    const point_rows rows = rows_of(std::span(points, point_count));
    const column_write w{&t.key, t.column, &t.table, t.stored, {}, false};
    return write_column(h, t.token, w, rows);
}

// Does not go through look_up_column: no points are brought, so there is no type to match, and the
// token is left until there is something to erase.
mvl_error_t erase(handle& h, const char* alias, const char* column, const mvl_ts_range* ranges,
                  std::size_t range_count, std::uint64_t* erased_count) {
    // The pointer is dereferenced in the last statement, so it is checked before any other work.
    check_output_count(erased_count, "erased count");
    write_target t;
    t.key = make_entry_key(alias, "alias");
    t.column = std::string(check_alias(column, "column", max_alias_length));
    check_array(ranges, range_count, "ranges");
    if (!is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // Looks the table up without a token, since none has been acquired at this stage.
    if (const mvl_error_t s = lookup_table(h, t.key, t.table); s != MVL_SUCCESS) return s;
    t.stored = find_column(t.table, t.column);
    if (t.stored == nullptr) return MVL_E_COLUMN_NOT_FOUND;
    // With no ranges the call ends here, after the table and column were found but before a token
    // is acquired. An unknown column is therefore reported even for an empty list.
    if (range_count == 0) return MVL_SUCCESS;
    if (const mvl_error_t s = client::acquire_timestamp(t.token, h, t.key.id, false, true); s != MVL_SUCCESS)
        return s;
    // The payload is built from the shard size and stored column just looked up, so it has to
    // follow both lookups.
    const query::statement_payload payload = erase_ranges_payload(t.key.alias, t.table.shard_size, t.column,
                                                                  *t.stored, std::span(ranges, range_count));
    return erase_ranges(h, t.token, payload, *erased_count);
}

}  // namespace
}  // namespace mvl::api

extern "C" {

// Like the other entry points here, passes its own name and the raw handle to cluster_call, which
// supplies the handle reference the lambda works on. The lambda captures the arguments by
// reference.
MVL_API mvl_error_t mvl_ts_blob_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                const mvl_ts_range* ranges, size_t range_count,
                                                const mvl_ts_blob_point* points, size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_blob_insert_truncate", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_truncate(h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_double_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                  const mvl_ts_range* ranges, size_t range_count,
                                                  const mvl_ts_double_point* points, size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_double_insert_truncate", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_truncate(h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_int64_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                 const mvl_ts_range* ranges, size_t range_count,
                                                 const mvl_ts_int64_point* points, size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_int64_insert_truncate", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_truncate(h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_string_insert_truncate(mvl_handle_t handle, const char* alias, const char* column,
                                                  const mvl_ts_range* ranges, size_t range_count,
                                                  const mvl_ts_string_point* points, size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_string_insert_truncate", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_truncate(h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_timestamp_insert_truncate(mvl_handle_t handle, const char* alias,
                                                     const char* column, const mvl_ts_range* ranges,
                                                     size_t range_count, const mvl_ts_timestamp_point* points,
                                                     size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_timestamp_insert_truncate", handle, [&](mvl::api::handle& h) {
        return mvl::api::insert_truncate(h, alias, column, ranges, range_count, points, point_count);
    });
}

// Takes no ranges, so it goes to string_insert and not to the template.
MVL_API mvl_error_t mvl_ts_string_insert(mvl_handle_t handle, const char* alias, const char* column,
                                         const mvl_ts_string_point* points, size_t point_count) {
    return mvl::api::cluster_call("mvl_ts_string_insert", handle, [&](mvl::api::handle& h) {
        return mvl::api::string_insert(h, alias, column, points, point_count);
    });
}

// Passes erased_count on as it came; erase checks it before using it.
MVL_API mvl_error_t mvl_ts_erase_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                        const mvl_ts_range* ranges, size_t range_count,
                                        uint64_t* erased_count) {
    return mvl::api::cluster_call("mvl_ts_erase_ranges", handle, [&](mvl::api::handle& h) {
        return mvl::api::erase(h, alias, column, ranges, range_count, erased_count);
    });
}

}  // extern "C"
