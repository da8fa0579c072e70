/*
 * Decides whether an ALTER TABLE statement may go on to its column alterations, testing the table
 * identities before the statement's own lists.
 */
#include "query/planner/alter_columns_check.h"

#include <algorithm>

namespace mvl::query {

mvl_error_t check_alter_columns(const ast::parsed_alter_table& statement, std::span<const table_info> tables,
                                std::vector<std::string>& messages) {
    // any_of over an empty span is false, so a call without tables takes the same exit; one
    // identified table among several is enough.
    const bool identified = std::any_of(tables.begin(), tables.end(), [](const table_info& t) {
        return t.table_identity != chord::entry_id{};
    });
    if (!identified) return MVL_E_INTERNAL_LOCAL;
    if (!statement.columns_to_add.empty() || !statement.columns_to_drop.empty() ||
        !statement.columns_to_rename.empty())
        return MVL_SUCCESS;
    messages.emplace_back("no columns to add, drop or rename");
    return MVL_E_INVALID_ARGUMENT;
}

}  // namespace mvl::query
