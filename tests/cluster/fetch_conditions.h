// The conditions that select fetches (134) carried to stand-in nodes, kept per node so tests can
// read back what the client wrote. The node answers such a fetch from the rows the condition
// keeps (column_rows.h).
#pragma once

#include <vector>

#include "query/tree/condition.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

void note_fetch_condition(const node& n, query::v0::conditional_expression condition);

// Every condition the node was sent since the last call, in arrival order.
std::vector<query::v0::conditional_expression> take_fetch_conditions(const node& n);

}  // namespace mvl::testing
