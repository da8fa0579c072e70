/*
 * Filters several timestamped columns together by walking them as one table of rows merged on
 * time. The cursor keeps one position per column; load() finds the earliest pending time and fills
 * the row's values, and advance() moves past it. filter_joined_rows() binds and folds the
 * condition for each row, appends kept rows to new columns, and swaps these in after the walk.
 * Cursors, new columns and table entries are matched by index, so all rely on the table's
 * iteration order.
 */
#include "query/shaping/joined_row_filter.h"

#include <limits>
#include <memory>

#include "client/api/api_exception.h"
#include "query/tree/constant_folding.h"

namespace mvl::query {

namespace joined_row_filter_detail {

result_cell gap_cell() noexcept {
    result_cell cell{};
    cell.type = MVL_QUERY_CELL_NULL;
    return cell;
}

// The kept rows of one column: its own value where the row has one, else its storage's null.
void append_kept_row(timestamped_column& out, const timestamped_column& source,
                     std::optional<std::size_t> position, const mvl::timespec& time,
                     const mvl::shared_buffer& empty) {
    std::visit(
        [&](const auto& rows) {
            using value_type = typename std::decay_t<decltype(rows)>::value_type;
            if (position) {
                // Builds a copy, since the source column must stay intact in case a later row
                // fails.
                out.append(time, value_type(rows.values[*position]));
            } else if constexpr (std::is_same_v<value_type, mvl::shared_buffer>) {
                out.append(time, mvl::shared_buffer(empty));
            } else if constexpr (std::is_same_v<value_type, mvl::timespec>) {
                out.append(time, mvl::timespec::null());
            } else if constexpr (std::is_same_v<value_type, double>) {
                out.append(time, null_double);
            } else {
                out.append(time, std::numeric_limits<std::int64_t>::min());
            }
        },
        source.storage());
}

std::shared_ptr<timestamped_column> filtered_like(const timestamped_column& source) {
    auto out = std::make_shared<timestamped_column>(source.kind_word(), source.type());
    out->reset_storage(source.kind());
    // The source's size is a starting capacity, not a limit: times {1, 3} joined with {2} can give
    // three kept rows.
    out->reserve(source.size());
    return out;
}

}  // namespace joined_row_filter_detail

joined_row_cursor::joined_row_cursor(const column_request_table& columns) {
    cursors_.reserve(columns.size());
    values_.reserve(columns.size());
    for (const auto& [key, column] : columns) {
        column_cursor c;
        // A null column leaves times null as well, so load() passes over it and its cell stays
        // NULL.
        c.column = column.get();
        if (c.column) c.times = std::visit([](const auto& rows) { return &rows.times; }, c.column->storage());
        // Elements of an unordered map keep their address, so each cursor writes its cell in place.
        c.cell = &values_.emplace(key, joined_row_filter_detail::gap_cell()).first->second;
        cursors_.push_back(c);
    }
    // Makes the first row current, so has_row() can be asked before any advance().
    load();
}

std::optional<std::size_t> joined_row_cursor::position_at_row(std::size_t column) const noexcept {
    const column_cursor& c = cursors_[column];
    if (!c.at_row) return std::nullopt;
    return c.position;
}

// The smallest pending time becomes the row, which gives ascending rows provided each column's
// times ascend. Times {1, 1, 3} and {1, 2} give rows 1 (both), 1 (first), 2 (second) and 3
// (first).
void joined_row_cursor::load() {
    // The old time is not later than any pending one, so if it stayed, no time would replace it
    // and the walk would not end.
    current_.reset();
    for (const column_cursor& c : cursors_) {
        if (!c.times || c.position >= c.times->size()) continue;
        const mvl::timespec& t = (*c.times)[c.position];
        if (!current_ || t < *current_) current_ = t;
    }
    // Needs the final minimum, hence a second loop.
    for (column_cursor& c : cursors_) {
        c.at_row = current_ && c.times && c.position < c.times->size() && (*c.times)[c.position] == *current_;
        *c.cell = c.at_row ? c.column->cell_at(c.position) : joined_row_filter_detail::gap_cell();
    }
}

void joined_row_cursor::advance() {
    // Columns without a cell in this row wait at their later time.
    for (column_cursor& c : cursors_)
        if (c.at_row) ++c.position;
    load();
}

mvl_error_t filter_joined_rows(const v0::conditional_expression& condition, column_request_table& columns) {
    using namespace joined_row_filter_detail;
    std::vector<std::shared_ptr<timestamped_column>> filtered;
    filtered.reserve(columns.size());
    for (const auto& entry : columns)
        filtered.push_back(entry.second ? filtered_like(*entry.second)
                                        : std::make_shared<timestamped_column>());
    // One empty buffer serves every gap in the byte string columns.
    const mvl::shared_buffer empty = make_shared_buffer();
    try {
        for (joined_row_cursor cursor(columns); cursor.has_row(); cursor.advance()) {
            const v0::conditional_expression folded =
                rewrite_expression(bind_row_condition(condition, cursor.values()));
            // False and NULL both skip the row.
            if (truth_value(folded) != truth_true) continue;
            std::size_t i = 0;
            for (const auto& entry : columns) {
                if (entry.second)
                    append_kept_row(*filtered[i], *entry.second, cursor.position_at_row(i),
                                    *cursor.current_time(), empty);
                // Counts null columns too, which keeps i in step with the cursor and the new
                // columns.
                ++i;
            }
        }
    } catch (mvl_error_t status) {
        return status;
    } catch (const api_exception& e) {
        return e.status();
    }
    std::size_t i = 0;
    // The cursor holds raw pointers into the old columns, so they are replaced after it is gone.
    for (auto it = columns.begin(); it != columns.end(); ++it) it.value() = std::move(filtered[i++]);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
