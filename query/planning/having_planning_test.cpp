/*
 * Plans HAVING clauses over one table and checks the rewritten condition, the status and the
 * messages. The planned_having fixture takes a statement through expansion, naming and column
 * resolution before it calls plan_having, because the planner reads the positions, names and
 * output names those steps leave in the context. Most tests give it a text and read the result.
 * Others replace the parsed condition with a tree built by hand and plan again on the same
 * context, which lets them use column names and tree depths of their own choosing.
 */
#include "query/planning/having_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"

namespace mvl::query {
namespace {

// The statement's selection expanded and named over t(v, w) as the driver leaves it before
// HAVING, then HAVING planned.
struct planned_having {
    query_context context{nullptr};
    ast::parsed_select select;
    mvl_error_t status = MVL_SUCCESS;

    // The order of the steps matters: entries must be expanded before they are named, and named
    // before resolution qualifies them. The steps are checked with EXPECT because the ASSERT
    // macros return from the function and cannot be used in a constructor. status holds the
    // outcome of plan_having alone.
    explicit planned_having(const std::string& text) : select(testing::parse_select(text)) {
        testing::add_table(context, "t", {{"v", 0}, {"w", 1}});
        context.from.left.tables.insert(identifier("t"));
        std::list<selected_entry> items;
        for (const client_function& item : select.select_list) items.emplace_back(item);
        place_special_columns(items, context);
        EXPECT_EQ(expand_selection(items, context), MVL_SUCCESS) << text;
        EXPECT_EQ(name_selected_expressions(join_type::none, context), MVL_SUCCESS) << text;
        // Resolution qualifies the columns and the aliases ("t.s"), as HAVING then meets them.
        EXPECT_EQ(resolve_selected_columns(select, context), MVL_SUCCESS) << text;
        status = plan_having(select, context);
    }
    // Prints whatever the context holds, so the text is the finished condition only when status is
    // a success.
    std::string having() const { return print_conditional_expression(context.having_condition); }
};

// The condition is compared in printed form, where an output column named `sum(v)` looks the same
// as the aggregation. The rows with aliases show the difference: `sum(v) > 10` comes out as
// `(s>10)`.
TEST(HavingPlanning, SelectedExpressionsAndAliasesBecomeOutputColumns) {
    struct row {
        const char* text;
        const char* planned;
    };
    const row rows[] = {
        {"SELECT sum(v) FROM t HAVING sum(v) > 10", "(sum(v)>10)"},
        {"SELECT sum(v) AS s FROM t HAVING s > 10", "(s>10)"},
        // The expression matches too, and then stands for the column the alias names.
        {"SELECT sum(v) AS s FROM t HAVING sum(v) > 10", "(s>10)"},
        {"SELECT sum(v) AS a.s FROM t HAVING s > 10", "(s>10)"},
        {"SELECT t.v FROM t HAVING v > 1", "(v>1)"},
        {"SELECT $timestamp, v, sum(w) AS total FROM t GROUP BY v HAVING total > v AND $timestamp > 0",
         "((total>v)and($timestamp>0))"},
        {"SELECT $table, sum(v) FROM t HAVING $table = 'x' OR sum(v) < 2", "(($table='x')or(sum(v)<2))"},
        // An aggregation of a selected column is taken whole, whether the column comes first or after.
        {"SELECT v, sum(v) FROM t GROUP BY v HAVING sum(v) > 3", "(sum(v)>3)"},
        {"SELECT sum(v), v FROM t GROUP BY v HAVING sum(v) > 3", "(sum(v)>3)"},
        {"SELECT v, count(v), max(v) FROM t GROUP BY v HAVING count(v) > 1 AND max(v) < v",
         "((count(v)>1)and(max(v)<v))"},
        {"SELECT w, v, sum(v) + sum(w) AS s, sum(w) FROM t GROUP BY v, w HAVING s > sum(w) + w",
         "(s>(sum(w)+w))"},
    };
    for (const row& r : rows) {
        const planned_having p(r.text);
        EXPECT_EQ(p.status, MVL_SUCCESS) << r.text << ": " << ::testing::PrintToString(p.context.messages);
        // 3 is the value the context holds when folding does not settle the condition, so these
        // rows went through the whole rewriting.
        EXPECT_EQ(p.context.having_truth, 3) << r.text;
        EXPECT_EQ(p.having(), r.planned) << r.text;
        EXPECT_TRUE(p.context.messages.empty()) << r.text;
    }
}

// Looks at the node itself, since the printed text cannot tell a reference from an aggregation
// with the same spelling.
TEST(HavingPlanning, PlannedLeavesArePlainReferencesToOutputNames) {
    const planned_having p("SELECT sum(v) AS s FROM t HAVING s > 10");
    ASSERT_EQ(p.status, MVL_SUCCESS);
    const auto* node = std::get_if<binary_condition_node<greater>>(&p.context.having_condition);
    ASSERT_NE(node, nullptr);
    // The handle is dereferenced once more to reach the operands of the comparison.
    const auto* leaf = std::get_if<identifier>(&(*node)->left);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(*leaf, identifier("s"));
    EXPECT_EQ(leaf->table_identity, chord::entry_id{}) << "no bound value: the shaping binds rows itself";
}

// A refused column may well be selected: `t.v` is in the selection and still cannot be qualified
// in HAVING. The LOOKUP row is refused although its condition names only `v`, and its message says
// `t.l` because resolution has qualified the alias by then.
TEST(HavingPlanning, RefusalsNameWhatCannotBeEvaluatedOnTheOutput) {
    struct row {
        const char* text;
        mvl_error_t status;
        const char* message;
    };
    const row rows[] = {
        {"SELECT t.v FROM t HAVING t.v > 1", MVL_E_NOT_IMPLEMENTED,
         "Got unsupported qualified column 't.v' in HAVING clause."},
        {"SELECT sum(v) FROM t HAVING max(v) > 1", MVL_E_INVALID_QUERY,
         "Got unselected function 'max()' in HAVING clause."},
        {"SELECT v FROM t HAVING w > 1", MVL_E_COLUMN_NOT_FOUND,
         "Got unselected column 'w' in HAVING clause."},
        // Left before right: the first unselected piece is reported.
        {"SELECT v FROM t HAVING v > 1 AND (w > 2 OR max(v) > 3)", MVL_E_COLUMN_NOT_FOUND,
         "Got unselected column 'w' in HAVING clause."},
        // The result has no column for an unselected special column.
        {"SELECT sum(v) FROM t GROUP BY 2s HAVING $timestamp > 0", MVL_E_COLUMN_NOT_FOUND,
         "Got unselected column '$timestamp' in HAVING clause."},
        {"SELECT v FROM t HAVING v > 1 AND $table = 'x'", MVL_E_COLUMN_NOT_FOUND,
         "Got unselected column '$table' in HAVING clause."},
        {"SELECT lookup('p:', v) AS l, v FROM t HAVING v > 1", MVL_E_NOT_IMPLEMENTED,
         "Got unsupported LOOKUP function 't.l' in HAVING clause."},
    };
    for (const row& r : rows) {
        const planned_having p(r.text);
        EXPECT_EQ(p.status, r.status) << r.text;
        // Comparing the whole vector shows that planning stops at the first refusal. In the row
        // with both `w` and `max(v)` only `w` is named.
        EXPECT_EQ(p.context.messages, (std::vector<std::string>{r.message})) << r.text;
    }
}

// The first text selects a LOOKUP, which would be refused beside a condition that depends on rows.
// A statement without HAVING takes the same early way out.
TEST(HavingPlanning, ConstantHavingSkipsEveryCheck) {
    for (const char* text :
         {"SELECT lookup('p:', v) FROM t HAVING true", "SELECT v FROM t HAVING 1 = 2", "SELECT v FROM t"}) {
        const planned_having p(text);
        EXPECT_EQ(p.status, MVL_SUCCESS) << text;
        EXPECT_TRUE(p.context.messages.empty()) << text;
        EXPECT_NE(p.context.having_truth, 3) << text;
    }
    // A condition that folds to false is still planned with success; the 2 in having_truth is what
    // sets it apart.
    EXPECT_EQ(planned_having("SELECT v FROM t HAVING 1 = 2").context.having_truth, 2);
}

TEST(HavingPlanning, ColumnNamedLikeAPlaceholderIsAnUnselectedColumn) {
    struct row {
        const char* column;
        bool placeholder;
    };
    // Two spaces before a digit fail as well, because every character after the first must be a
    // digit.
    const row rows[] = {{" 1", true},   {" 42", true}, {" x", false}, {" ", false},
                        {" 1x", false}, {"1", false},  {"  1", false}};
    for (const row& r : rows)
        EXPECT_EQ(is_having_placeholder(r.column), r.placeholder) << '[' << r.column << ']';

    // A user name of a space and a non-digit is a mistake of the query, never an internal error.
    for (const char* column : {" x", " ", " 1x"}) {
        // The fixture first plans a statement without HAVING, which leaves the selection ready.
        // The condition is then put in as a tree, so the column name reaches the planner exactly
        // as given.
        planned_having p("SELECT v FROM t");
        p.select.having = testing::cbin<greater>(testing::cid(column), testing::cint(1));
        // The comparison below expects one message, so whatever the fixture may have recorded is
        // removed first.
        p.context.messages.clear();
        EXPECT_EQ(plan_having(p.select, p.context), MVL_E_COLUMN_NOT_FOUND) << '[' << column << ']';
        EXPECT_EQ(
            p.context.messages,
            (std::vector<std::string>{fmt::format("Got unselected column '{}' in HAVING clause.", column)}));
    }
}

// Only the text up to the first dot is dropped from an alias, and positions count from 0 while
// placeholders count from 1.
TEST(HavingPlanning, HelpersKeepNamesAndDropQualifiers) {
    EXPECT_EQ(alias_to_identifier("a.s"), identifier("s"));
    EXPECT_EQ(alias_to_identifier("a.b.c"), identifier("b.c"));
    EXPECT_EQ(alias_to_identifier("s"), identifier("s"));
    EXPECT_EQ(having_placeholder(0), identifier(" 1"));
    EXPECT_EQ(having_placeholder(9), identifier(" 10"));

    // The two columns belong to different tables and one lies under a negation, so dropping the
    // qualifiers has to reach every leaf and leave operators and constants as they were.
    const v0::conditional_expression c = testing::cbin<and_>(
        testing::cbin<greater>(testing::cid("t", "v"), testing::cint(1)),
        testing::cun<not_>(testing::cbin<equal>(testing::cid("u", "w"), testing::ctext("x"))));
    EXPECT_EQ(print_conditional_expression(unqualify_expression(c)), "((v>1)andnot((w='x')))");

    // The lookup is the right operand of the sum, so it is found only by going below the root. An
    // aggregation over a plain column must not be taken for one.
    EXPECT_TRUE(
        contains_lookup(testing::ebin<plus>(testing::eint(1), testing::eun<lookup>(testing::eid("v")))));
    EXPECT_FALSE(contains_lookup(testing::eagg(aggregation_type::sum, testing::eid("v"))));
}

// A walk that called itself for each level would go about 50,000 calls deep here, far too many for
// a small stack.
TEST(HavingPlanning, LongConditionsOnWorkerStacks) {
    std::vector<v0::conditional_expression> terms(
        50'000, testing::cbin<greater>(testing::cid("v"), testing::cint(1)));
    // The last term names the unselected `w`. The chain leans left, so this term is the right
    // operand of the root and the walk reaches it only after all the others.
    terms.back() = testing::cbin<greater>(testing::cid("w"), testing::cint(1));
    const v0::conditional_expression chain =
        testing::left_deep(terms, [](v0::conditional_expression l, v0::conditional_expression r) {
            return testing::cbin<or_>(std::move(l), std::move(r));
        });
    // Parsing and the earlier steps run here on the test's own stack, so that only planning is put
    // on the small ones.
    planned_having p("SELECT v FROM t");
    for (const std::size_t bytes : testing::worker_stack_sizes)
        testing::run_on_stack(bytes, [&] {
            p.select.having = chain;
            // Messages of earlier rounds stay in the shared context, so these checks look at the
            // status alone.
            EXPECT_EQ(plan_having(p.select, p.context), MVL_E_COLUMN_NOT_FOUND);
            // The qualified column stands to the right of the whole chain, so that search has to
            // cross it too. It is refused before `w` is looked at, which is why the status differs
            // from the one above.
            p.select.having = testing::cbin<and_>(chain, testing::cid("t", "v"));
            EXPECT_EQ(plan_having(p.select, p.context), MVL_E_NOT_IMPLEMENTED);
        });
}

}  // namespace
}  // namespace mvl::query
