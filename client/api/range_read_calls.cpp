// The range reads of the C interface: the points of one column in a list of ranges.
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "client/api/argument_checks.h"
#include "client/api/library_log.h"
#include "client/api/range_checks.h"
#include "client/api/table_lookup.h"
#include "client/api/timestamps.h"
#include "client/requests/range_reads.h"
#include "client/requests/symbol_cache.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::api {
namespace {

// The arrays are handed out by casting pointers to client points into pointers to the C types, so
// each pair must agree in layout. These lines compare sizes only: a change in the order of fields
// on one side has to be repeated on the other by hand. Blob points serve two C types, hence the
// last two lines.
static_assert(sizeof(client::double_point) == sizeof(mvl_ts_double_point));
static_assert(sizeof(client::int64_point) == sizeof(mvl_ts_int64_point));
static_assert(sizeof(client::timestamp_point) == sizeof(mvl_ts_timestamp_point));
static_assert(sizeof(client::blob_point) == sizeof(mvl_ts_blob_point));
static_assert(sizeof(client::blob_point) == sizeof(mvl_ts_string_point));

std::vector<mvl::time::interval> to_intervals(const mvl_ts_range* ranges, std::size_t count) {
    std::vector<mvl::time::interval> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({{ranges[i].begin.tv_sec, ranges[i].begin.tv_nsec},
                       {ranges[i].end.tv_sec, ranges[i].end.tv_nsec}});
    return out;
}

// What prepare_read gathers for the send step. info is the column found in table, so it can be
// used only while that table stays in place and unchanged; it is null until the lookup finds the
// column.
struct read_target {
    entry_key key;
    std::string column;
    std::vector<mvl::time::interval> ranges;
    client::transaction_token token;
    client::table_info table;
    const client::column_info* info = nullptr;
};

// Checks the inputs, takes the token and looks the column up; the output pointer and count are
// cleared first.
template <class Point>
mvl_error_t prepare_read(handle& h, const char* alias, const char* column, const mvl_ts_range* ranges,
                         std::size_t range_count, Point** points, std::size_t* point_count, read_target& t) {
    // Cleared before the other checks, so a later failure or an empty read leaves the caller a
    // null pointer and a count of 0. The whole body runs again on a retry, and this resets the
    // outputs for that attempt too.
    check_output_parameter(points, "points");
    check_output_count(point_count, "points count");
    t.key = make_entry_key(alias, "alias");
    t.column = std::string(check_alias(column, "column", max_alias_length));
    check_array(ranges, range_count, "ranges");
    // Reads the elements, so it has to follow the check of the array itself. The argument checks
    // all stand before the token is taken: a bad argument throws without one being acquired.
    check_ranges(ranges, range_count);
    t.ranges = to_intervals(ranges, range_count);
    // Comes before the lookup because the table lookup and the later read are both made with this
    // token.
    if (const mvl_error_t s = client::acquire_timestamp(t.token, h, t.key.id, false, true); s != MVL_SUCCESS)
        return s;
    if (const mvl_error_t s = lookup_table(h, t.token, t.key, t.table); s != MVL_SUCCESS) return s;
    t.info = find_column(t.table, t.column);
    // An absent column is a returned status, unlike the argument errors above, which are thrown.
    return t.info == nullptr ? MVL_E_COLUMN_NOT_FOUND : MVL_SUCCESS;
}

// N selects the kind of points to read. The callers here use 0 for double, 1 for blob, 2 for
// int64, 3 for timestamp, 4 for string and 5 for symbol codes. The column type in the request
// comes from the stored schema and not from N.
template <int N, class Records>
mvl_error_t send_read(handle& h, const read_target& t, Records& records) {
    const client::range_table table{t.key.alias, t.table.shard_size};
    const client::range_column column{static_cast<client::column_type>(t.info->type),
                                      static_cast<std::int64_t>(t.info->index)};
    return client::send_ts_get_ranges<N>(h, t.token, table, &column, t.ranges, 0, {}, records);
}

// Point is the client type the array is built with, CPoint the public type it is handed out as.
// The outputs are written last, so a failed send or a failed build leaves them as prepare_read
// cleared them.
template <int N, class CPoint, class Point>
mvl_error_t read_plain(handle& h, const char* alias, const char* column, const mvl_ts_range* ranges,
                       std::size_t range_count, CPoint** points, std::size_t* point_count) {
    read_target t;
    if (const mvl_error_t s = prepare_read(h, alias, column, ranges, range_count, points, point_count, t))
        return s;
    // Numeric points are copied once, from the kept frames into the array.
    using records_type =
        std::conditional_t<N == 1 || N == 4, client::shard_records<protocol::blob_column_chunk>,
                           client::frame_shards<typename client::range_value_of<N>::type>>;
    records_type records;
    if (const mvl_error_t s = send_read<N>(h, t, records); s != MVL_SUCCESS) return s;
    Point* out = nullptr;
    std::size_t count = 0;
    mvl_error_t s = MVL_SUCCESS;
    // The condition must stay the same as the one in records_type: blob and string points are
    // collected as blob chunks, the others as frames of plain values, and each builder takes its
    // own kind.
    if constexpr (N == 1 || N == 4)
        s = client::make_blob_points_array(h, records, out, count);
    else
        s = client::make_points_array(h, records, out, count);
    if (s != MVL_SUCCESS) return s;
    *points = reinterpret_cast<CPoint*>(out);
    *point_count = count;
    return MVL_SUCCESS;
}

// A symbol column: its codes, resolved through its symbol table, handed back as texts in one
// content store tracked with the array.
mvl_error_t read_symbols(handle& h, const read_target& t, mvl_ts_string_point** points,
                         std::size_t* point_count) {
    // Without the symbol table's name the codes could not be turned into texts, so this ends the
    // call before the read is sent.
    if (!t.info->symbol_table || t.info->symbol_table->empty()) {
        log_line(4, fmt::format("Did not get symbol table name from symbol column '{}'", t.column));
        return MVL_E_INTERNAL_LOCAL;
    }
    client::shard_records<protocol::int64_column_chunk> records;
    if (const mvl_error_t s = send_read<5>(h, t, records); s != MVL_SUCCESS) return s;
    client::int64_point* codes = nullptr;
    std::size_t count = 0;
    // Owns the memory that codes points to, so it stays outside the block below and must not be
    // resized once codes is set.
    std::vector<client::int64_point> code_points;
    {
        // Codes go through a local array, not the tracker: only the texts are handed out.
        std::size_t total = 0;
        // A point needs both an offset and a value, so the shorter list counts: 5 offsets with 4
        // values give 4 points.
        for (const auto& [base, chunk] : records.shards)
            total += std::min(chunk.offsets.size(), chunk.values.size());
        code_points.resize(total);
        codes = code_points.data();
        count = total;
        // With no points the call is skipped: data() of an empty vector may be null, and a null
        // array is what the other readers pass in to have one made.
        if (total != 0)
            if (const mvl_error_t s = client::make_points_array(h, records, codes, count); s != MVL_SUCCESS)
                return s;
    }
    // No points is a success, with the null pointer and the 0 that prepare_read left in the
    // outputs.
    if (count == 0) return MVL_SUCCESS;
    client::symbol_table_ref ref(h, *t.info->symbol_table);
    // Each distinct code is resolved once, however many points carry it: codes 7, 7, null and 9
    // ask for 7 and 9.
    client::symbol_code_set wanted;
    for (std::size_t i = 0; i < count; ++i)
        if (codes[i].value != client::null_symbol_code) wanted.insert(codes[i].value);
    if (const mvl_error_t s = client::resolve_symbol_codes(ref, wanted); s != MVL_SUCCESS) return s;
    std::vector<std::string> texts(count);
    std::size_t bytes = 0;
    // A null code, or one for which ref has no name, leaves its text empty and adds no bytes. Both
    // reach the caller as a point with null content and length 0.
    for (std::size_t i = 0; i < count; ++i) {
        if (codes[i].value == client::null_symbol_code) continue;
        if (auto name = ref.name_of(codes[i].value)) texts[i] = std::move(*name);
        bytes += texts[i].size();
    }
    auto array = std::make_unique<mvl_ts_string_point[]>(count);
    // One block holds the texts end to end with no NUL after them, so a reader must go by
    // content_length. "ab", "" and "c" take 3 bytes, at offsets 0 and 2 for the two that have any.
    // If all texts are empty there is no block, and the loop below skips each of them before
    // touching it.
    std::unique_ptr<char[]> store = bytes == 0 ? nullptr : std::make_unique_for_overwrite<char[]>(bytes);
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        array[i].timestamp = {codes[i].timestamp.seconds, codes[i].timestamp.nanoseconds};
        array[i].content = nullptr;
        array[i].content_length = texts[i].size();
        if (texts[i].empty()) continue;
        std::memcpy(store.get() + used, texts[i].data(), texts[i].size());
        array[i].content = store.get() + used;
        used += texts[i].size();
    }
    mvl_ts_string_point* out = array.release();
    // The array and its content store are both tracked under the array's pointer, the only one the
    // caller has to give back. The tracker holds plain void pointers, so each deleter casts back
    // to the type that was allocated, as delete[] requires.
    h.objects().track(
        out, [](void* p) { delete[] static_cast<mvl_ts_string_point*>(p); }, out,
        tracked_labels::points_range);
    if (store != nullptr)
        h.objects().track(
            out, [](void* p) { delete[] static_cast<char*>(p); }, store.release(),
            tracked_labels::blobs_range_content);
    *points = out;
    *point_count = count;
    return MVL_SUCCESS;
}

