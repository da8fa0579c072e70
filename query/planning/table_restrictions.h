// The WHERE condition cut into per-column restrictions before the requests are built, for
// execution to select each column's rows with.
//
// - build_table_restrictions(): when the WHERE names columns of several tables
//   (single_qualifier false) the condition is split into pieces that read one column each and a
//   residue over them; each piece becomes the restriction of its column (a piece on a column no
//   table qualifies is given to every FROM table that has the column); every requested column
//   gets a default restriction with the condition true, and those without a piece of their own
//   follow the residue as bare references. A split the tree does not allow ends the step with
//   the status it throws and "Cannot cut the WHERE condition into per-column restrictions."; a
//   missing table or column appends one message and ends it, leaving
//   the maps with what was made so far. A piece written with its table on a column that a piece
//   written without a table restricts too is filed in `qualified_restrictions`, the other staying
//   in `column_restrictions`: the residue reads each leaf's own.
// - Each restriction carries the table's word (its shard size), the column's type, index and
//   symbol table, its condition with the table's own FIND values, and the RESTRICT TO column of
//   that table.
// Calling thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/api.h"
#include "query/planner/sub_condition.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"

namespace mvl::query {

struct query_context;

inline constexpr std::uint8_t unset_column_type = 255;

struct column_restriction {
    std::int64_t table_value = 0;
    std::uint8_t column_type = unset_column_type;
    std::uint64_t column_index = 0;
    std::optional<std::string> column_symtable;
    v0::conditional_expression condition;
    std::uint8_t restrict_kind = 21;
    std::uint8_t restrict_type = unset_column_type;
    std::uint64_t restrict_index = 0;
    std::optional<std::string> restrict_symtable;
    std::uint8_t by_type = unset_column_type;
    std::uint64_t by_index = 0;
    std::optional<std::string> by_symtable;
};

// Nodes keep their place: execution holds references into the maps.
using column_restriction_map =
    std::unordered_map<identifier, column_restriction, identifier_hash, identifier_equal>;

struct restriction_piece {
    identifier column;
    v0::conditional_expression condition;
};
using restriction_work_list = std::vector<restriction_piece>;

std::size_t count_column_requests(const query_context& context);

// A copy in which every FIND equal to one the table evaluated is that table's node.
v0::conditional_expression condition_for_table(const query_context& context, const identifier& table,
                                               const v0::conditional_expression& c);
// The same with the table's own FIND nodes given; none leaves the copy unchanged.
v0::conditional_expression condition_for_table(std::span<const find> finds,
                                               const v0::conditional_expression& c);

std::pair<column_restriction, mvl_error_t> restrict_to_info(query_context& context,
                                                            const column_map& columns);
std::pair<column_restriction, mvl_error_t> make_column_restriction(query_context& context,
                                                                   const identifier& column,
                                                                   v0::conditional_expression c);

mvl_error_t build_table_restrictions(query_context& context, restriction_work_list& work);

}  // namespace mvl::query
