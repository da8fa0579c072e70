/*
 * Runs the resolution step on small parsed queries and compares the printed entries, their aliases
 * and their positions with fixed tables of cases. The fixture builds the context by hand, without
 * the driver: tables and FROM names first, then the entries, then the naming step, which must
 * precede resolution because the copies inherit the positions it gives.
 */
#include "query/planning/selected_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

// t1 (a, x, $key) and t2 (a, b); the query's FROM list names the tables the context holds.
struct resolution_fixture {
    // The flags have to agree with the query text, because the FROM list is filled from
    // both_tables and not from the parsed statement.
    resolution_fixture(const std::string& text, bool both_tables, bool group_by_table = false)
        : select(testing::parse_select(text)), context(nullptr) {
        // "$key" exists in t1 alone, so over both tables an unqualified $key ends up as the single
        // copy t1.$key.
        testing::add_table(context, "t1", {{"a", 0}, {"x", 1}, {"$key", 2}});
        context.from.left.tables.insert(identifier("t1"));
        if (both_tables) {
            testing::add_table(context, "t2", {{"a", 0}, {"b", 1}});
            context.from.left.tables.insert(identifier("t2"));
        }
        context.group_by_table = group_by_table;
        for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
        // Gives the entries their positions. For "SELECT x, a, b" these are 0, 1 and 2, and after
        // resolution the two copies of a both carry 1.
        name_selected_expressions(join_type::none, context);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const selected_entry& e : context.pending_expressions) out.push_back(e.name);
        return out;
    }
    std::vector<std::uint32_t> positions() const {
        std::vector<std::uint32_t> out;
        // 99 stands for an entry without a position, so that a lost position cannot pass for
        // position 0.
        for (const selected_entry& e : context.pending_expressions) out.push_back(e.position.value_or(99));
        return out;
    }

    ast::parsed_select select;
    query_context context;
};

struct resolution_case {
    const char* text;
    bool both_tables;
    bool group_by_table;
    std::vector<std::string> printed;
    std::vector<std::string> names;
    std::vector<std::uint32_t> positions;
};

// In "t1.a + b" the column b is missing from t1, so t2 alone gives a copy. sum(a) over two tables
// keeps its unqualified form until a PIVOT is written, and then becomes two copies. The
// cumulative_sum case over two tables passes because group_by_table is set, which turns the rules
// for several tables off.
TEST(ResolveSelectedColumns, EntriesBecomeOneQualifiedCopyPerTable) {
    const resolution_case cases[] = {
        {"SELECT a AS x FROM t1", false, false, {"t1.a"}, {"t1.x"}, {0}},
        {"SELECT a FROM t1", false, false, {"t1.a"}, {""}, {0}},
        // Table-name order whatever the FROM order; both copies keep the entry's position.
        {"SELECT x, a, b FROM t2, t1",
         true,
         false,
         {"t1.x", "t1.a", "t2.a", "t2.b"},
         {"", "", "", ""},
         {0, 1, 1, 2}},
        {"SELECT t1.a + b FROM t1, t2", true, false, {"(t1.a+t2.b)"}, {""}, {0}},
        {"SELECT $timestamp, $table FROM t1, t2", true, false, {"$timestamp", "$table"}, {"", ""}, {0, 1}},
        {"SELECT $key FROM t1, t2", true, false, {"t1.$key"}, {""}, {0}},
        {"SELECT sum(a) FROM t1, t2", true, false, {"sum(a)"}, {""}, {0}},
        {"SELECT sum(a) FROM t1, t2 PIVOT ON x", true, false, {"sum(t1.a)", "sum(t2.a)"}, {"", ""}, {0, 0}},
        {"SELECT sum(a) FROM t1", false, false, {"sum(t1.a)"}, {""}, {0}},
        {"SELECT cumulative_sum(a) FROM t1, t2",
         true,
         true,
         {"cumulative_sum(t1.a)", "cumulative_sum(t2.a)"},
         {"", ""},
         {0, 0}},
        {"SELECT cumulative_sum(a) FROM t1", false, false, {"cumulative_sum(t1.a)"}, {""}, {0}},
    };
    for (const resolution_case& c : cases) {
        resolution_fixture f(c.text, c.both_tables, c.group_by_table);
        EXPECT_EQ(resolve_selected_columns(f.select, f.context), MVL_SUCCESS) << c.text;
        EXPECT_EQ(testing::printed(f.context.pending_expressions), c.printed) << c.text;
        EXPECT_EQ(f.names(), c.names) << c.text;
        EXPECT_EQ(f.positions(), c.positions) << c.text;
        EXPECT_TRUE(f.context.messages.empty()) << c.text;
    }
}

