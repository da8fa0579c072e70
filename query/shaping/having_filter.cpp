/*
 * Removes the result rows for which a condition is not true. A condition settled by truth_value()
 * needs no row; otherwise one pass marks the rows to keep and a second removes the rest, so a
 * throw while marking leaves the table untouched.
 */
#include "query/shaping/having_filter.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "query/evaluation/condition_evaluator.h"
#include "query/shaping/row_conditions.h"
#include "query/tree/constant_folding.h"

namespace mvl::query {

void filter_rows_having(query_result& result, v0::conditional_expression condition) {
    switch (truth_value(condition)) {
        case truth_true:
            return;
        case truth_false:
            result.rows.clear();
            return;
        default:
            break;
    }
    std::unordered_map<std::string_view, std::size_t> column_of;
    // emplace() ignores a name already present, so the first of two like-named columns wins.
    for (std::size_t i = 0; i < result.column_names.size(); ++i) column_of.emplace(result.column_names[i], i);

    std::vector<bool> keep(result.rows.size());
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        const result_rows::const_row row = std::as_const(result.rows)[r];
        v0::conditional_expression bound = bind_identifiers(condition, [&](const identifier& reference) {
            result_cell cell{};
            cell.type = MVL_QUERY_CELL_NULL;
            const auto column = column_of.find(reference.column);
            // A row may hold fewer cells than there are column names; the cell then stays NULL.
            if (column != column_of.end() && column->second < row.size()) cell = row[column->second];
            return cell_to_condition_literal(cell);
        });
        // Any result other than 1 drops the row.
        keep[r] = evaluate_condition(bound) == 1;
    }
    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < result.rows.size(); ++r)
        if (keep[r]) kept.push_back(r);
    if (kept.size() != result.rows.size()) result.rows.keep_rows(kept);
}

}  // namespace mvl::query
