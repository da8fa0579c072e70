// mvl::query::ast::parsed_insert_table: INSERT INTO table (columns) VALUES rows, as written.
//
// Columns keep text order and duplicates; every row holds exactly as many values as there are
// columns (the grammar checks it). Whether the table and columns exist is decided when the
// statement runs. A plain value.
#pragma once

#include <string>
#include <vector>

#include "query/tree/point_value.h"

namespace mvl::query::ast {

struct parsed_insert_table {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<point_value>> rows;

    friend bool operator==(const parsed_insert_table&, const parsed_insert_table&) = default;
};

}  // namespace mvl::query::ast
