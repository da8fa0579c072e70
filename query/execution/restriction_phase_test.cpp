// The restriction phase over an evaluator that stands in for the nodes: rounds of restricted
// columns per table, the rows every round of a table kept, and what an empty result or a
// failing evaluation leaves in the row selections.
#include "query/execution/restriction_phase.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mvl::query {
namespace {

const mvl::time::interval restricted_range{{0, 0}, {60, 0}};

// Columns "t1.a" (index 1), "t1.b" (2) and "t2.c" (1) restricted; the evaluator answers each
// (table, column index) with the words of one shard "s" of that table.
struct restriction_fixture {
    query_context context{nullptr};
    select_execution_view view{context};
    statement_environment environment;
    std::map<std::pair<std::string, std::int64_t>, std::vector<std::uint64_t>> answers;
    std::vector<std::string> asked;
    mvl_error_t failure = MVL_SUCCESS;

    restriction_fixture() {
        context.time_ranges = {restricted_range};
        for (const char* name : {"t1", "t2"}) {
            table_info info;
            info.name = name;
            info.shard_size = 5000;
            insert_table_info(context.table_infos, std::move(info));
        }
    }
    void restrict_column(const std::string& table, const std::string& column, std::uint64_t index) {
        column_restriction r;
        r.column_type = 0;
        r.column_index = index;
        r.condition = v0::conditional_expression(true);
        context.column_restrictions.emplace(identifier(table, column), std::move(r));
    }
    mvl_error_t run() {
        return compute_restrictions(view, environment,
                                    [this](const sub_condition_table& t, client::evaluation_result& result) {
                                        asked.push_back(t.name + "#" + std::to_string(t.column.index));
                                        EXPECT_EQ(t.shard_size_ms, 5000);
                                        EXPECT_EQ(t.ranges, context.time_ranges);
                                        if (failure != MVL_SUCCESS && t.name == "t2") return failure;
                                        const auto found = answers.find({t.name, t.column.index});
                                        if (found == answers.end()) return MVL_SUCCESS;
                                        client::ranged_selection& s = result.selection.emplace_back();
                                        s.range = restricted_range;
                                        s.bitmaps.push_back({{'s'}, found->second, 64});
                                        return MVL_SUCCESS;
                                    });
    }
    std::vector<std::uint64_t> kept(const std::string& table) const {
        const auto found = environment.row_selections.find(table);
        if (found == environment.row_selections.end() || found->second.size() != 1 ||
            found->second[0].bitmaps.size() != 1)
            return {};
        return found->second[0].bitmaps[0].words;
    }
};

TEST(RestrictionPhase, NoColumnRestrictionAsksNothing) {
    restriction_fixture f;
    f.environment.row_selections["t1"];  // left from nothing: the phase does not touch it
    EXPECT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_TRUE(f.asked.empty());
    EXPECT_EQ(f.environment.row_selections.size(), 1u);
}

TEST(RestrictionPhase, ATableKeepsOnlyTheRowsEveryOneOfItsColumnsSelects) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t1", "b", 2);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b1110};
    f.answers[{"t1", 2}] = {0b0111};
    f.answers[{"t2", 1}] = {0b1000'0000};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    std::sort(f.asked.begin(), f.asked.end());
    EXPECT_EQ(f.asked, (std::vector<std::string>{"t1#1", "t1#2", "t2#1"}));
    EXPECT_EQ(f.kept("t1"), (std::vector<std::uint64_t>{0b0110}));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{0b1000'0000}));
}

TEST(RestrictionPhase, ShardsWithoutARowAreDropped) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t1", "b", 2);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b0001};
    f.answers[{"t1", 2}] = {0b0010};  // nothing both select
    f.answers[{"t2", 1}] = {0b0100};
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_FALSE(f.environment.row_selections.contains("t1"));
    EXPECT_EQ(f.kept("t2"), (std::vector<std::uint64_t>{0b0100}));
}

TEST(RestrictionPhase, NoRowAnywhereLeavesNoSelection) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.answers[{"t1", 1}] = {0};
    f.environment.row_selections["old"];
    ASSERT_EQ(f.run(), MVL_SUCCESS);
    EXPECT_TRUE(f.environment.row_selections.empty());
}

TEST(RestrictionPhase, AFailingEvaluationIsReturnedAndNothingStored) {
    restriction_fixture f;
    f.restrict_column("t1", "a", 1);
    f.restrict_column("t2", "c", 1);
    f.answers[{"t1", 1}] = {0b1};
    f.failure = MVL_E_COLUMN_NOT_FOUND;
    EXPECT_EQ(f.run(), MVL_E_COLUMN_NOT_FOUND);
    EXPECT_TRUE(f.environment.row_selections.empty());
}

}  // namespace
}  // namespace mvl::query
