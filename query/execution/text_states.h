// The states the nodes aggregate a text column into, in the forms the results show: the nodes
// fold a SYMBOL column over its codes and a STRING column's first and last as byte points, and
// the results hold texts of type STRING.
//
// - show_text_states(): a symbol column's states named (name_symbol_codes(), whose failure is
//   returned), a STRING column's relabelled as strings; other columns' states stay as they are.
// Calling thread, once the nodes' states are merged.
#pragma once

#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/wire/aggregation_state.h"
#include "query/planner/table_info.h"

namespace mvl::query {

mvl_error_t show_text_states(api::handle& h, const column_info& column,
                             std::vector<aggregation_state>& states);

}  // namespace mvl::query
