// Finishing a merged grouped table aggregation for the query engine: string columns' states
// relabelled, and every symbol code, in the states of symbol columns and in the group keys at
// the positions of symbol group-by columns, replaced by its name.
//
// - resolve_grouped_symbols(): the table's description first (its failure is returned as it is).
//   A first pass relabels the string columns' states and collects, per symbol table, the codes
//   the states and keys hold; then one resolution round per symbol table asks the cluster for the
//   codes its cache lacks (a failure with severity bits is returned at once); a second pass
//   rewrites the symbol columns' states (symbol_code_states.h) and re-encodes the keys with the
//   names as byte strings in the result's arena. A key that comes to equal another keeps the
//   group met first; the later one is dropped with its states.
// - A key that does not decode is logged once per column ("Could not decode a symbol aggregation
//   from a grouped_table_results.") and keeps its group under its old key. A key whose symbol
//   position holds no integer, or lacks that position, makes the reply invalid (0xA3000031).
// - The null code and codes the cluster does not know become the empty name; the null code is
//   never asked for. A result without string or symbol columns and without symbol group-by
//   columns is left unchanged and nothing is sent.
// - find_symbol_group_positions(): the key positions whose group-by column is a symbol column,
//   with its symbol table's name. relabel_string_state(): 3 -> 7, 9 -> 12 sharing the content;
//   every other alternative unchanged.
// Calling thread, after every reply was merged; a failure leaves the result partly rewritten.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/table_cache.h"
#include "client/wire/table_aggregation_results.h"

namespace mvl::client {

using columns_by_index = std::unordered_map<std::int64_t, const described_column*>;

columns_by_index index_columns_by_number(const table_description& description);

std::unordered_map<std::size_t, std::string> find_symbol_group_positions(
    std::span<const std::uint64_t> group_by, const columns_by_index& columns);

query::aggregation_state relabel_string_state(const query::aggregation_state& state);

mvl_error_t resolve_grouped_symbols(api::handle& h, table_cache& tables, const api::entry_key& table,
                                    table_aggregation_results& results);

// The same, given the table's description.
mvl_error_t resolve_grouped_symbols(api::handle& h, const table_description& description,
                                    table_aggregation_results& results);

}  // namespace mvl::client
