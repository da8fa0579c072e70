// mvl::query::ast::parsed_alter_table: ALTER TABLE tables followed by exactly one of
// ADD definitions, DROP COLUMN names or RENAME COLUMN renamings. The list of the form written
// holds its items in written order (duplicates kept); the other two are empty. A plain value.
#pragma once

#include <string>
#include <vector>

#include "query/tree/column_description.h"
#include "query/tree/table_source.h"

namespace mvl::query::ast {

struct parsed_alter_table {
    from_list tables;
    std::vector<column_description> columns_to_add;
    std::vector<std::string> columns_to_drop;
    std::vector<column_renaming> columns_to_rename;

    friend bool operator==(const parsed_alter_table&, const parsed_alter_table&) = default;
};

}  // namespace mvl::query::ast
