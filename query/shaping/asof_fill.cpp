/*
 * Rebuilds the columns of an ASOF join so that their rows stand at the time points the join asks
 * for. align_column_to_join() picks a timeline from the join kind and the column's side, then
 * aligns the column to it or merges it in. Both operations fill a fresh column of the same storage
 * and move it over the source at the end, so a throw on the way leaves the source as it was. The
 * loops in align_rows() and merge_rows() walk rows and points together once, so both need
 * ascending times; row_writer decides what a point without a row of its own receives.
 */
#include "query/shaping/asof_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "query/execution/column_values.h"

namespace mvl::query {

namespace asof_fill_detail {

// The null of each storage; byte strings share one empty buffer per fill.
template <class Value>
struct null_source {
    Value operator()() const { return null_value_of<Value>(); }
};
template <>
struct null_source<mvl::timespec> {
    mvl::timespec operator()() const { return mvl::timespec::null(); }
};
template <>
struct null_source<mvl::shared_buffer> {
    mvl::shared_buffer empty = make_shared_buffer();
    mvl::shared_buffer operator()() const { return empty; }
};

// No value means the point is written as null. An int64 result is truncated: 0 at 1 s and 10 at 4
// s give 3.33 at 2 s, written as 3.
template <class Value>
std::optional<Value> interpolated(const mvl::timespec& a, const Value& va, const mvl::timespec& b,
                                  const Value& vb, const mvl::timespec& t) {
    if constexpr (std::is_same_v<Value, double> || std::is_same_v<Value, std::int64_t>) {
        // A null marker is no number to interpolate towards.
        if (is_null_row(va) || is_null_row(vb)) return std::nullopt;
        const double v = interpolate_at(a, static_cast<double>(va), b, static_cast<double>(vb), t);
        if constexpr (std::is_same_v<Value, double>) {
            return v;
        } else {
            const std::int64_t n = to_int64_truncated(v);
            if (is_null_value(n)) return std::nullopt;
            return n;
        }
    } else {
        // The callers refuse LINEAR over these storages before any row is written.
        return std::nullopt;
    }
}

// Writes the rows of one fill in order, all of one storage.
template <class Value>
struct row_writer {
    const column_rows<Value>& source;
    timestamped_column& out;
    null_source<Value> nulls;
    bool linear = false;

    void copy(std::size_t j) { out.append(source.times[j], Value(source.values[j])); }
    void value(const mvl::timespec& t, const Value& v) { out.append(t, Value(v)); }
    void null(const mvl::timespec& t) { out.append(t, nulls()); }

    // A point before row `next`, with the anchor at or before it (or none).
    void between(const mvl::timespec& t, std::optional<std::size_t> anchor, std::size_t next) {
        // In align_rows() the anchor can lie after the point, when the rows start later and
        // BACKWARD did not fill it; its value must not reach back, so the point is null.
        if (!anchor || t < source.times[*anchor]) return null(t);
        if (!linear) return value(t, source.values[*anchor]);
        const std::optional<Value> v = interpolated(source.times[*anchor], source.values[*anchor],
                                                    source.times[next], source.values[next], t);
        if (v) return value(t, *v);
        null(t);
    }

