/*
 * Checks the step that turns texts compared with symbol columns into codes, against symbol tables
 * kept in memory instead of a cluster. The shared fixture registers the tables, fills the source
 * and plans the WHERE; a test then resolves the condition in place and reads it back as printed
 * text, node values, messages or the source's counters. Tests of conditions the planner would not
 * leave behind put a tree into the context after planning. Others call the collecting functions
 * directly to see the requests or table names before anything is resolved.
 */
#include "query/planning/symbol_literals.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "query/planning/restriction_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_copy.h"
#include "query/tree/tree_printer.h"
#include "tests/support/log_capture.h"

namespace mvl::query {
namespace {

using kernel::column_type;

constexpr std::int64_t code_aapl = 3;
constexpr std::int64_t code_msft = 8;
// The same text has another code in S2, so a part resolved against the wrong table prints 3 where
// 40 belongs.
constexpr std::int64_t code_aapl_in_s2 = 40;

// t1 (a INT64, s STRING, sym SYMBOL of S), t2 (b INT64, sym SYMBOL of S2), t3 (bare SYMBOL without
// a symbol table name).
struct symbol_planning {
    query_context context{nullptr};
    testing::memory_symbol_source source;
    // The constructor cannot return the planning status, so it is kept here for tests to assert
    // before they resolve.
    mvl_error_t planned = MVL_SUCCESS;

