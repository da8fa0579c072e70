// Operators over columns of rows per range (timestamped_column's row ranges: an aggregation without
// GROUP BY over several ranges): each range computed as that range alone would be.
//
// - apply_by_range(): with an operand of rows per range and any other at most one row (a literal,
//   or none), `apply` runs once per range, over that range's rows of each operand of rows per
//   range (a column of its kind word, type and aggregation) and the other as it is. A range's null
//   row (of an aggregation without a value there, or held at the null time for a range without
//   one) is left out, as that range alone gives no row: beside it a value picked at a time gives
//   no row either, not a null at that time. The results' rows become the result's, each of its
//   range, ordered by time, then range. A range whose result holds no row holds a null row at the
//   null time: every item keeps each range's row, computed or not. The result takes the first
//   range's type and kind word.
// - Otherwise (no operand of rows per range, or beside one a column of several rows not per
//   range, a table's own rows) `apply` runs once over the operands as they are.
// The operands are read, never changed; a left operand no one else holds may be used up.
#pragma once

#include <functional>
#include <memory>

#include "query/planner/timestamped_column.h"

namespace mvl::query {

using column_operator = std::function<std::shared_ptr<timestamped_column>(
    std::shared_ptr<timestamped_column>, std::shared_ptr<timestamped_column>)>;

std::shared_ptr<timestamped_column> apply_by_range(std::shared_ptr<timestamped_column> left,
                                                   std::shared_ptr<timestamped_column> right,
                                                   const column_operator& apply);

}  // namespace mvl::query