    // The points after the last row: the anchor's value under FORWARD when the anchor lies at or
    // before the first of them, else null; a point repeated at the anchor's own time (rows of the
    // driving side sharing it) is no later than that row and takes its value whatever the direction.
    void after_rows(timeline_view rest, std::optional<std::size_t> anchor, bool forward) {
        if (rest.empty()) return;
        // One test at the first point serves the whole rest, as the points ascend: with the last
        // row at 3 s, the points 4 s and 5 s both take its value under FORWARD.
        const bool carry = forward && anchor && source.times[*anchor] <= rest.front();
        for (const mvl::timespec& t : rest) {
            if (carry || (anchor && source.times[*anchor] == t))
                value(t, source.values[*anchor]);
            else
                null(t);
        }
    }
};

bool has_direction(const interpolation_spec& s, interpolation_direction d) noexcept {
    return (static_cast<std::int32_t>(s.limit_direction) & static_cast<std::int32_t>(d)) != 0;
}

// Needs a non-empty timeline, since it reads front() and back(). Example: rows 10 at 1 s and 30 at
// 3 s, points 2 s and 4 s. `first` is row 1 and the anchor row 0; 2 s gets 10 under CONSTANT or 20
// under LINEAR. Row 1 then becomes the anchor, and 4 s gets 30 under FORWARD, else null.
template <class Value>
void align_rows(const column_rows<Value>& rows, timestamped_column& out, timeline_view timeline,
                const interpolation_spec& spec) {
    row_writer<Value> w{rows, out, {}, spec.method == interpolation_type::linear};
    const std::size_t n = rows.times.size();
    const std::size_t m = timeline.size();
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(rows.times.begin(), rows.times.end(), timeline.front()) - rows.times.begin());
    // The first anchor is taken whatever its value.
    std::optional<std::size_t> anchor;
    if (n > 0) anchor = first > 0 ? first - 1 : first;
    std::size_t i = 0;
    if (anchor && has_direction(spec, interpolation_direction::backward)) {
        for (; i < m && timeline[i] < rows.times[*anchor]; ++i) w.value(timeline[i], rows.values[*anchor]);
    }
    std::size_t j = first;
    while (i < m && j < n) {
        // A null row neither matches a point nor becomes the anchor here, so the last real value
        // carries past it.
        if (is_null_row(rows.values[j])) {
            ++j;
        } else if (timeline[i] == rows.times[j]) {
            w.copy(j);
            anchor = j;
            ++i;
            ++j;
        } else if (rows.times[j] < timeline[i]) {
            anchor = j;
            ++j;
        } else {
            w.between(timeline[i], anchor, j);
            ++i;
        }
    }
    if (i == m) {
        // Rows beyond the timeline's count at its last point stay: duplicates.
        for (; j < n; ++j) {
            if (is_null_row(rows.values[j])) continue;
            // With the single point 2 s and rows at 2 s, 2 s and 3 s, the second row is written
            // too and the third ends the loop; the result can be longer than the timeline.
            if (rows.times[j] != timeline.back()) break;
            w.copy(j);
        }
        return;
    }
    w.after_rows(timeline.subspan(i), anchor, has_direction(spec, interpolation_direction::forward));
}

// Unlike in align_rows(), no row is dropped and a null row becomes the anchor too, so points
// between it and the next row are null. Rows at 1 s and 3 s with points 2 s, 3 s and 4 s give rows
// at 1, 2, 3 and 4 s: the row at 3 s absorbs the point there.
template <class Value>
void merge_rows(const column_rows<Value>& rows, timestamped_column& out, timeline_view timeline,
                const interpolation_spec& spec) {
    row_writer<Value> w{rows, out, {}, spec.method == interpolation_type::linear};
    const std::size_t n = rows.times.size();
    const std::size_t m = timeline.size();
    std::size_t i = 0;
    std::optional<std::size_t> anchor;
    if (n > 0) {
        const bool backward = has_direction(spec, interpolation_direction::backward);
        for (; i < m && timeline[i] < rows.times[0]; ++i) {
            if (backward)
                w.value(timeline[i], rows.values[0]);
            else
                w.null(timeline[i]);
        }
        anchor = 0;
    }
    std::size_t j = 0;
    while (i < m && j < n) {
        if (timeline[i] == rows.times[j]) {
            w.copy(j);
            anchor = j;
            ++i;
            ++j;
        } else if (rows.times[j] < timeline[i]) {
            w.copy(j);
            anchor = j;
            ++j;
        } else {
            w.between(timeline[i], anchor, j);
            ++i;
        }
    }
    // At most one of these two tails has anything left, because the loop above stops when either
    // side runs out.
    for (; j < n; ++j) w.copy(j);
    w.after_rows(timeline.subspan(i), anchor, has_direction(spec, interpolation_direction::forward));
}

// LINEAR has no meaning over byte strings and time points.
void check_interpolable(const timestamped_column& column, const interpolation_spec& spec) {
    if (spec.method != interpolation_type::linear) return;
    if (column.kind() == storage_kind::buffers || column.kind() == storage_kind::timestamps)
        throw column_type_mismatch;
}

timestamped_column empty_like(const timestamped_column& source, std::size_t rows) {
    timestamped_column rebuilt(source.kind_word(), source.type());
    rebuilt.reset_storage(source.kind());
    rebuilt.reserve(rows);
    return rebuilt;
}

}  // namespace asof_fill_detail

