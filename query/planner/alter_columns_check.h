// The check of an ALTER TABLE statement before its column alterations run.
//
// check_alter_columns(): without table information, or when every table's identity is all
// zeros (the information never came from the cluster), 0xE3000002; with anything to add, drop
// or rename, 0; otherwise the message "no columns to add, drop or rename" joins `messages` and
// the status is 0xC2000018.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/tree/parsed_alter_table.h"

namespace mvl::query {

mvl_error_t check_alter_columns(const ast::parsed_alter_table& statement, std::span<const table_info> tables,
                                std::vector<std::string>& messages);

}  // namespace mvl::query
