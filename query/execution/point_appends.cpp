#include "query/execution/point_appends.h"

#include <variant>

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

}  // namespace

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