// Needs a before b, which between() provides: its anchor is no later than the point and its next
// row is later. For 10 at 1 s and 30 at 3 s, t = 2.5 s gives f = 1.5 / 2 = 0.75 and the value 25.
double interpolate_at(const mvl::timespec& a, double va, const mvl::timespec& b, double vb,
                      const mvl::timespec& t) noexcept {
    const auto seconds = [](const mvl::timespec& p) {
        return static_cast<double>(p.seconds) + static_cast<double>(p.nanoseconds) / 1e9;
    };
    const double at = seconds(a);
    const double f = (seconds(t) - at) / (seconds(b) - at);
    return std::lerp(va, vb, f);
}

// An unqualified record holds the table's name in its column field: one with just `trades` there
// fits every column of the table trades, while a qualified record fits a single column.
bool column_of_table_record(const table_column_id& column, const identifier& record) {
    if (!record.table.empty()) return record.table == column.table && record.column == column.column;
    return column.table == record.column;
}

bool column_belongs_to_side(const table_column_id& column, const join_side& side) {
    return !side.tables.empty() && column_of_table_record(column, *side.tables.begin());
}

// Compares row counts, not times: a side's own column with as many rows as the timeline is taken
// as already lying on it and is not rebuilt.
bool column_needs_alignment(const timestamped_column& column, const table_column_id& id,
                            const join_side& side) {
    return !(column_belongs_to_side(id, side) && column.size() == side.timeline.size());
}

// The four-iterator form compares lengths too, so a list that is only the start of the other does
// not count as equal; two empty lists do.
bool is_self_join(const join_plan& plan) {
    return std::equal(plan.left.tables.begin(), plan.left.tables.end(), plan.right.tables.begin(),
                      plan.right.tables.end(), identifier::equals);
}

// The return value is 0 on each path; a LINEAR refusal leaves as a thrown mvl_error_t instead.
// `merged` is read under asof_full only, for a column of neither side.
mvl_error_t align_column_to_join(const join_plan& plan, const table_column_id& id, timeline_view merged,
                                 timestamped_column& column) {
    if (!is_asof_join(plan.kind) || is_self_join(plan)) return MVL_SUCCESS;
    switch (plan.kind) {
        case join_type::asof_left:
            if (column_needs_alignment(column, id, plan.left))
                align_column_to_timeline(column, plan.left.timeline, plan.interpolation);
            break;
        case join_type::asof_right:
            if (column_needs_alignment(column, id, plan.right))
                align_column_to_timeline(column, plan.right.timeline, plan.interpolation);
            break;
        case join_type::asof_right_time:
            align_column_to_timeline(column, plan.right.timeline, plan.interpolation);
            break;
        case join_type::asof_full:
            if (column_belongs_to_side(id, plan.left))
                merge_timeline_into_column(column, plan.right.timeline, plan.interpolation);
            else if (column_belongs_to_side(id, plan.right))
                merge_timeline_into_column(column, plan.left.timeline, plan.interpolation);
            else
                merge_timeline_into_column(column, merged, plan.interpolation);
            break;
        default:
            break;
    }
    return MVL_SUCCESS;
}

void align_column_to_timeline(timestamped_column& column, timeline_view timeline,
                              const interpolation_spec& interpolation) {
    using namespace asof_fill_detail;
    if (timeline.empty()) {
        column.clear();
        return;
    }
    check_interpolable(column, interpolation);
    timestamped_column rebuilt = empty_like(column, timeline.size());
    // The visit picks the typed loop for the column's storage. The rows it reads still belong to
    // `column`, so the replacement has to wait until it is done.
    std::visit([&](const auto& rows) { align_rows(rows, rebuilt, timeline, interpolation); },
               column.storage());
    replace_column_contents(rebuilt, column);
}

void merge_timeline_into_column(timestamped_column& column, timeline_view timeline,
                                const interpolation_spec& interpolation) {
    using namespace asof_fill_detail;
    if (timeline.empty()) return;
    check_interpolable(column, interpolation);
    timestamped_column rebuilt = empty_like(column, column.size() + timeline.size());
    std::visit([&](const auto& rows) { merge_rows(rows, rebuilt, timeline, interpolation); },
               column.storage());
    replace_column_contents(rebuilt, column);
}

void replace_column_contents(timestamped_column& rebuilt, timestamped_column& source) {
    source = std::move(rebuilt);
}

}  // namespace mvl::query
