// The tables a statement works on, from the sources written after FROM (or ON): names as
// written, the tables FIND(...) sources found, "$none" for AS_TABLES(FIND(...)) sources, both
// sides of an ASOF join, and the tables sub-selects of the select list name.
//
// - from_tables: what the resolution reads and fills beside the context's table set: per side
//   the table identifiers (sorted by table then column text, no repeats), the found entries of
//   its FIND sources and its AS_TABLES requests with their entries; the first alias written for
//   each table name.
// - collect_named_tables(): names into the side's set in written order; a dotted name (a
//   qualifier) where none is accepted gives "Expected a table name instead of qualified column:
//   {}. Please quote table names containing dots." and 0xC2000042 at once.
// - collect_from_tables(): the names, then the FIND entries (only time series for a SELECT,
//   every entry for the other statements), then "$none" when the side has AS_TABLES sources;
//   0xB1000008 when sources were written but no table came of them.
// - resolve_tables(): the left side (qualifiers accepted only with a right side), then the
//   right side, then the union into the context's table set, then the sub-selects. Failures
//   give "Could not find any table." (left side, not found) or "Could not find any table for
//   the right part of the join." (right side, any failure); with `tolerate` they are ignored and
//   the resolution goes on with what was collected.
// - Sources that find tables: collect_find_sources() copies the FIND requests of each side in
//   order; resolve_find_sources() runs them, the left side first (a side holding a request
//   without conditions is skipped), appending each one's entries sorted by name; a `$table`
//   inside a source's tags gives "FIND request with unexpected $table qualifier" and
//   0xC2000042. The AS_TABLES twins keep each request's entries under the request, and add them
//   to the context's "$none" groups (a repeated request once).
// Calling thread only.
#pragma once

#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/api.h"
#include "client/wire/find_request.h"
#include "query/planning/find_sources.h"
#include "query/runner/find_results.h"
#include "query/tree/identifier.h"
#include "query/tree/selected_entry.h"
#include "query/tree/table_source.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

using identifier_set = std::set<identifier, identifier_less>;

inline constexpr std::uint8_t timeseries_entry_type = 18;

struct from_side {
    identifier_set tables;
    find_results find_entries;
    find_source_map as_tables_entries;
};

struct from_tables {
    from_side left;
    from_side right;
    std::unordered_map<std::string, std::string> table_aliases;
};

enum class found_entries { time_series_only, every_entry };

struct side_sources {
    std::vector<find_request> left;
    std::vector<find_request> right;
    bool any() const noexcept { return !left.empty() || !right.empty(); }
};

mvl_error_t collect_named_tables(query_context& context, identifier_set& target,
                                 std::unordered_map<std::string, std::string>& aliases,
                                 const from_list& sources, bool accept_qualified);
mvl_error_t collect_from_tables(query_context& context, from_tables& from, from_side& side,
                                const from_list& sources, bool accept_qualified, found_entries taken);
void merge_table_names(query_context& context, const identifier_set& left, const identifier_set& right);
void collect_sub_select_tables(query_context& context, const expression& e);

mvl_error_t resolve_tables(query_context& context, from_tables& from, const from_list& left,
                           const from_list& right, const std::list<selected_entry>* select_list,
                           bool tolerate, found_entries taken = found_entries::time_series_only);

// SELECT and the statements that read or change rows (ALTER TABLE, ANALYZE, DELETE, DROP TABLE,
// TRIM, UPDATE: no select list) take found time series only; GRANT, REVOKE and the SHOW statements
// every found entry, never tolerating a failure.
mvl_error_t resolve_select_tables(query_context& context, from_tables& from, const from_list& left,
                                  const from_list& right, const std::list<selected_entry>* select_list,
                                  bool tolerate);
mvl_error_t resolve_statement_tables(query_context& context, from_tables& from, const from_list& left,
                                     const from_list& right);

side_sources collect_find_sources(const from_list& left, const from_list& right);
side_sources collect_as_tables_sources(const from_list& left, const from_list& right);
mvl_error_t check_find_source(api::handle* h, query_context& context, find_request request,
                              find_results& out);
mvl_error_t resolve_find_sources(api::handle* h, const side_sources& sources, query_context& context,
                                 from_tables& from);
mvl_error_t resolve_as_tables_sources(api::handle* h, const side_sources& sources, query_context& context,
                                      from_tables& from);

}  // namespace mvl::query
