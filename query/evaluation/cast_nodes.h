// The one-operand transforms of value expressions, element by element: CAST(x AS EPOCH_...),
// ip(x) and lookup(...). Constants and columns get the step's new column; placeholders, and an
// element without a column (a qualified reference that found nothing), pass through unchanged.
//
// - Cast: a time-point column to int64 counts since the epoch, s x 10^9 + ns (wrapping), divided
//   toward zero by 1, 10^3, 10^6 or 10^9; a null point stays null; kind word 2. A column of type
//   none gives an empty column of type none; any other storage, and a cast type outside 1 to 4
//   met on a row, fail with 0xB1000022.
// - ip: an int64 column to dotted IPv4 text of its low 32 bits; a null int64 gives a null row
//   (no text); type none as for the cast; any other storage fails with 0xB1000022.
// - lookup: the value SELECT execution already looked up for the element's table (a one-row
//   literal column), or an empty column of the declared type when it found none there (a symbol
//   reads as string); a lookup without results runs against the cluster (lookup_values.h), its
//   failure status thrown. Late results are found by the operand printed as query text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "query/evaluation/expression_execution.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

struct late_lookup {
    expression operand;
    // Per table name, the value looked up (type -1 when the table has none).
    std::unordered_map<std::string, single_value> values;
};

// (found, the table's value): not found when no entry has the operand; found with a null value
// (type -1) when the entry has no value for the table.
std::pair<bool, single_value> find_lookup_value(const std::vector<late_lookup>& lookups,
                                                const expression& operand, std::string_view table);

// The value type of an empty lookup result for a declared column type.
std::int32_t lookup_result_type(kernel::column_type type) noexcept;

// The steps: null in, null out; throw mvl_error_t 0xB1000022 as described above.
std::shared_ptr<timestamped_column> cast_column_to_epoch(const std::shared_ptr<timestamped_column>& column,
                                                         cast_type type);
std::shared_ptr<timestamped_column> format_ip_column(const std::shared_ptr<timestamped_column>& column);

evaluated_value evaluate_cast_node(const expression& node, const evaluated_value& operand);
evaluated_value evaluate_ip_node(const evaluated_value& operand);
evaluated_value evaluate_lookup_node(const expression_evaluator& evaluator, const expression& node,
                                     const evaluated_value& operand);

}  // namespace mvl::query
