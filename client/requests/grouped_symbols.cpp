/*
 * Replaces symbol codes in aggregation results by their names in three steps: collect the codes
 * that occur, resolve them one symbol table at a time, then rewrite the results. A symbol_resolver
 * carries the state between the steps, with the codes still wanted and the names found so far, so
 * collection must come before resolution and resolution before renaming.
 */
#include "client/requests/grouped_symbols.h"

#include "client/requests/symbol_cache.h"

namespace mvl::client {

namespace {

mvl_error_t resolve_codes(api::handle& h, symbol_resolvers& resolvers) {
    for (auto& [name, resolver] : resolvers)
        if (const mvl_error_t s = resolve_wanted_codes(h, name, resolver); MVL_FAILED(s)) return s;
    return MVL_SUCCESS;
}

}  // namespace

// Returns before touching the symbol table when nothing is wanted. On failure the wanted codes
// stay in place.
mvl_error_t resolve_wanted_codes(api::handle& h, const std::string& symbol_table, symbol_resolver& resolver) {
    if (resolver.wanted.empty()) return MVL_SUCCESS;
    symbol_table_ref ref(h, symbol_table);
    const symbol_code_set codes(resolver.wanted.begin(), resolver.wanted.end());
    if (const mvl_error_t s = resolve_symbol_codes(ref, codes); MVL_FAILED(s)) return s;
    // A code without a name gets no entry in names, yet it leaves the wanted list with the others
    // and is not asked for again by a later call.
    for (const std::int64_t code : resolver.wanted)
        if (auto found = ref.name_of(code)) resolver.names.emplace(code, std::move(*found));
    resolver.wanted.clear();
    resolver.wanted_set.clear();
    return MVL_SUCCESS;
}

mvl_error_t name_symbol_codes(api::handle& h, const std::string& symbol_table,
                              std::vector<query::aggregation_state>& states) {
    symbol_resolver resolver;
    for (const query::aggregation_state& s : states) collect_symbol_codes(s, resolver);
    if (const mvl_error_t s = resolve_wanted_codes(h, symbol_table, resolver); MVL_FAILED(s)) return s;
    // Rewriting starts after resolution has succeeded, so a failed resolution leaves the states as
    // they were.
    for (query::aggregation_state& s : states) s = substitute_symbol_codes(s, resolver);
    return MVL_SUCCESS;
}

// The columns borrow pointers to the symbol table names, so the description must outlive the
// returned map.
grouped_columns grouped_columns_of(const table_description& description) {
    grouped_columns out;
    for (const described_column& c : description.columns)
        out.try_emplace(static_cast<std::uint64_t>(c.index),
                        grouped_column{c.type, c.symbol_table ? &*c.symbol_table : nullptr});
    return out;
}

mvl_error_t resolve_grouped_symbols(api::handle& h, const table_description& description,
                                    table_aggregation_results& results) {
    const grouped_columns columns = grouped_columns_of(description);
    symbol_resolvers resolvers;
    if (!collect_grouped_symbol_codes(results, columns, resolvers)) return MVL_E_INVALID_REPLY;
    if (const mvl_error_t s = resolve_codes(h, resolvers); MVL_FAILED(s)) return s;
    if (!rename_grouped_symbols(results, columns, resolvers)) return MVL_E_INVALID_REPLY;
    return MVL_SUCCESS;
}

mvl_error_t resolve_grouped_symbols(api::handle& h, table_cache& tables, const api::entry_key& table,
                                    table_aggregation_results& results) {
    table_description description;
    if (const mvl_error_t s = get_table_description(description, h, tables, table); s != MVL_SUCCESS)
        return s;
    return resolve_grouped_symbols(h, description, results);
}

}  // namespace mvl::client
