// The two passes that turn a received symbol column (64-bit codes in integer storage, INT64_MIN
// the null code) into a string column of the texts, for the columns of one symbol table.
//
// - collect_symbol_codes(): every code of the column that the context does not hold goes into
//   the pending set once (the null code too, when not held). The rows must be in integer storage
//   (std::bad_variant_access otherwise).
// - resolve_symbol_column(): the column becomes type 5 with one new buffer per row: the code's
//   text, or an empty string for the null code. A code the fetched names still lack fails with
//   api_exception 0xB1000008 naming the code and the table, and the column is left as it was
//   (handing out an empty text would pass the symbol off as null).
// The aggregation states of the column are not resolved here. One writer per column.
#pragma once

#include <string>

#include "client/requests/symbol_keys.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

struct symbol_column_codes {
    std::string table;
    client::symbol_code_set held;
    client::symbol_code_set pending;
    client::symbol_name_map names;
};

void collect_symbol_codes(const timestamped_column& column, symbol_column_codes& codes);
void resolve_symbol_column(timestamped_column& column, const symbol_column_codes& codes);

}  // namespace mvl::query
