/*
 * Checks how PREWHERE, WHERE and RESTRICT TO land in the context and which columns WHERE DUPLICATE
 * registers. For the first group prewhere_run parses a statement, fills a context and plans it in
 * its constructor, so a test only reads the outcome. The duplicate tests call plan_where_duplicate
 * directly over two tables that share the column size but not price.
 */
#include "query/planning/condition_planning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/planning/planning_testing.h"
#include "query/runner/query_context.h"
#include "query/tree/constant_folding.h"

namespace mvl::query {
namespace {

using testing::add_table;
using testing::parse_select;

// One statement planned in a context of its own. The step passed to check_prewhere refers to
// select and context, both of which are members and thus alive during the call.
struct prewhere_run {
    query_context context{nullptr};
    ast::parsed_select select;
    mvl_error_t status;

    // The tables come from the argument, not from the FROM clause, so a statement over several
    // tables must list them here as well. Each gets the single column x; statements may still
    // select y, since check_prewhere does not look selected names up.
    explicit prewhere_run(const std::string& text, std::initializer_list<const char*> tables = {"t"})
        : select(parse_select(text)) {
        for (const char* t : tables) add_table(context, t, {{"x", 0}});
        // Must precede check_prewhere, which searches these entries for the restriction's column.
        for (const client_function& item : select.select_list) context.pending_expressions.emplace_back(item);
        const ast::restrict_to_clause& r = select.restriction;
        // The step is filled by position. The prewhere and where conditions have the same type, so
        // exchanging them would compile and quietly swap their roles.
        status = check_prewhere({is_asof_kind(), select.prewhere, select.where,
                                 static_cast<std::uint8_t>(r.restriction), r.column, r.by_column, context});
    }
    bool is_asof_kind() const {
        const auto k = static_cast<std::uint8_t>(select.from.kind);
        // Relies on the numeric values of the join kinds, so renumbering that enum means adjusting
        // these bounds.
        return k >= 4 && k <= 7;
    }
    std::vector<std::string> hidden() const {
        std::vector<std::string> out;
        for (const selected_entry& e : context.pending_expressions)
            if (e.hidden) out.push_back(to_string(e.expression, true));
        return out;
    }
};

TEST(PrewherePlanning, PrewhereOnlyWithAnAsofJoin) {
    prewhere_run plain("SELECT x FROM t");
    EXPECT_EQ(plain.status, MVL_SUCCESS);
    EXPECT_EQ(plain.context.where_truth, truth_true);

    prewhere_run rows("SELECT x FROM t WHERE x > 1");
    EXPECT_EQ(rows.context.where_truth, truth_unknown);
    // Without an ASOF join check_prewhere never writes this field, so it keeps its initial value.
    EXPECT_EQ(rows.context.asof_where_truth, truth_unplanned);

    for (const char* text : {"SELECT x FROM t PREWHERE x > 1", "SELECT x FROM t PREWHERE 1 = 2"}) {
        prewhere_run refused(text);
        EXPECT_EQ(refused.status, MVL_E_INVALID_ARGUMENT) << text;
        EXPECT_EQ(refused.context.messages,
                  std::vector<std::string>{"PREWHERE is only valid for ASOF joins"});
        // Still unplanned after a refusal, which shows that the check returns before the WHERE is
        // stored.
        EXPECT_EQ(refused.context.where_truth, truth_unplanned) << text;
    }
    prewhere_run constant("SELECT x FROM t PREWHERE 1 = 1 WHERE 2 = 3");
    EXPECT_EQ(constant.status, MVL_SUCCESS);
    EXPECT_EQ(constant.context.where_truth, truth_false);

    // The roles are exchanged here: where_truth describes x > 1 from the PREWHERE,
    // asof_where_truth the constant false 1 = 2 from the WHERE.
    prewhere_run asof("SELECT x FROM t LEFT ASOF JOIN u PREWHERE x > 1 WHERE 1 = 2", {"t", "u"});
    EXPECT_EQ(asof.status, MVL_SUCCESS);
    EXPECT_EQ(asof.context.where_truth, truth_unknown);
    EXPECT_EQ(asof.context.asof_where_truth, truth_false);
}

TEST(PrewherePlanning, RestrictToOverSeveralTablesFetchesItsColumnOnce) {
    struct row {
        const char* text;
        std::initializer_list<const char*> tables;
        std::vector<std::string> hidden;
    };
    // The first two rows differ in the number of tables alone: with one table nothing is added
    // although x is not selected, with two a hidden x appears.
    const row rows[] = {
        {"SELECT y FROM t RESTRICT TO max(x)", {"t"}, {}},
        {"SELECT y FROM t, u RESTRICT TO max(x)", {"t", "u"}, {"x"}},
        {"SELECT x FROM t, u RESTRICT TO max(x)", {"t", "u"}, {}},
        // An aliased entry is another column of the result.
        {"SELECT x AS p FROM t, u RESTRICT TO max(x)", {"t", "u"}, {"x"}},
    };
    for (const row& r : rows) {
        prewhere_run run(r.text, r.tables);
        ASSERT_EQ(run.status, MVL_SUCCESS) << r.text;
        EXPECT_EQ(run.hidden(), r.hidden) << r.text;
        EXPECT_EQ(run.context.restriction_spans_tables, r.tables.size() > 1) << r.text;
        EXPECT_EQ(run.context.restriction_kind, 3) << r.text;
    }
}

TEST(WhereDuplicatePlanning, ListedColumnsOfEveryTable) {
    struct row {
        std::vector<std::string> columns;
        mvl_error_t status;
        const char* message;
    };
    // The first row breaks two rules, as price is also absent from u, and the missing $timestamp
    // is what gets reported.
    const row rows[] = {
        {{"price"}, MVL_E_INVALID_QUERY, "WHERE DUPLICATE doesn't include '$timestamp' special column."},
        {{"$timestamp", "size", "size"},
         MVL_E_INVALID_QUERY,
         "WHERE DUPLICATE column 'size' appears multiple times."},
        {{"$timestamp", "price"},
         MVL_E_COLUMN_NOT_FOUND,
         "WHERE DUPLICATE column 'price' is not present in table 'u'."},
        {{"$timestamp", "size"}, MVL_SUCCESS, nullptr},
    };
    for (const row& r : rows) {
        query_context context(nullptr);
        // The numbers are column indexes within a table, so size sits at 0 in t and at 3 in u.
        add_table(context, "t", {{"price", 1}, {"size", 0}});
        add_table(context, "u", {{"size", 3}});
        EXPECT_EQ(plan_where_duplicate(duplicate_type::listed_columns, r.columns, context), r.status);
        EXPECT_EQ(context.messages,
                  r.message == nullptr ? std::vector<std::string>{} : std::vector<std::string>{r.message});
    }
    // One context takes two plans in a row, so the second part also shows that planning replaces
    // the earlier sets.
    query_context context(nullptr);
    add_table(context, "t", {{"price", 1}, {"size", 0}});
    add_table(context, "u", {{"size", 3}});
    ASSERT_EQ(plan_where_duplicate(duplicate_type::listed_columns, {"$timestamp"}, context), MVL_SUCCESS);
    EXPECT_EQ(context.where_duplicate_columns.size(), 2u);
    // $timestamp adds no column, yet both tables must be present with an empty set.
    for (const auto& [table, columns] : context.where_duplicate_columns) EXPECT_TRUE(columns.empty());

    ASSERT_EQ(plan_where_duplicate(duplicate_type::all_columns, {}, context), MVL_SUCCESS);
    const indexed_column_set& t = context.where_duplicate_columns.at(identifier("t", ""));
    ASSERT_EQ(t.size(), 2u);
    // price is listed first when the table is added, but the set is ordered by index: size at 0
    // comes before price at 1.
    EXPECT_EQ(t.begin()->name, "size");  // index 0 first
    EXPECT_EQ(context.where_duplicate_columns.at(identifier("u", "")).size(), 1u);
}

}  // namespace
}  // namespace mvl::query
