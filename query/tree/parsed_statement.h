// mvl::query::ast::parsed_statement: the one statement of a query text, as its grammar read it.
//
// The alternative's index is the statement kind the query runner dispatches on; the order is a
// contract (pinned below), not the order in which the grammar tries the statements.
#pragma once

#include <variant>

#include "query/tree/parsed_alter_table.h"
#include "query/tree/parsed_analyze.h"
#include "query/tree/parsed_create_table.h"
#include "query/tree/parsed_delete.h"
#include "query/tree/parsed_drop_table.h"
#include "query/tree/parsed_grant.h"
#include "query/tree/parsed_insert_table.h"
#include "query/tree/parsed_market_statements.h"
#include "query/tree/parsed_nuke.h"
#include "query/tree/parsed_reload_user_config.h"
#include "query/tree/parsed_revoke.h"
#include "query/tree/parsed_select.h"
#include "query/tree/parsed_show_disk_usage.h"
#include "query/tree/parsed_show_grants.h"
#include "query/tree/parsed_show_table.h"
#include "query/tree/parsed_show_tables.h"
#include "query/tree/parsed_trim.h"
#include "query/tree/parsed_update.h"

namespace mvl::query::ast {

using parsed_statement = std::variant<parsed_alter_table,          // 0
                                      parsed_analyze,              // 1
                                      parsed_create_table,         // 2
                                      parsed_delete,               // 3
                                      parsed_drop_table,           // 4
                                      parsed_insert_table,         // 5
                                      parsed_orderbook,            // 6
                                      parsed_slippage,             // 7
                                      parsed_nuke,                 // 8
                                      parsed_select,               // 9
                                      parsed_show_grants,          // 10
                                      parsed_show_table,           // 11
                                      parsed_show_tables,          // 12
                                      parsed_show_disk_usage,      // 13
                                      parsed_trim,                 // 14
                                      parsed_grant,                // 15
                                      parsed_revoke,               // 16
                                      parsed_update,               // 17
                                      parsed_reload_user_config>;  // 18

namespace statement_index {
// Names for the alternatives' positions, usable as case labels when switching on index(). They are
// kept by hand: a statement inserted in the middle of the variant shifts every later number, so
// both lists have to change together. delete_ carries an underscore because delete is a keyword.
inline constexpr std::size_t alter_table = 0, analyze = 1, create_table = 2, delete_ = 3, drop_table = 4,
                             insert_table = 5, orderbook = 6, slippage = 7, nuke = 8, select = 9,
                             show_grants = 10, show_table = 11, show_tables = 12, show_disk_usage = 13,
                             trim = 14, grant = 15, revoke = 16, update = 17, reload_user_config = 18;
}  // namespace statement_index

// Indices run from 0 to 18. A statement added to or taken from the variant stops the build here
// until the constants are looked at again.
static_assert(std::variant_size_v<parsed_statement> == 19);
// Together with the three checks below this ties four names to their types. The size check cannot
// notice two alternatives changing places; these can, for the positions they name.
static_assert(
    std::is_same_v<std::variant_alternative_t<statement_index::select, parsed_statement>, parsed_select>);
// An orderbook holds a select and a slippage holds an orderbook, yet each is an alternative of its
// own, so the index tells them apart without looking inside.
static_assert(std::is_same_v<std::variant_alternative_t<statement_index::orderbook, parsed_statement>,
                             parsed_orderbook>);
// The grants, table and disk usage statements each hold just a from_list, so code reading `tables`
// would compile against the wrong one; the type has to be compared.
static_assert(std::is_same_v<std::variant_alternative_t<statement_index::show_disk_usage, parsed_statement>,
                             parsed_show_disk_usage>);
// With 19 alternatives, index 18 is the last. A statement appended after it takes 19 and leaves
// the existing numbers as they are.
static_assert(
    std::is_same_v<std::variant_alternative_t<statement_index::reload_user_config, parsed_statement>,
                   parsed_reload_user_config>);

}  // namespace mvl::query::ast
