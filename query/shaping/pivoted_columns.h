// The result columns a PIVOT makes: one per pivot value and column of that value's group, named
// by the value's text where a table name stands ("-3.price"; the bare column name for an empty
// text), registered as a column request (kind 21, identity made from the text), a select item
// with the next free output position and an output name.
//
// - pivot_value_group: the value's text and, by column name, the rows of that value; the caller
//   hands the groups in value order.
// - add_pivoted_columns(): each new column is a copy of the group's column (buffers shared),
//   stably sorted by time, read by one item per pivot_reads() of its name, in that order: the
//   identifier for a plain read, else that aggregation over it (make_aggregation_node()), its
//   output name the item's text. A text that
//   gives a column the query already holds (a table of the other side named like a value) is
//   refused before anything is added: one message and 0xC2000042.
// - ORDER BY: a key that sorted by a pivoted column (planning erased it and kept its index under
//   the output name) comes back at its place as one key per new column of that name, in value
//   order and with its direction; order_by_group_sizes then says how many keys each group holds,
//   and the sizes always add up to the number of keys. A reference whose item planning kept
//   (its name is still an output name) is not pivoted; an erased key without new columns drops
//   out with its group.
// - format_pivot_text(): a byte value's text, its bytes without one trailing 0 byte.
// Calling thread only; it only adds to the context.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/wire/column_request_key.h"
#include "query/planner/timestamped_column.h"
#include "query/planning/pivot_plan.h"
#include "query/tree/expression.h"
#include "query/tree/identifier.h"
#include "query/tree/operator_tags.h"
#include "query/tree/selected_entry.h"

namespace mvl::query {

struct query_context;

struct pivot_value_group {
    std::string text;
    std::map<std::string, timestamped_column> columns;
};

// The plain request key (kind 21) of a column, its identity made from the table text.
column_request_key plain_column_key(const std::string& table, const std::string& column);

std::string_view format_pivot_text(std::string_view bytes) noexcept;

// How the selection reads a value column of that name: its aggregations (none for the plain
// column), or the plain column alone when the plan records nothing for it.
std::span<const aggregation_op> pivot_reads(const pivot_plan& pivot, const std::string& column);

std::uint32_t next_output_position(const std::list<selected_entry>& items);

expression make_aggregation_node(const identifier& column, const aggregation_op& aggregation);

mvl_error_t add_pivoted_columns(query_context& context, const std::vector<pivot_value_group>& groups);

}  // namespace mvl::query
