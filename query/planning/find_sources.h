// The FIND(...) sources of one side of a FROM clause, each distinct expression with its results,
// and the FIND(...) nodes of condition trees.
//
// - find_expression_hash(): 32-bit FNV-1a (basis 0x811C9DC5, prime 0x01000193) of the condition
//   count's four bytes, each condition's hash combined in (h ^= v + 0x9E3779B9 + (h << 6) +
//   (h >> 2)), then the hash of the RECURSIVE byte. A tag hashes its terms (tag_terms_hash: the
//   term count, then each literal's FNV-1a or, for `$table`, the hash of that unqualified column
//   reference); a negated tag combines its terms' hash into the FNV-1a of one zero byte; an entry
//   type, a prefix, a suffix the FNV-1a of their bytes (a prefix and a suffix of one text hash
//   alike); a valueless condition 0. Keys are equal when the expressions are (find_request ==).
// - index_find_sources(): runs every source through `run(request, results)` in order; the first
//   failure ends the indexing with its status (what was entered stays); a repeated expression is
//   run again but keeps its first results.
// - collect_find_nodes(): appends the FIND nodes of a condition in left-to-right order; walks
//   with its own stack, so a deep tree does not deepen the call stack.
// Calling thread only.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "client/api.h"
#include "client/wire/find_request.h"
#include "query/runner/find_results.h"
#include "query/tree/condition.h"

namespace mvl::query {

std::uint32_t tag_terms_hash(const std::vector<tag_part>& terms) noexcept;
std::uint32_t find_expression_hash(const find_request& request) noexcept;

struct find_expression_hasher {
    std::size_t operator()(const find_request& r) const noexcept { return find_expression_hash(r); }
};

using find_source_map = tsl::robin_map<find_request, find_results, find_expression_hasher>;
using run_find_source = std::function<mvl_error_t(const find_request& request, find_results& results)>;

mvl_error_t index_find_sources(const std::vector<find_request>& sources, find_source_map& map,
                               const run_find_source& run);

void collect_find_nodes(std::vector<const find*>& nodes, const v0::conditional_expression& condition);

}  // namespace mvl::query
