// The conditions that select fetches (134) carried to stand-in nodes, kept per node so tests can
// read back what the client wrote. The node answers such a fetch from the rows the condition
// keeps (column_rows.h). A node keeps the latest kept_fetch_conditions: a statement over a
// thousand tables under a long condition would otherwise hold every table's tree until the
// process ends.
#pragma once

#include <cstddef>
#include <vector>

#include "query/tree/condition.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

inline constexpr std::size_t kept_fetch_conditions = 64;

void note_fetch_condition(const node& n, query::v0::conditional_expression condition);

// The conditions the node was sent since the last call (the latest kept_fetch_conditions), in
// arrival order.
std::vector<query::v0::conditional_expression> take_fetch_conditions(const node& n);

// Called as a node ends: the record is keyed by the node's address, which a later node may take.
void forget_fetch_conditions(const node& n);

}  // namespace mvl::testing
