// The late lookups of a PIVOT query: a selected lookup('prefix' || column), and the PIVOT column
// written that way, replace every value of the requested column by the content of the entry
// named by the prefix and the value's text, before the PIVOT splits the rows.
//
// - Value texts: int64 and doubles as "{}", time points "{seconds}.{nanoseconds}" (12 s 5 ns:
//   "12.5"), bytes as they are; a null value is not set apart (an empty byte value reads the
//   prefix alone).
// - All aliases of all looked-up columns are read in one batch (kind 14, as lookup() reads),
//   each distinct alias once; rows naming one alias share its one buffer. An alias no entry
//   can have (beginning with "..", holding a NUL, longer than 1024 bytes) is not read: its rows
//   are null and it adds "Invalid lookup key: '{}'". Entry outcomes: not found nulls the rows
//   silently; another failure nulls them and adds "Lookup of '{}' failed: {}" (alias, status
//   sentence); an integer entry reads as its decimal text.
// - A looked-up column becomes a symbol column (type 5) and moves to the key named
//   "lookup('{prefix}', {column})"; the first value column of the PIVOT plan with its table and
//   name takes that name, so that the PIVOT finds it. With none, the column is re-keyed only.
//   A column the plan holds again (selected plainly as well) keeps its own values under its
//   own key beside the looked-up one.
// - run_late_query_steps(): no alias reads, changes and renames nothing. A batch that cannot be
//   prepared or sent returns its status before any column changes. A looked-up column missing
//   from the requests throws std::out_of_range("key not found"). The batch's contents go back
//   to the handle on every path.
// Runs on the query's thread; the batch's replies land on the event loop while it waits.
#pragma once

#include <tsl/robin_map.h>

#include <string>
#include <vector>

#include "client/api.h"
#include "query/planner/timestamped_column.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

struct lookup_alias_set {
    // Distinct aliases in first-seen order, each with its content once read.
    std::vector<std::string> aliases;
    std::vector<mvl::shared_buffer> contents;
    std::vector<bool> refused;
    tsl::robin_map<std::string, std::size_t> index;

    bool empty() const noexcept { return aliases.empty(); }
};

// The alias of every row of a column, in row order.
std::vector<std::string> lookup_aliases_of(const std::string& prefix, const timestamped_column& column);

void collect_lookup_aliases(const query_context& context, lookup_alias_set& set);
void apply_late_lookups(query_context& context, const lookup_alias_set& set);
void rename_late_lookup_columns(query_context& context);

mvl_error_t run_late_query_steps(query_context& context, api::handle* client);

}  // namespace mvl::query
