// The column declarations of CREATE TABLE and ALTER TABLE, and the renamings of ALTER TABLE.
//
// - column_description: the name as written, its type, and the symbol table's name when one was
//   given in parentheses (only a non-empty name engages it). The grammar does not tie the symbol
//   table to SYMBOL columns: "x DOUBLE(t)" keeps t for the statement's runner to refuse.
// - column_renaming: the current name, then the new one.
// Plain values.
#pragma once

#include <optional>
#include <string>

#include "query/tree/value_kinds.h"

namespace mvl::query {

struct column_description {
    std::string name;
    kernel::column_type type{kernel::column_type::uninitialized};
    std::optional<std::string> symtable;

    friend bool operator==(const column_description&, const column_description&) = default;
};

struct column_renaming {
    std::string column_name;
    std::string new_column_name;

    friend bool operator==(const column_renaming&, const column_renaming&) = default;
};

}  // namespace mvl::query
