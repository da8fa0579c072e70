/*
 * Runs check_subqueries on parsed SELECT texts over two hand-built tables and compares both the
 * status and the full message list. The helper puts into the context the three things the checks
 * read: table information, the FROM alias and the pending expressions. Each case gets its own
 * context, so messages cannot carry over from one to the next.
 */
#include "query/planning/sub_query_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

using kernel::column_type;

// Outer table a (ts, ts2 TIMESTAMP, n INT64) under the alias o; sub-selected table t (x DOUBLE,
// s STRING, sym SYMBOL, a TIMESTAMP).
void fill_sub_query_context(query_context& context, const std::string& text) {
    testing::add_typed_table(
        context, "a",
        {{"ts", column_type::timestamp}, {"ts2", column_type::timestamp}, {"n", column_type::int64}});
    // Column t.a has the same name as the outer table, so a bound such as a.ts also shows that the
    // qualifier is looked up as a table and not as a column of t.
    testing::add_typed_table(context, "t",
                             {{"x", column_type::double_},
                              {"s", column_type::string},
                              {"sym", column_type::symbol},
                              {"a", column_type::timestamp}});
    // The key is the table and the value its alias, the direction aliased_table scans. It lets
    // RANGE(o.ts, +1h) and RANGE(a.ts, a.ts2) both resolve to table a.
    context.from.table_aliases.emplace("a", "o");
    // Only the select list is taken from the parsed text. The FROM clause is not resolved, so the
    // tables and the alias have to be added by hand above.
    for (const client_function& item : testing::parse_select(text).select_list)
        context.pending_expressions.emplace_back(item);
}

// An accepted text expects an empty message list, a refused one exactly one message.
struct sub_query_case {
    const char* text;
    mvl_error_t status;
    std::vector<std::string> messages;
};

TEST(CheckSubqueries, SelectionsBoundsAndTables) {
    // The cases follow the order of the checks: accepted forms, then the selected aggregation, its
    // table and column, its type, and last the range bounds. Each refused text breaks one rule and
    // satisfies those tested before it, so its status identifies the check. In the final text both
    // entries are wrong, but only the missing column 'z' is reported, because the loop returns
    // before it reaches the arithmetic in the second entry.
    const sub_query_case cases[] = {
        {"SELECT (SELECT max(x) FROM t IN RANGE(a.ts, a.ts2)) FROM a", MVL_SUCCESS, {}},
        {"SELECT (SELECT max(t.x) FROM t IN RANGE(o.ts, +1h)) FROM a", MVL_SUCCESS, {}},
        {"SELECT (SELECT count(s) FROM t IN RANGE(a.$timestamp, a.ts)) FROM a", MVL_SUCCESS, {}},
        {"SELECT n, (SELECT x FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_INVALID_QUERY,
         {"Invalid selection 'x', expected an aggregation."}},
        {"SELECT 1 + (SELECT max(x) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_NOT_IMPLEMENTED,
         {"Arithmetics are not supported with subqueries."}},
        {"SELECT (SELECT max(u.x) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_ALIAS_NOT_FOUND,
         {"Could not find table 'u'."}},
        {"SELECT (SELECT max($timestamp) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_INVALID_QUERY,
         {"Special column '$timestamp' in subquery is not supported."}},
        {"SELECT (SELECT max(x) FROM w IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_ALIAS_NOT_FOUND,
         {"Could not find table 'w'."}},
        {"SELECT (SELECT max(z) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_COLUMN_NOT_FOUND,
         {"Could not find column 'z'."}},
        {"SELECT (SELECT sum(s) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_INCOMPATIBLE_TYPE,
         {"'sum(s)' is not supported for type STRING."}},
        // Symbols take count, but the sub-select cannot deliver them yet; sum they never take.
        {"SELECT (SELECT count(sym) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_NOT_IMPLEMENTED,
         {"'count(sym)' is not supported for type SYMBOL."}},
        {"SELECT (SELECT sum(sym) FROM t IN RANGE(a.ts, a.ts2)) FROM a",
         MVL_E_INCOMPATIBLE_TYPE,
         {"'sum(sym)' is not supported for type SYMBOL."}},
        {"SELECT (SELECT max(x) FROM t IN RANGE(ts, a.ts2)) FROM a",
         MVL_E_INVALID_QUERY,
         {"Expected qualified column 'ts'."}},
        {"SELECT (SELECT max(x) FROM t IN RANGE(a.ts, b.ts)) FROM a",
         MVL_E_ALIAS_NOT_FOUND,
         {"Could not find table 'b'."}},
        {"SELECT (SELECT max(x) FROM t IN RANGE(a.$table, a.ts)) FROM a",
         MVL_E_INVALID_QUERY,
         {"Special column '$table' in subquery is not supported."}},
        {"SELECT (SELECT max(x) FROM t IN RANGE(a.ts, a.m)) FROM a",
         MVL_E_COLUMN_NOT_FOUND,
         {"Could not find column 'm'."}},
        {"SELECT (SELECT max(x) FROM t IN RANGE(a.ts, a.n)) FROM a",
         MVL_E_INVALID_QUERY,
         {"Incompatible type INT64, expected TIMESTAMP."}},
        // The first refused entry ends the step.
        {"SELECT (SELECT max(z) FROM t IN RANGE(a.ts, a.ts2)), 1 + (SELECT max(x) FROM t) FROM a",
         MVL_E_COLUMN_NOT_FOUND,
         {"Could not find column 'z'."}},
    };
    for (const sub_query_case& c : cases) {
        // No client handle is needed, since the checks work from the context alone.
        query_context context(nullptr);
        fill_sub_query_context(context, c.text);
        EXPECT_EQ(check_subqueries(context), c.status) << c.text;
        // Comparing the whole vector also catches an extra message after the expected one.
        EXPECT_EQ(context.messages, c.messages) << c.text;
    }
}

}  // namespace
}  // namespace mvl::query