// Serves two kinds of column behind one public call: a symbol column goes through its codes, any
// other is read as string points. The kind is known only from the table's schema, so the choice
// has to follow prepare_read.
mvl_error_t read_strings(handle& h, const char* alias, const char* column, const mvl_ts_range* ranges,
                         std::size_t range_count, mvl_ts_string_point** points, std::size_t* point_count) {
    read_target t;
    if (const mvl_error_t s = prepare_read(h, alias, column, ranges, range_count, points, point_count, t))
        return s;
    if (t.info->type == static_cast<std::uint8_t>(client::column_type::symbol))
        return read_symbols(h, t, points, point_count);
    // The same steps as read_plain with N = 4, which cannot be called at this point without
    // preparing the read a second time.
    client::shard_records<protocol::blob_column_chunk> records;
    if (const mvl_error_t s = send_read<4>(h, t, records); s != MVL_SUCCESS) return s;
    client::blob_point* out = nullptr;
    std::size_t count = 0;
    if (const mvl_error_t s = client::make_blob_points_array(h, records, out, count); s != MVL_SUCCESS)
        return s;
    *points = reinterpret_cast<mvl_ts_string_point*>(out);
    *point_count = count;
    return MVL_SUCCESS;
}

}  // namespace
}  // namespace mvl::api