struct resolution_refusal {
    const char* text;
    bool both_tables;
    mvl_error_t status;
    std::string message;
    std::vector<std::string> printed;  // the entries after the refusal
};

// In "SELECT a, z, x" the entry a is already t1.a when z fails, and x is never reached, so it
// prints as written. The covariance case has one qualified operand and one open one, which is
// enough for a refusal even with a single table. An alias takes the place of the expression in the
// message: 'v', not '(b+1)'.
TEST(ResolveSelectedColumns, FirstRefusedEntryStopsTheStep) {
    const resolution_refusal cases[] = {
        {"SELECT a, cumulative_sum(a) FROM t1, t2",
         true,
         MVL_E_NOT_IMPLEMENTED,
         "Unsupported aggregation of transformations ('cumulative_sum(a)').",
         {"t1.a", "t2.a", "cumulative_sum(a)"}},
        {"SELECT covariance(a, t1.x) FROM t1",
         false,
         MVL_E_INVALID_ARGUMENT,
         "The expression must be fully qualified: a",
         {"covariance(a, t1.x)"}},
        {"SELECT a, z, x FROM t1",
         false,
         MVL_E_COLUMN_NOT_FOUND,
         "Could not find column 'z'.",
         {"t1.a", "z", "x"}},
        {"SELECT b + 1 AS v FROM t1", false, MVL_E_COLUMN_NOT_FOUND, "Could not find column 'v'.", {"(b+1)"}},
    };
    for (const resolution_refusal& c : cases) {
        resolution_fixture f(c.text, c.both_tables);
        EXPECT_EQ(resolve_selected_columns(f.select, f.context), c.status) << c.text;
        // Exactly one message is expected, so a check that reported twice would fail here.
        EXPECT_EQ(f.context.messages, std::vector<std::string>{c.message}) << c.text;
        EXPECT_EQ(testing::printed(f.context.pending_expressions), c.printed) << c.text;
    }
}

// A table only a sub-select reads, or one whose slot is taken, resolves nothing.
TEST(ResolveSelectedColumns, OnlyFreeFromTablesResolve) {
    {
        resolution_fixture f("SELECT a FROM t1", false);
        // t2 also has a column a and is known to the context, but it is not put into the FROM set,
        // so it must not yield a second copy.
        testing::add_table(f.context, "t2", {{"a", 0}});
        ASSERT_EQ(resolve_selected_columns(f.select, f.context), MVL_SUCCESS);
        EXPECT_EQ(testing::printed(f.context.pending_expressions), std::vector<std::string>{"t1.a"});
    }
    {
        resolution_fixture f("SELECT a FROM t1, t2", true);
        // Elements of a set cannot be changed in place, so the node is taken out, altered and put
        // back. The first one is t1, which leaves t2 as the only table to resolve a.
        auto slot = f.context.tables.extract(f.context.tables.begin());
        slot.value().value = 1;
        f.context.tables.insert(std::move(slot));
        ASSERT_EQ(resolve_selected_columns(f.select, f.context), MVL_SUCCESS);
        EXPECT_EQ(testing::printed(f.context.pending_expressions), std::vector<std::string>{"t2.a"});
    }
}

}  // namespace
}  // namespace mvl::query
