// The column descriptions a caller asks to add to a table, checked and converted before anything
// is sent. Per description, in order: the type (low byte of `type`) is 0 to 5; the name does not
// begin with "$" (0xC200001D), is not empty (0xC2000018) and does not begin with ".."
// (0xC200001D, "Got reserved column '{}'." added to the messages for either reserved form); a
// symbol table is given when `symtable` is neither null nor empty, and a given one does not begin
// with "$" (0xC200001D), is longer than one character (0xC2000018) and does not begin with ".."
// (0xC200001D); it is given exactly for symbol columns (0xC2000018). The whole list may not name
// one column twice (0xC2000018).
#pragma once

#include <string>
#include <vector>

#include "client/api.h"

namespace mvl::api {

struct converted_column {
    std::string name;
    std::uint8_t type = 0;
    std::string symbol_table;  // empty for columns other than symbol columns
};

struct converted_columns {
    mvl_error_t status = MVL_SUCCESS;
    std::vector<converted_column> columns;
};

converted_columns validate_column_descriptions(const mvl_ts_column_info_ex* columns, std::size_t count,
                                               std::vector<std::string>& messages);

}  // namespace mvl::api