extern "C" {

// cluster_call may run the body several times, so a body must not depend on what an earlier
// attempt left. The readers build a new read_target on each run and clear the outputs first.
MVL_API mvl_error_t mvl_ts_blob_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                           const mvl_ts_range* ranges, size_t range_count,
                                           mvl_ts_blob_point** points, size_t* point_count) {
    return mvl::api::cluster_call("mvl_ts_blob_get_ranges", handle, [&](mvl::api::handle& h) {
        return mvl::api::read_plain<1, mvl_ts_blob_point, mvl::client::blob_point>(
            h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_double_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                             const mvl_ts_range* ranges, size_t range_count,
                                             mvl_ts_double_point** points, size_t* point_count) {
    return mvl::api::cluster_call("mvl_ts_double_get_ranges", handle, [&](mvl::api::handle& h) {
        // The number and the two types must name the same kind of value, since the cast in
        // read_plain would accept any pair of point types.
        return mvl::api::read_plain<0, mvl_ts_double_point, mvl::client::double_point>(
            h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_int64_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                            const mvl_ts_range* ranges, size_t range_count,
                                            mvl_ts_int64_point** points, size_t* point_count) {
    return mvl::api::cluster_call("mvl_ts_int64_get_ranges", handle, [&](mvl::api::handle& h) {
        return mvl::api::read_plain<2, mvl_ts_int64_point, mvl::client::int64_point>(
            h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_string_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                             const mvl_ts_range* ranges, size_t range_count,
                                             mvl_ts_string_point** points, size_t* point_count) {
    return mvl::api::cluster_call("mvl_ts_string_get_ranges", handle, [&](mvl::api::handle& h) {
        // No N is fixed here, as read_strings picks it from the column's stored type.
        return mvl::api::read_strings(h, alias, column, ranges, range_count, points, point_count);
    });
}

MVL_API mvl_error_t mvl_ts_timestamp_get_ranges(mvl_handle_t handle, const char* alias, const char* column,
                                                const mvl_ts_range* ranges, size_t range_count,
                                                mvl_ts_timestamp_point** points, size_t* point_count) {
    return mvl::api::cluster_call("mvl_ts_timestamp_get_ranges", handle, [&](mvl::api::handle& h) {
        return mvl::api::read_plain<3, mvl_ts_timestamp_point, mvl::client::timestamp_point>(
            h, alias, column, ranges, range_count, points, point_count);
    });
}

}  // extern "C"
