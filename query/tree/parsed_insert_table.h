// mvl::query::ast::parsed_insert_table: INSERT INTO table (columns) VALUES rows, as written.
//
// Columns keep text order and duplicates; every row holds exactly as many values as there are
// columns (the grammar checks it). Whether the table and columns exist is decided when the
// statement runs. An integer written beyond int64 is held as its nearest double and listed in
// wide_integers with its text: only the column's type, known when the statement runs, says
// whether it fits (a DOUBLE column) or is refused. A plain value.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "query/tree/point_value.h"

namespace mvl::query::ast {

// The value at rows[row][position], as written.
struct wide_integer {
    std::size_t row = 0;
    std::size_t position = 0;
    std::string text;

    friend bool operator==(const wide_integer&, const wide_integer&) = default;
};

struct parsed_insert_table {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::vector<point_value>> rows;
    std::vector<wide_integer> wide_integers;

    friend bool operator==(const parsed_insert_table&, const parsed_insert_table&) = default;
};

}  // namespace mvl::query::ast
