// Which columns each part of a condition reads, and the cut of a condition into column
// restrictions plus the residual tree that combines their results.
//
// - Every condition node carries `dependencies`: after annotation, the distinct column
//   references of its sub-tree, ascending by table text then column text. Annotation appends
//   (and removes the duplicates again), so annotating twice changes nothing.
// - The split takes every node that reads exactly one column whole, as that column's restriction,
//   and rebuilds the nodes above as residual nodes. It throws the status (mvl_error_t) after one
//   debug line: 0xE3000002 for a leaf other than a column, or a node with no dependencies (the
//   tree was not annotated); 0xF3000011 for a column met directly under a node reading several
//   columns, or a column restricted in two separate places (one restriction cannot stand for
//   both). Entries stored before a throw stay in the container.
#pragma once

#include <tsl/robin_set.h>

#include <list>

#include "query/planner/sub_condition.h"
#include "query/tree/condition.h"

namespace mvl::query {

using dependency_list = std::list<identifier>;

// Fills the dependencies of every node; returns the root's.
dependency_list annotate_dependencies(v0::conditional_expression& c);
// The root's list as stored (a column: itself; other leaves: none); children are not visited.
dependency_list condition_dependencies(const v0::conditional_expression& c);
// Moves source's entries into target, sorts it and keeps the first of each run of equal entries.
void append_dependencies(dependency_list& target, dependency_list&& source);

using referenced_column_set = tsl::robin_set<identifier, identifier_hash, identifier_equal>;
// Every column reference of the tree, as written; node lists are not read.
referenced_column_set referenced_columns(const v0::conditional_expression& c);

sub_conditional_expression split_condition(const v0::conditional_expression& c,
                                           column_restrictions& restrictions);

}  // namespace mvl::query
