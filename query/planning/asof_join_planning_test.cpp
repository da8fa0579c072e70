/*
 * Drives ASOF join planning with tables of cases, from the search for repeated output names
 * through the refusals of plan_asof_join to the side counts checked by check_join_sides. Each
 * planning call gets a query_context of its own, built without a handle, so a message recorded for
 * one row cannot show up in the next. A row states the expected status, or lets it follow from the
 * expected message, and expect_messages then compares the context's whole message list.
 */
#include "query/planning/asof_join_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query {
namespace {

// Entries keep the order of the select list, repeats included, so a name written twice reaches the
// duplicate search as two entries.
std::list<selected_entry> entries_of(const std::string& text) {
    std::list<selected_entry> out;
    for (const client_function& item : testing::parse_select(text).select_list) out.emplace_back(item);
    return out;
}

TEST(AsofJoinPlanning, DuplicateOutputNamesAreTheSmallestTextWrittenTwice) {
    struct name_case {
        const char* text;
        const char* twice;
    };
    // The third row fixes which name is reported: t2.b is the first to repeat when read left to
    // right, yet t1.a is expected because it sorts lower as text. In the last row the first entry
    // counts under its alias a alone, so it does not clash with the printed t1.a.
    const name_case cases[] = {
        {"SELECT t1.a, t2.a FROM t1 LEFT ASOF JOIN t2", ""},
        {"SELECT t1.a, t2.b, t1.a FROM t1 LEFT ASOF JOIN t2", "t1.a"},
        {"SELECT t2.b, t1.a, t2.b, t1.a FROM t1 LEFT ASOF JOIN t2", "t1.a"},
        {"SELECT t1.a AS n, t2.b AS n FROM t1 LEFT ASOF JOIN t2", "n"},
        // An alias is compared as it is, against the printed texts too.
        {"SELECT t1.a, t2.b AS \"t1.a\" FROM t1 LEFT ASOF JOIN t2", "t1.a"},
        {"SELECT t1.a AS a, t1.a FROM t1 LEFT ASOF JOIN t2", ""},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(find_duplicate_output_name(entries_of(c.text)), c.twice);
    }
}

// No message for a passing case, else exactly the one given.
void expect_messages(const query_context& context, const char* message) {
    // The list is compared as a whole, so a second message fails the case just as a wrong one
    // does.
    if (*message == 0)
        EXPECT_TRUE(context.messages.empty());
    else
        EXPECT_EQ(context.messages, std::vector<std::string>{message});
}

struct asof_case {
    const char* text;
    mvl_error_t status;
    const char* message;
};

// The duplicate row joins the same tables as the passing first row, so only the repeated t1.a can
// cause its refusal. The RANGE row has no second table and must still pass.
TEST(AsofJoinPlanning, JoinShapeRefusals) {
    const asof_case cases[] = {
        {"SELECT t1.a, t2.b FROM t1 LEFT ASOF JOIN t2", MVL_SUCCESS, ""},
        {"SELECT t1.a, t1.a FROM t1 LEFT ASOF JOIN t2", MVL_E_INVALID_QUERY,
         "ASOF JOIN requested twice the same column 't1.a'."},
        {"SELECT t1.a FROM t1 ASOF JOIN RANGE(2021-01-01, 2021-01-02, 1h)", MVL_SUCCESS, ""},
    };
    for (const asof_case& c : cases) {
        SCOPED_TRACE(c.text);
        query_context context(nullptr);
        const ast::parsed_select select = testing::parse_select(c.text);
        // The entries are put into the context by hand before planning, from a second parse of the
        // same text.
        context.pending_expressions = entries_of(c.text);
        EXPECT_EQ(plan_asof_join(select, context), c.status);
        expect_messages(context, c.message);
    }
}

// The statement is assembled by hand rather than parsed, which allows pairs of kind and range free
// of the grammar. The first three rows carry a range and still fail: a range does not stand in for
// the right table. Only asof_right_time accepts it, and fails without it.
TEST(AsofJoinPlanning, JoinsWithoutRightTablesNeedOneOrARange) {
    struct missing_case {
        join_type kind;
        bool range;
        mvl_error_t status;
        const char* message;
    };
    const missing_case cases[] = {
        {join_type::asof_left, true, MVL_E_INVALID_ARGUMENT, "Need a right table for the asof join"},
        {join_type::asof_right, true, MVL_E_INVALID_ARGUMENT, "Need a right table for the asof join"},
        {join_type::asof_full, true, MVL_E_INVALID_ARGUMENT, "Need a right table for the asof join"},
        {join_type::asof_right_time, false, MVL_E_INVALID_ARGUMENT,
         "Need a range interval for time asof join"},
        {join_type::asof_right_time, true, MVL_SUCCESS, ""},
    };
    for (const missing_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        query_context context(nullptr);
        ast::parsed_select select;
        select.from.kind = c.kind;
        // A single range is enough to count as given; without this line the list stays as a new
        // statement has it.
        if (c.range) select.from.time_ranges.ranges.push_back({{0, 0}, {1, 0}});
        EXPECT_EQ(plan_asof_join(select, context), c.status);
        expect_messages(context, c.message);
    }
}

TEST(AsofJoinPlanning, SideCountsByKindFirstBrokenRuleWins) {
    struct side_case {
        join_type kind;
        std::size_t left, right;
        const char* message;
    };
    const char* no_table = "Could not find any table to join against.";
    // Some rows break two rules to pin the order of the checks. Left 0/0 lacks both its one left
    // table and any table to join against, and the left count is reported; left 1/0 passes the
    // count and gets no_table. Full 2/2 is wrong on both sides, and the left is named.
    const side_case cases[] = {
        {join_type::asof_left, 1, 1, ""},
        {join_type::asof_left, 1, 2, ""},
        {join_type::asof_left, 2, 1,
         "A left asof join requires exactly one timeseries to join against on the left. 2 were specified."},
        {join_type::asof_left, 0, 0,
         "A left asof join requires exactly one timeseries to join against on the left. 0 were specified."},
        {join_type::asof_left, 1, 0, no_table},
        {join_type::asof_right, 2, 1, ""},
        {join_type::asof_right, 1, 2,
         "A right asof join requires exactly one timeseries to join against on the right. 2 were specified."},
        {join_type::asof_right, 0, 1, no_table},
        {join_type::asof_full, 1, 1, ""},
        {join_type::asof_full, 2, 2,
         "A full asof join requires exactly one timeseries to join against on each side. 2 were specified on "
         "the left."},
        {join_type::asof_full, 1, 2,
         "A full asof join requires exactly one timeseries to join against on each side. 2 were specified on "
         "the right."},
        {join_type::asof_right_time, 3, 0, ""},
        {join_type::asof_right_time, 0, 0,
         "Could not find any table to join against the specified time range."},
    };
    for (const side_case& c : cases) {
        // The trace identifies a row by the number of its kind and its counts, the latter in the
        // form 2/1.
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.left) + "/" +
                     std::to_string(c.right));
        query_context context(nullptr);
        // The kind and the two table sets of context.from are the whole input of the check; no
        // statement is parsed here.
        context.join.kind = c.kind;
        // Names made by appending: GCC 12 at -O3 falsely reports overlap in "literal" + string.
        for (std::size_t i = 0; i < c.left; ++i)
            context.from.left.tables.insert(identifier(std::string("l").append(std::to_string(i))));
        // Numbering keeps the names of a side distinct, so a count of 2 gives l0 and l1 and really
        // adds two tables. The differing prefixes make a swap of the sides visible even at 1/1.
        for (std::size_t i = 0; i < c.right; ++i)
            context.from.right.tables.insert(identifier(std::string("r").append(std::to_string(i))));
        // The expected status is derived from the message: a row with a text must be refused with
        // MVL_E_INVALID_QUERY, a row without one must succeed.
        EXPECT_EQ(check_join_sides(context), *c.message != 0 ? MVL_E_INVALID_QUERY : MVL_SUCCESS);
        expect_messages(context, c.message);
        // The sides are copied whatever the rules say.
        EXPECT_EQ(context.join.left.tables, context.from.left.tables);
        EXPECT_EQ(context.join.right.tables, context.from.right.tables);
    }
}

}  // namespace
}  // namespace mvl::query
