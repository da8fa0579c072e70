// Finishing a merged grouped table aggregation for the query engine: string columns' states
// relabelled, and every symbol code, in the states of symbol columns and in the group keys at
// the positions of symbol group-by columns, replaced by its name (grouped_symbol_passes.h).
//
// - resolve_grouped_symbols(): the table's description first (its failure is returned as it is);
//   the collection pass; one resolution round per symbol table for the codes its cache in the
//   handle lacks (a status with severity bits is returned at once); the renaming pass.
// - A key whose symbol position holds no integer makes the reply invalid (0xA3000031).
// - The null code and codes the cluster does not know become the empty name; the null code is
//   never asked for. A result without string or symbol columns and without symbol group-by
//   columns is left unchanged and nothing is sent for it.
// Calling thread, after every reply was merged; a failure leaves the result partly rewritten.
#pragma once

#include <string>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/table_cache.h"
#include "client/wire/grouped_symbol_passes.h"
#include "client/wire/table_aggregation_results.h"

namespace mvl::client {

// The columns of a description by index (a repeated index keeps its first column).
grouped_columns grouped_columns_of(const table_description& description);

// Learns the names of the codes the resolver wants from the symbol table's cache in the handle,
// asking the cluster for those it lacks; the wanted list is emptied.
mvl_error_t resolve_wanted_codes(api::handle& h, const std::string& symbol_table, symbol_resolver& resolver);

// The states of one symbol column's aggregations, aggregated over codes, in their named forms.
mvl_error_t name_symbol_codes(api::handle& h, const std::string& symbol_table,
                              std::vector<query::aggregation_state>& states);

mvl_error_t resolve_grouped_symbols(api::handle& h, table_cache& tables, const api::entry_key& table,
                                    table_aggregation_results& results);

// The same, given the table's description.
mvl_error_t resolve_grouped_symbols(api::handle& h, const table_description& description,
                                    table_aggregation_results& results);

}  // namespace mvl::client
