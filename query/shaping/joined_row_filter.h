// The WHERE filter of ASOF joined rows: the joined columns are walked row by row in ascending
// time, the condition is bound to each row's values (row_conditions.h), folded, and the row is
// kept in every column when its truth is true.
//
// - joined_row_cursor: the rows are every distinct time of any column, in ascending order (a
//   k-way merge over the columns' own times); a time a column holds n times gives n rows, the
//   column's rows in order, the columns that hold it fewer times null in the later ones. When all
//   columns share one timeline, the rows are that timeline. At a row each column offers its cell
//   when it has a row at that time, else the null cell. "No row" is an empty time, so a row at
//   the epoch is a row like any other.
// - filter_joined_rows(): every column of the table is replaced by a new column of the same type,
//   origin and storage holding the kept rows: a column's own value where it has one at the row,
//   else its storage's null (an empty byte string). A status thrown while a row is bound or folded
//   (a type mismatch of an operator, for example) ends the walk and is returned, and the table
//   keeps its unfiltered columns; otherwise 0.
// Calling thread; the columns are read while the walk runs and replaced only at its end.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/row_conditions.h"
#include "query/tree/condition.h"

namespace mvl::query {

class joined_row_cursor {
public:
    explicit joined_row_cursor(const column_request_table& columns);

    bool has_row() const noexcept { return current_.has_value(); }
    // The current row's time; empty once every column is walked.
    const std::optional<mvl::timespec>& current_time() const noexcept { return current_; }
    void advance();
    const row_values& values() const noexcept { return values_; }

    std::size_t column_count() const noexcept { return cursors_.size(); }
    // The column's row at the current row time, when it has one (columns in table order).
    std::optional<std::size_t> position_at_row(std::size_t column) const noexcept;

private:
    struct column_cursor {
        const timestamped_column* column = nullptr;
        const std::vector<mvl::timespec>* times = nullptr;
        std::size_t position = 0;
        bool at_row = false;
        result_cell* cell = nullptr;
    };
    void load();

    std::vector<column_cursor> cursors_;
    row_values values_;
    std::optional<mvl::timespec> current_;
};

mvl_error_t filter_joined_rows(const v0::conditional_expression& condition, column_request_table& columns);

}  // namespace mvl::query
