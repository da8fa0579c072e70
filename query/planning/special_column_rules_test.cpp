/*
 * Checks the walk that classifies a single expression and the step that applies it to a whole
 * selection. The table of the walk compares status, kind and the full list of messages, so a
 * missing refusal and a superfluous one both fail. Two tests of their own cover the exception for
 * SYMBOL lookups and a very deep tree on small stacks. The last test fills pending_expressions
 * straight from the select list, without placement or expansion, and looks at aliases and at where
 * the step stops.
 */
#include "query/planning/special_column_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

// Wraps the text as the first item of a SELECT. The expression is returned by value, so it does
// not depend on the parsed statement, which is gone after the call.
expression selected_expression(const std::string& text) {
    return testing::parse_select("SELECT " + text + " FROM t").select_list.at(0).value;
}

struct special_walk_case {
    const char* text;
    // Only the number of tables matters to the walk; the table t that the text is parsed with is
    // not counted.
    std::size_t tables;
    bool group_by_table;
    mvl_error_t status;
    // Compared for refused expressions too, since the kind is what enclosing operations go by.
    special_column_kind kind;
    std::vector<std::string> messages;
};

TEST(SpecialColumnWalk, KindsAndRefusals) {
    using k = special_column_kind;
    // Two tables without grouping keep the rule on aggregations beside "$table" active; the rows
    // with one table or with grouping show what lifts it. count($table) is refused with one table
    // as well, because that refusal does not depend on the count. In the last row the status comes
    // from the left operand and the kind from the right one.
    const special_walk_case cases[] = {
        {"$timestamp", 2, false, MVL_SUCCESS, k::timestamp, {}},
        {"$table", 2, false, MVL_SUCCESS, k::table, {}},
        {"x", 2, false, MVL_SUCCESS, k::other, {}},
        {"'text'", 2, false, MVL_SUCCESS, k::literal, {}},
        {"(SELECT max(x) FROM u)", 2, false, MVL_SUCCESS, k::sub_select, {}},
        {"1 + $timestamp", 2, false, MVL_SUCCESS, k::timestamp, {}},
        {"x + $table", 2, false, MVL_SUCCESS, k::other, {}},
        {"$timestamp + $table", 2, false, MVL_SUCCESS, k::table, {}},
        {"t.$timestamp",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::timestamp,
         {"Special column '$timestamp' cannot be qualified."}},
        {"cast($timestamp AS EPOCH_NS)", 2, false, MVL_SUCCESS, k::timestamp, {}},
        {"cast($table AS EPOCH_NS)",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot apply 'cast' on special column '$table'."}},
        {"lookup('d', $table)", 2, false, MVL_SUCCESS, k::table, {}},
        {"lookup('d', $timestamp)",
         2,
         false,
         MVL_E_NOT_IMPLEMENTED,
         k::timestamp,
         {"Cannot apply 'lookup' on special column '$timestamp'."}},
        {"-$table",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot apply '-' on special column '$table'."}},
        {"count($timestamp)",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::timestamp,
         {"Cannot apply 'count()' on special column '$timestamp'."}},
        {"count($table)",
         1,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot apply 'count()' on special column '$table'."}},
        {"ma($table, 3)",
         1,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot apply 'moving_average(3)' on special column '$table'."}},
        // The left operand ends covariance: the refused right operand is never looked at.
        {"covariance($timestamp, cast($table AS EPOCH_NS))",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::timestamp,
         {"Cannot apply 'covariance' on special column '$timestamp'."}},
        {"correlation(x, $table)",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot apply 'correlation' on special column '$table'."}},
        {"$table + sum(x)",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Cannot combine aggregation with $table special column without GROUP BY $table"}},
        {"sum(x) + $table",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::other,
         {"Cannot combine aggregation with $table special column without GROUP BY $table"}},
        {"$table + sum(x)", 1, false, MVL_SUCCESS, k::other, {}},
        {"$table + sum(x)", 2, true, MVL_SUCCESS, k::other, {}},
        // Every refusal of one expression is told, and the first error is the status.
        {"t.$table + cast($table AS EPOCH_NS)",
         2,
         false,
         MVL_E_INVALID_QUERY,
         k::table,
         {"Special column '$table' cannot be qualified.", "Cannot apply 'cast' on special column '$table'."}},
        {"lookup('d', $timestamp) + t.$table",
         2,
         false,
         MVL_E_NOT_IMPLEMENTED,
         k::table,
         {"Cannot apply 'lookup' on special column '$timestamp'.",
          "Special column '$table' cannot be qualified."}},
    };
    for (const special_walk_case& c : cases) {
        // The walk appends to the list it is given, so each case needs an empty one.
        message_list messages;
        // The parsed expression is a temporary that lives until the call returns; the result holds
        // only a status and a kind, nothing of the tree.
        const special_column_result r =
            walk_special_columns(messages, c.tables, c.group_by_table, selected_expression(c.text));
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(messages, c.messages) << c.text;
    }
}

TEST(SpecialColumnWalk, SymbolLookupThrowsTheRefusalWithItsSentence) {
    message_list messages;
    try {
        // x is walked first and records nothing. The lookup then throws on entry, before its
        // "$timestamp" operand is seen, so the usual refusal of a lookup over "$timestamp" is not
        // recorded either and the list stays empty.
        walk_special_columns(messages, 1, false, selected_expression("x + lookup('d', $timestamp, SYMBOL)"));
        // Reached only if the walk returns instead of throwing.
        FAIL() << "no refusal";
    } catch (const api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), "Invalid lookup type: SYMBOL");
    }
    EXPECT_TRUE(messages.empty());
}

TEST(SpecialColumnWalk, DeepChainOnWorkerStack) {
    // 100,000 terms joined from the left put the first term about 100,000 levels deep, which a
    // recursive walk would turn into as many stack frames. The single qualified "$timestamp" in
    // the middle shows that an error found deep down reaches the root.
    std::vector<expression> terms;
    for (int i = 0; i < 100'000; ++i)
        terms.push_back(i == 50'000 ? testing::eid("t", "$timestamp") : testing::eid("x"));
    const expression chain = testing::left_deep(
        terms, [](expression l, expression r) { return testing::ebin<plus>(std::move(l), std::move(r)); });
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            // Local to each run, so the count of one message holds for every stack size.
            message_list messages;
            const special_column_result r = walk_special_columns(messages, 2, false, chain);
            EXPECT_EQ(r.status, MVL_E_INVALID_QUERY);
            // The left side is already other when the timestamp joins it, and a special column
            // gives way to other.
            EXPECT_EQ(r.kind, special_column_kind::other);
            EXPECT_EQ(messages.size(), 1u);
        });
}

struct special_step_case {
    const char* select;
    mvl_error_t status;
    std::vector<std::string> messages;
};

TEST(CheckSpecialColumns, AliasesAndFirstRefusal) {
    // An alias is refused on "$table" but not on "$timestamp". In the third case t.$timestamp
    // would be refused as well, yet its message is missing because the step has already returned.
    const special_step_case cases[] = {
        {"SELECT $table AS name FROM t",
         MVL_E_NOT_IMPLEMENTED,
         {"Special column '$table' cannot be aliased."}},
        {"SELECT $timestamp AS ts, $table FROM t", MVL_SUCCESS, {}},
        // The first refused entry ends the step; the later one adds nothing.
        {"SELECT cast($table AS EPOCH_NS), t.$timestamp FROM t",
         MVL_E_INVALID_QUERY,
         {"Cannot apply 'cast' on special column '$table'."}},
        {"SELECT x, $table AS n FROM t",
         MVL_E_NOT_IMPLEMENTED,
         {"Special column '$table' cannot be aliased."}},
    };
    for (const special_step_case& c : cases) {
        query_context context(nullptr);
        // One table on the left and none on the right gives a table count of 1.
        context.from.left.tables.insert(identifier("t"));
        // Each entry is built from the whole written item, not just its expression, so the alias
        // reaches the entry's name, which the step tests.
        for (const client_function& item : testing::parse_select(c.select).select_list)
            context.pending_expressions.emplace_back(item);
        EXPECT_EQ(check_special_columns(context), c.status) << c.select;
        EXPECT_EQ(context.messages, c.messages) << c.select;
    }
}

}  // namespace
}  // namespace mvl::query
