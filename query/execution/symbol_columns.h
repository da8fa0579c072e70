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
// - collect_result_symbols() / resolve_result_symbols(): the same two passes over an aggregation
//   result column of a symbol column, whose states hold codes (a first or last point, a distinct
//   map, ...): each state takes its named form and every row is finalised again from its state,
//   so a first or last becomes the text; a row finalised to null stays a null row at its place.
//   The same refusal for a code without a text, the column unchanged. A column whose rows are
//   not one per state is left as it is.
// - relabel_string_results(): an aggregation result column of a STRING column whose states came
//   as byte points or counted buffers (the nodes' first and last) finalised again from the string
//   forms, so the rows are texts, not blobs; null rows stay as they are.
// One writer per column.
#pragma once

#include <cstdint>
#include <optional>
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

// Whether the states of the column hold codes (collect and resolve have work to do).
bool holds_result_codes(const timestamped_column& column);
void collect_result_symbols(const timestamped_column& column, symbol_column_codes& codes);
// A code of the column's states that the context has no text for.
std::optional<std::int64_t> unnamed_result_code(const timestamped_column& column,
                                                const symbol_column_codes& codes);
void resolve_result_symbols(timestamped_column& column, const symbol_column_codes& codes);

// Whether relabel_string_results() would change the column.
bool holds_byte_results(const timestamped_column& column);
void relabel_string_results(timestamped_column& column);

}  // namespace mvl::query
