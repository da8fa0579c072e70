// The closed vocabularies of the query language: process-wide constant (name, value) tables,
// made by static initialisation and never written afterwards (any thread may read them).
//
// Names are written in upper case (function names in lower case); lookups fold ASCII case. The
// enumerated-name parsers lower-case them for lookup and upper-case them for their description.
// The two reserved table keys are entry keys whose ring id covers the text and its NUL.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "query/tree/join_kinds.h"
#include "query/tree/privilege.h"
#include "query/tree/value_kinds.h"
#include "runtime/names/entry_key.h"
#include "runtime/names/entry_type_names.h"

namespace mvl::query {

template <class E>
using name_entry = std::pair<std::string_view, E>;
template <class E>
using name_list = std::span<const name_entry<E>>;

extern const name_list<kernel::column_type> column_type_names;
extern const name_list<cast_type> cast_type_names;
// Only the ASOF kinds are reachable by name.
extern const name_list<join_type> asof_join_type_names;
extern const name_list<interpolation_direction> interpolation_direction_names;
extern const name_list<interpolation_type> interpolation_type_names;
// Lower-case keys in insertion order.
extern const name_list<aggregation_type> aggregation_names;
extern const name_list<aggregation_type> moving_function_names;

// The privilege names of GRANT and REVOKE: 16 entries, DENIED first and ALL last.
extern const name_list<auth::privilege> privilege_names;

// The entry-type names of FIND's TYPE=..., as the shared table orders them.
extern const name_list<std::uint8_t> entry_type_names;

// The pseudo table of rows and aggregations merged across several FROM tables.
inline constexpr char multitables_name[] = "$multitables";
const api::entry_key& multitables_key();  // multitables_name
const api::entry_key& no_table_key();     // "$none"

}  // namespace mvl::query
