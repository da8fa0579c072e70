// PIVOT planning: the PIVOT column and the selection checked, the pivoted tables chosen for the
// join kind, the PIVOT column requested from each, the value columns recorded, and the columns
// the PIVOT replaces taken out of the selection, GROUP BY and ORDER BY before the output is named
// again. Every refusal appends one message and gives 0xC2000042; what earlier tables wrote stays.
//
// - analyse_pivot_item(): a selected item may be a column, an aggregation straight over a
//   column, or lookup('prefix' || column) without a value type, and never named. Messages show
//   the item's name, or its expression as query text.
// - check_pivot_column(): the PIVOT ON item is such an item, unqualified, not an aggregation, and
//   selected in the same form (a lookup over the same column for the lookup form).
// - plan_pivot(): the above, then per pivoted table (see pivot_tables()) the column must exist
//   with one type in all of them: "PIVOT column '{}' is not found in table '{}'", "PIVOT is applied
//   on columns with different types ({} but '{}.{}' is {})"; a join kind without pivoted tables
//   gives "PIVOT column '{}' is unsupported with {} join".
// Walks keep their pending nodes on a stack of their own. Calling thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/tree/identifier.h"
#include "query/tree/operator_tags.h"
#include "query/tree/parsed_select.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct query_context;

struct pivot_item {
    mvl_error_t status = MVL_SUCCESS;
    bool valid = false;
    identifier column;
    std::optional<aggregation_op> aggregation;
    std::optional<std::string> prefix;
};

pivot_item analyse_pivot_item(std::vector<std::string>& messages, const selected_entry& item);

struct pivot_column_check {
    mvl_error_t status = MVL_SUCCESS;
    std::string column;
    std::optional<std::string> prefix;
};

pivot_column_check check_pivot_column(query_context& context, const selected_entry& pivot);

// The names of the FROM tables of both join sides, the input of pivot_tables().
std::vector<std::string> from_table_names(const query_context& context);

mvl_error_t plan_pivot(const ast::parsed_select& select, query_context& context);

}  // namespace mvl::query
