/*
 * Gathers the distinct regular-expression patterns from the condition trees of a parsed select,
 * delete or update and words one sentence from them. The conditions of a statement share one list,
 * so a pattern repeated in another clause is still named once. An empty list, as for a statement
 * of another kind, yields no sentence.
 */
#include "query/runner/abandoned_match.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "query/tree/tree_walk.h"

namespace mvl::query {
namespace {

// Iterative: a condition is as deep as its chain of ANDs and ORs is long.
void collect_patterns(const v0::conditional_expression& root, std::vector<std::string>& patterns) {
    tree_walk::walk_stack<const v0::conditional_expression*> pending;
    pending.push(&root);
    while (!pending.empty()) {
        const v0::conditional_expression* c = pending.pop();
        if (const auto* r = std::get_if<regex>(c)) {
            if (std::find(patterns.begin(), patterns.end(), r->pattern) == patterns.end())
                patterns.push_back(r->pattern);
            continue;
        }
        const auto operands = tree_walk::operands_of(*c);
        // Operands go on last to first, so the leftmost is popped next: a AND b AND c is visited
        // as a, b, c, and the list keeps that order.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

}  // namespace

std::optional<std::string> abandoned_match_message(const ast::parsed_statement& statement) {
    std::vector<std::string> patterns;
    if (const auto* select = std::get_if<ast::parsed_select>(&statement)) {
        collect_patterns(select->prewhere, patterns);
        collect_patterns(select->where, patterns);
        collect_patterns(select->having, patterns);
    } else if (const auto* erase = std::get_if<ast::parsed_delete>(&statement)) {
        collect_patterns(erase->condition, patterns);
    } else if (const auto* update = std::get_if<ast::parsed_update>(&statement)) {
        collect_patterns(update->condition, patterns);
    }
    if (patterns.empty()) return std::nullopt;
    constexpr const char* limit =
        "was abandoned at the regular expression engine's complexity limit; "
        "rewrite the pattern so that each step of a match has a single choice.";
    if (patterns.size() == 1) return fmt::format("The match of the pattern '{}' {}", patterns.front(), limit);
    // The separator closes one quote and opens the next: patterns x and y read 'x', 'y'.
    return fmt::format("The match of one of the patterns '{}' {}", fmt::join(patterns, "', '"), limit);
}

}  // namespace mvl::query
