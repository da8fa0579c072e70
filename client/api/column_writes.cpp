/*
 * Writes the points of one column as a batch push of a one-column table. rows_of() brings each
 * point type into a common form: numbers and timestamps are viewed in place with a stride, while
 * texts are copied into separate arrays. write_column() then describes the column, replaces symbol
 * texts by codes where needed, tidies the truncate ranges and sends the push. The structures it
 * builds point to each other, to the rows and to the caller's data, so all of these must outlive
 * the send.
 */
#include "client/api/column_writes.h"

#include <fmt/format.h>

#include <algorithm>

#include "client/api/library_log.h"
#include "client/api/push_symbol_codes.h"
#include "client/batch/batch_push.h"
#include "client/requests/symbol_cache.h"

namespace mvl::api {

namespace {
// A view of the caller's points: their timestamps and values where they lie.
template <class Point>
point_rows viewed(std::span<const Point> points, int type) {
    point_rows rows;
    rows.type = type;
    rows.count = points.size();
    // The step from one timestamp or value to the next is a whole point, since the two lie
    // interleaved in the caller's array.
    rows.row_stride = sizeof(Point);
    // front() on an empty span is undefined, so empty input keeps the default pointers.
    if (!points.empty()) {
        rows.timestamps = &points.front().timestamp;
        rows.values = &points.front().value;
    }
    return rows;
}

template <class Point, class Text>
point_rows copied_texts(std::span<const Point> points, int type, Text (*text_of)(const Point&)) {
    point_rows rows;
    rows.type = type;
    rows.count = points.size();
    // Sized unzeroed, then every element written once.
    rows.copied_timestamps.resize(points.size());
    rows.texts.resize(points.size());
    mvl_timespec_t* const times = rows.copied_timestamps.data();
    mvl_string_t* const out = rows.texts.data();
    for (std::size_t i = 0; i < points.size(); ++i) {
        times[i] = points[i].timestamp;
        out[i] = text_of(points[i]);
    }
    // These point into the arrays the rows own, so they last only as long as those arrays. The
    // characters behind each text are still the caller's.
    rows.timestamps = times;
    rows.values = out;
    return rows;
}

bool before(const mvl_timespec_t& a, const mvl_timespec_t& b) noexcept {
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

bool is_text(int type) noexcept {
    return type == MVL_TS_COLUMN_BLOB || type == MVL_TS_COLUMN_STRING;
}
}  // namespace

point_rows rows_of(std::span<const mvl_ts_double_point> points) {
    return viewed(points, MVL_TS_COLUMN_DOUBLE);
}
point_rows rows_of(std::span<const mvl_ts_int64_point> points) {
    return viewed(points, MVL_TS_COLUMN_INT64);
}
point_rows rows_of(std::span<const mvl_ts_timestamp_point> points) {
    return viewed(points, MVL_TS_COLUMN_TIMESTAMP);
}
point_rows rows_of(std::span<const mvl_ts_blob_point> points) {
    return copied_texts<mvl_ts_blob_point, mvl_string_t>(
        points, MVL_TS_COLUMN_BLOB, [](const mvl_ts_blob_point& p) {
            return mvl_string_t{static_cast<const char*>(p.content), p.content_length};
        });
}
point_rows rows_of(std::span<const mvl_ts_string_point> points) {
    return copied_texts<mvl_ts_string_point, mvl_string_t>(
        points, MVL_TS_COLUMN_STRING, [](const mvl_ts_string_point& p) {
            return mvl_string_t{p.content, p.content_length};
        });
}

// Lets blob and string points go into either text column, and string points into a symbol column.
// Blob points into a symbol column, or int64 points into a double column, are refused.
bool accepts_points(std::uint8_t stored, int call_type) noexcept {
    if (stored == call_type) return true;
    if (is_text(stored) && is_text(call_type)) return true;
    return stored == MVL_TS_COLUMN_SYMBOL && call_type == MVL_TS_COLUMN_STRING;
}

// Drops empty and reversed ranges, sorts the rest by begin and then end, and merges them in one
// pass. For example [4,6), [1,4), [2,3), [8,9) becomes [1,6), [8,9).
std::vector<mvl_ts_range> normalised_ranges(std::span<const mvl_ts_range> ranges) {
    std::vector<mvl_ts_range> sorted;
    for (const mvl_ts_range& r : ranges)
        if (before(r.begin, r.end)) sorted.push_back(r);
    std::sort(sorted.begin(), sorted.end(), [](const mvl_ts_range& a, const mvl_ts_range& b) {
        return before(a.begin, b.begin) || (!before(b.begin, a.begin) && before(a.end, b.end));
    });
    std::vector<mvl_ts_range> out;
    for (const mvl_ts_range& r : sorted) {
        // Ranges that merely touch are merged too, since the end is exclusive: [1,4) and [4,6)
        // leave no gap.
        if (!out.empty() && !before(out.back().end, r.begin)) {
            // A range inside the previous one, such as [2,3) in [1,4), must not shorten it.
            if (before(out.back().end, r.end)) out.back().end = r.end;
            continue;
        }
        out.push_back(r);
    }
    return out;
}

// Only symbol columns can fail here. A missing name and an empty one are treated alike, which lets
// write_column() dereference the name afterwards.
mvl_error_t check_symbol_table(const client::column_info& stored, std::string_view column) {
    if (stored.type != MVL_TS_COLUMN_SYMBOL || (stored.symbol_table && !stored.symbol_table->empty()))
        return MVL_SUCCESS;
    log_line(4, fmt::format("Symbol column '{}' does not have it's symbol table name", column));
    return MVL_E_INTERNAL_LOCAL;
}

mvl_error_t write_column(handle& h, const client::transaction_token& token, const column_write& w,
                         const point_rows& rows) {
    const std::uint8_t stored = w.stored->type;
    const std::size_t n = rows.count;
    mvl_exp_batch_push_column column{};
    column.name = {w.column.data(), w.column.size()};
    column.data = rows.values;
    // Declared outside the symbol branch because the push refers to it until the end; it stays
    // empty for other column types.
    client::symbol_code_lists codes;
    // Follows the stored type rather than the type of the call, so string points written to a blob
    // column go out as a blob. Symbol columns are described as strings because their values are
    // still texts, while the schema below keeps the symbol type.
    column.data_type =
        stored == MVL_TS_COLUMN_SYMBOL ? MVL_TS_COLUMN_STRING : static_cast<mvl_ts_column_type_t>(stored);
    mvl_exp_batch_push_column_schema schema_column{};
    schema_column.column_type = static_cast<mvl_ts_column_type_t>(stored);
    schema_column.index = w.stored->index;
    if (stored == MVL_TS_COLUMN_SYMBOL) {
        if (const mvl_error_t s = check_symbol_table(*w.stored, w.column); s != MVL_SUCCESS) return s;
        schema_column.symtable = {w.stored->symbol_table->data(), w.stored->symbol_table->size()};
        client::symbol_table_ref ref(h, *w.stored->symbol_table);
        symbol_rows mapped;
        std::vector<std::int64_t> row_codes;
        // Reads rows.texts, so rows for a symbol column must come from a text overload of
        // rows_of().
        mapped.add(rows.texts, row_codes);
        const client::symbol_name_set names = mapped.names();
        // Codes are assigned for the collected names before any row is converted, because each
        // lookup below needs its code to exist.
        if (!names.empty())
            if (const mvl_error_t s = client::assign_symbol_codes(ref, names); s != MVL_SUCCESS) return s;
        client::symbol_code_map known;
        for (const std::string& name : names) {
            const auto code = ref.code_of(name);
            // A name still without a code stops the write before anything is pushed.
            if (!code) return MVL_E_INTERNAL_LOCAL;
            known.emplace(name, *code);
        }
        mapped.to_codes(row_codes, known);
        // The list is keyed by the column's index in the stored table, not by its position in this
        // push, which is 0.
        codes.emplace_back(static_cast<std::int64_t>(w.stored->index), std::move(row_codes));
    }
    const std::vector<mvl_ts_range> ranges = normalised_ranges(w.truncate);
    mvl_exp_batch_push_table table{};
    table.name = {w.table->alias.data(), w.table->alias.size()};
    table.row_count = n;
    table.column_count = 1;
    table.timestamps = rows.timestamps;
    table.columns = &column;
    table.truncate_ranges = ranges.data();
    table.truncate_range_count = ranges.size();
    table.options = MVL_EXP_BATCH_PUSH_OPTION_NONE;
    const mvl_exp_batch_push_table_schema schema{w.info->shard_size, &schema_column};
    client::push_tables push;
    push.tables = &table;
    push.count = 1;
    push.schemas = &schema;
    push.codes = &codes;
    push.row_strides = &rows.row_stride;
    // The flag decides, not the ranges: a truncating write whose ranges were all dropped as empty
    // still goes out in truncate mode.
    const auto mode =
        w.truncating ? client::batch_push_mode::truncate : client::batch_push_mode::transactional;
    return client::ts_batch_push(h, token, mode, push);
}

}  // namespace mvl::api