    // Planning and resolving are separate steps, which lets a test fill in a FIND or swap the
    // condition between them.
    explicit symbol_planning(const std::string& text, bool two_tables = false) {
        testing::add_columns_table(
            context, "t1",
            {{"a", column_type::int64}, {"s", column_type::string}, {"sym", column_type::symbol, "S"}});
        // With t2 present, sym is held by two tables and a bare sym has to be split; without it,
        // sym can mean t1's column alone.
        if (two_tables)
            testing::add_columns_table(context, "t2",
                                       {{"b", column_type::int64}, {"sym", column_type::symbol, "S2"}});
        source.tables["S"] = {{"AAPL", code_aapl}, {"MSFT", code_msft}};
        source.tables["S2"] = {{"AAPL", code_aapl_in_s2}};
        planned = testing::plan_where_of(context, testing::parse_select(text));
    }
    mvl_error_t resolve() { return resolve_symbol_literals(source, context); }
    std::string where() const { return print_conditional_expression(context.where_condition); }
};

struct literal_case {
    const char* where;
    const char* resolved;  // the planned condition as printed
};

TEST(SymbolLiterals, TextsComparedWithASymbolColumnBecomeItsCodes) {
    // The whole printed condition is compared, so a case also fails when operands change sides or
    // a neighbour such as a > 1 is touched.
    const literal_case cases[] = {
        {"sym = 'AAPL'", "(t1.sym=3)"},
        {"'AAPL' = sym", "(3=t1.sym)"},
        {"sym != 'MSFT'", "(t1.sym!=8)"},
        // NOT is entered: the codes are compared under it as well.
        {"NOT (sym = 'AAPL')", "not((t1.sym=3))"},
        {"sym = 'AAPL' OR (a > 1 AND sym = 'MSFT')", "((t1.sym=3)or((t1.a>1)and(t1.sym=8)))"},
        // Not compared with a symbol column: left as written.
        {"s = 'AAPL'", "(t1.s='AAPL')"},
    };
    for (const literal_case& c : cases) {
        symbol_planning p(std::string("SELECT a FROM t1 WHERE ") + c.where);
        ASSERT_EQ(p.planned, MVL_SUCCESS) << c.where;
        EXPECT_EQ(p.resolve(), MVL_SUCCESS) << c.where;
        EXPECT_EQ(p.where(), c.resolved) << c.where;
    }
}

TEST(SymbolLiterals, TheEmptyTextIsTheNullCodeWithoutALookUp) {
    symbol_planning p("SELECT a FROM t1 WHERE sym = ''");
    ASSERT_EQ(p.resolve(), MVL_SUCCESS);
    const auto& node = std::get<binary_condition_node<equal>>(p.context.where_condition);
    // std::get throws if the slot still holds the text, so this line checks the replacement's type
    // as well as its value.
    EXPECT_EQ(std::get<std::int64_t>(node->right), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(p.source.texts_looked_up, 0u);
}

TEST(SymbolLiterals, MistakesAreMessagesOfTheQuery) {
    const struct {
        const char* where;
        const char* message;
    } cases[] = {
        {"sym = 'ZZZ'", "Could not resolve symbol literal 'ZZZ' with deduced symtable 'S'."},
        // The texts are joined when the WHERE is planned.
        {"sym = 'A' || 'B'", "Could not resolve symbol literal 'AB' with deduced symtable 'S'."},
    };
    for (const auto& c : cases) {
        symbol_planning p(std::string("SELECT a FROM t1 WHERE ") + c.where);
        ASSERT_EQ(p.planned, MVL_SUCCESS) << c.where;
        EXPECT_EQ(p.resolve(), MVL_E_INVALID_QUERY) << c.where;
        // Comparing the whole list means a second message for the same mistake fails the test too.
        EXPECT_EQ(p.context.messages, std::vector<std::string>{c.message}) << c.where;
    }
}

// A comparison with something that is neither a text nor a FIND (a join the planning could not
// fold, or an IN over a column) is the query's mistake, not an internal error.
TEST(SymbolLiterals, AnOperandThatIsNotATextIsRefused) {
    // Joins a column with a text, so there is no constant to fold it into and it reaches the step
    // as an operator node.
    const v0::conditional_expression joined =
        make_binary_condition(v0::conditional_expression(identifier("t1", "s")),
                              v0::conditional_expression(std::string("B")), concat{});
    for (const bool in : {false, true}) {
        // The query has no WHERE; the condition is set afterwards, so the planner never sees the
        // joined operand.
        symbol_planning p("SELECT a FROM t1");
        // Made anew in each pass because the branch taken below moves it away, while `joined` is
        // copied and serves both passes.
        v0::conditional_expression left(identifier("t1", "sym"));
        p.context.where_condition = in ? v0::conditional_expression(make_binary_condition(
                                             std::move(left), v0::conditional_expression(joined), in_{}))
                                       : v0::conditional_expression(make_binary_condition(
                                             std::move(left), v0::conditional_expression(joined), equal{}));
        EXPECT_EQ(p.resolve(), MVL_E_INVALID_QUERY);
        EXPECT_EQ(p.context.messages,
                  std::vector<std::string>{"Expected symbol literal (string), see '(t1.s||'B')'."});
    }
}

TEST(SymbolLiterals, AFindsContentsBecomeItsCodes) {
    symbol_planning p("SELECT a FROM t1 WHERE sym IN FIND(TAG='x')");
    ASSERT_EQ(p.planned, MVL_SUCCESS);
    // Taken by reference: the names and values set below must land in the node inside the context,
    // which is the one resolved.
    auto& f = std::get<find>(std::get<binary_condition_node<in_>>(p.context.where_condition)->right);
    f.entry_names = std::make_shared<std::set<std::string>>(std::set<std::string>{"AAPL", "ZZZ"});
    // 77 is a value from before the step; it must be gone afterwards, which shows that the set is
    // replaced and not added to.
    f.values = std::make_shared<std::set<std::int64_t>>(std::set<std::int64_t>{77});
    ASSERT_EQ(p.resolve(), MVL_SUCCESS);
    // AAPL gives 3 from S, ZZZ is not in S and is dropped without failing the query, unlike an
    // unknown text in a comparison.
    EXPECT_EQ(*f.values, std::set<std::int64_t>{code_aapl});
    ASSERT_TRUE(f.entry_names);
    // The names are used up once they have become codes, but the pointer to their set stays valid.
    EXPECT_TRUE(f.entry_names->empty());
}

TEST(SymbolLiterals, AColumnOfSeveralTablesIsSplitAndEachPartUsesItsTable) {
    symbol_planning p("SELECT a FROM t1, t2 WHERE sym = 'AAPL'", true);
    ASSERT_EQ(p.planned, MVL_SUCCESS);
    ASSERT_EQ(p.resolve(), MVL_SUCCESS);
    // One comparison becomes two joined by and, each with its own table's code: 3 from S for t1,
    // 40 from S2 for t2.
    EXPECT_EQ(p.where(), "((t1.sym=3)and(t2.sym=40))");
    EXPECT_EQ(p.context.symbol_tables.size(), 2u);
    ASSERT_TRUE(p.context.symbol_tables.contains("S"));
    // MSFT is not named in the query, so finding it shows that the whole table was loaded. The
    // loaded map runs from code to text, the source's from text to code.
    EXPECT_EQ(p.context.symbol_tables["S"].at(code_msft), "MSFT");
}

TEST(SymbolLiterals, ACastIsNotEntered) {
    const v0::conditional_expression cast_node(unary_condition_node<cast>(
        make_condition_node(v0::conditional_expression(identifier("t1", "sym")), cast{})));
    v0::conditional_expression c = make_binary_condition(
        v0::conditional_expression(cast_node), v0::conditional_expression(std::string("AAPL")), equal{});
    symbol_planning p("SELECT a FROM t1");
    // Called directly to see the request list itself; entering the cast would have recorded 'AAPL'
    // under S.
    const symbol_literal_requests r = collect_symbol_literal_requests(c, p.context.table_infos);
    EXPECT_EQ(r.status, MVL_SUCCESS);
    EXPECT_TRUE(r.requests.empty());
}

TEST(SymbolLiterals, ASymbolColumnWithoutATableNameEndsTheStep) {
    mvl::testing::log_capture captured(log::level::error);
    query_context context(nullptr);
    testing::add_columns_table(context, "t1", {{"bare", column_type::symbol}});
    testing::add_columns_table(context, "t2", {{"bare", column_type::symbol}});
    // The first statement reaches the nameless column through one table, the second through a
    // column held by two, where a split comes first.
    for (const char* text :
         {"SELECT bare FROM t1 WHERE bare = 'AAPL'", "SELECT bare FROM t1, t2 WHERE bare = 'AAPL'"}) {
        // Both passes share one context, so messages from the first must not carry over.
        context.messages.clear();
        ASSERT_EQ(testing::plan_where_of(context, testing::parse_select(text)), MVL_SUCCESS) << text;
        testing::memory_symbol_source source;
        EXPECT_EQ(resolve_symbol_literals(source, context), MVL_E_INTERNAL_LOCAL) << text;
    }
    // Two statements give two lines: the walk stops at the first nameless column instead of
    // logging again for the other table.
    EXPECT_EQ(captured.count("Symbol column 'bare' does not have it's symbol table name"), 2u);
}

TEST(SymbolLiterals, NothingToResolveSendsNothingAndKeepsTheTables) {
    symbol_planning p("SELECT a FROM t1 WHERE a > 1 AND s = 'x'");
    // A marker entry: it survives only if the step leaves the loaded tables alone when there is
    // nothing to resolve.
    p.context.symbol_tables["kept"] = {};
    ASSERT_EQ(p.resolve(), MVL_SUCCESS);
    EXPECT_EQ(p.source.loads + p.source.look_ups, 0u);
    EXPECT_TRUE(p.context.symbol_tables.contains("kept"));
}

TEST(SymbolLiterals, TablesOfEachTablesPartAreLoaded) {
    // The columns are compared with numbers, not texts: the tables needed follow from the columns
    // read, whether or not a literal had to be resolved.
    const struct {
        const char* where;
        std::set<std::string> tables;
    } cases[] = {
        {"t1.a = 1 AND t2.sym = 3", {"S2"}},
        {"t1.sym = 3 OR t2.sym = 4", {"S", "S2"}},
        // A comparison across the tables is part of neither.
        {"t1.sym = t2.b", {}},
        {"t1.a = 1 AND t2.b = 2", {}},
    };
    for (const auto& c : cases) {
        symbol_planning p("SELECT a FROM t1, t2", true);
        // Taken straight from the parser without planning, so the names must carry their table
        // already, and the t in this FROM is never looked up.
        p.context.where_condition =
            testing::parse_select(std::string("SELECT a FROM t WHERE ") + c.where).where;
        EXPECT_EQ(collect_condition_symtables(p.context), c.tables) << c.where;
    }
}

TEST(SymbolLiterals, LongChainsResolveOnAWorkerStack) {
    v0::conditional_expression chain =
        make_binary_condition(v0::conditional_expression(identifier("sym")),
                              v0::conditional_expression(std::string("AAPL")), equal{});
    constexpr int terms = 50'000;
    // Each pass makes the old chain the left operand of a new or, so the tree is about 50,000
    // levels deep, one stack frame per level for a recursive walk.
    for (int i = 1; i < terms; ++i)
        chain = make_binary_condition(std::move(chain),
                                      v0::conditional_expression(make_binary_condition(
                                          v0::conditional_expression(identifier("sym")),
                                          v0::conditional_expression(std::string("MSFT")), not_equal{})),
                                      or_{});
    for (const std::size_t bytes : testing::worker_stack_sizes) {
        // The grammar is built outside: only the walk runs on the worker stack.
        symbol_planning p("SELECT a FROM t1, t2", true);
        // The walk replaces nodes in place, so each stack size gets its own copy and starts with
        // unsplit comparisons.
        p.context.where_condition = deep_copy_condition(chain);
        testing::run_on_stack(bytes, [&] {
            const symbol_literal_requests r =
                collect_symbol_literal_requests(p.context.where_condition, p.context.table_infos);
            EXPECT_EQ(r.status, MVL_SUCCESS);
            // Every comparison was split into one per table.
            EXPECT_EQ(r.requests.size(), 2u * terms);
        });
    }
}

}  // namespace
}  // namespace mvl::query
