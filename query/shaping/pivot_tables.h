// Which of a statement's tables a PIVOT regroups, by the kind of its join. Planning, the PIVOT
// step and the late lookup of pivot values all ask here, so that they agree.
//
// - from_table_references(): one unqualified reference (zero identity) per FROM table name,
//   sorted by identifier::less, each name once.
// - pivot_tables(): no join → the FROM tables; a left join (1, 4) → the plan's right tables, a
//   right join (2, 5, 7) → its left tables, each copied in its own order; outer (3, 6) and any
//   other kind byte → the FROM tables, then the left and right tables not yet among them, in
//   identifier::less order (an equivalent reference already there is kept), or nothing when that
//   union is empty: the join kind admits no PIVOT, and each caller words that its own way.
// - join_type_name(): the text a message gives a join kind; "<invalid>" outside 0 to 7.
// Plain functions over their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "query/planning/join_plan.h"
#include "query/tree/identifier.h"

namespace mvl::query {

std::vector<identifier> from_table_references(std::span<const std::string> from_names);

std::optional<std::vector<identifier>> pivot_tables(std::span<const std::string> from_names,
                                                    const join_plan& join);

const char* join_type_name(std::uint8_t kind) noexcept;

}  // namespace mvl::query
