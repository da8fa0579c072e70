// The per-table parts of a SELECT's condition evaluated by stand-in nodes that answer each table
// with canned row bitmaps: the second set skipped when the first selects nothing, the first
// failing table stopping the walk, the previous stage narrowing a table, and the map finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "client/network/transaction_token.h"
#include "query/execution/sub_condition_pre_evaluation.h"
#include "query/tree/tree_testing.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bitmap_answers.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::query::sub_condition_pre_evaluation_cluster_test {
namespace {

const mvl::time::interval early{{0, 0}, {10, 0}};

// Every node answers a table's evaluation with the table's canned bitmaps (node 0 only; the
// others select nothing), a table named "bad" with a failure, and logs the tables asked.
struct table_answers {
    // Guards the log and the bitmap lookup inside the handlers, which belong to several nodes but
    // share this one object.
    std::mutex mutex;
    std::vector<std::string> asked;  // one per request a node saw
    // A name that is absent and a name with an empty list get the same answer: no shards.
    std::map<std::string, std::vector<mvl::testing::canned_bitmap>> bitmaps;

    // Registers one handler per node. Each captures its node number by value, since the loop
    // variable changes, and this object by pointer, so the object must stay in place while
    // requests can arrive.
    void install(mvl::testing::connected_cluster& c, std::size_t nodes) {
        for (std::size_t n = 0; n < nodes; ++n)
            c.nodes->node(n).handlers().set(124, [this, n](mvl::testing::carrier_call& call) {
                std::string_view name;
                if (serialization::read_span(call.fields, name))
                    return mvl::testing::fail(
                        serialization::make_error(serialization::serialization_error::unexpected_end));
                // The span may carry a terminating NUL; the text is cut there so that it matches
                // the map keys. Without a NUL, find gives npos and the whole span is kept.
                const std::string table(name.substr(0, name.find('\0')));
                std::vector<mvl::testing::canned_bitmap> answer;
                {
                    const std::lock_guard lock(mutex);
                    asked.push_back(table);
                    // Because a single node contributes rows, the expected row counts are the same
                    // for one node and for three. The lookup uses contains and at, so an unknown
                    // name adds no entry.
                    if (n == 0 && bitmaps.contains(table)) answer = bitmaps.at(table);
                }
                // Checked after the request is logged, so a failing table still appears among the
                // tables asked.
                if (table == "bad")
                    return mvl::testing::fail(
                        serialization::make_error(serialization::serialization_error::unsupported_type));
                mvl::testing::carrier_answer a;
                // The range is sent even when no shard is in the answer, so selecting nothing is a
                // successful reply and not an error.
                a.content = mvl::testing::encode_ranged_bitmaps({{early, answer}});
                return a;
            });
    }

    // Gives distinct names in sorted order, as several nodes log the same table and their order of
    // arrival is not fixed. Tests that care about repeated requests read the log's size instead.
    std::vector<std::string> tables_asked() {
        const std::lock_guard lock(mutex);
        std::vector<std::string> out = asked;
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

// Builds a table over the single shared range. The handlers read only the name from a request, so
// the condition set here has no effect on which canned rows come back.
sub_condition_table table_named(std::string name) {
    sub_condition_table t;
    t.name = std::move(name);
    t.shard_size_ms = 1000;
    t.column = {0, 1, std::nullopt};
    t.ranges = {early};
    t.condition = testing::cbin<less>(testing::cid("a"), v0::conditional_expression(3.5));
    return t;
}

std::vector<sub_condition_table> tables(std::initializer_list<const char*> names) {
    std::vector<sub_condition_table> out;
    for (const char* n : names) out.push_back(table_named(n));
    return out;
}

// The words each shard of the table's single range kept, by shard name.
std::map<std::string, std::vector<std::uint64_t>> kept_words(const sub_condition_results& results,
                                                             const std::string& table) {
    std::map<std::string, std::vector<std::uint64_t>> out;
    const auto found = results.find(table);
    // A table missing from the results and a table held without any shards both give an empty map;
    // callers cannot tell them apart.
    if (found == results.end()) return out;
    for (const client::ranged_selection& range : found->second) {
        EXPECT_EQ(range.range, early);
        for (const client::selected_shard_rows& s : range.bitmaps)
            out[std::string(s.shard.begin(), s.shard.end())] = s.words;
    }
    return out;
}

// One cluster, its answers and the state of one evaluation. The mutex in the answers makes the
// whole struct neither copyable nor movable, which keeps the pointer held by the handlers valid.
struct pre_evaluation_run {
    mvl::testing::connected_cluster c;
    table_answers answers;
    client::transaction_token token;
    pre_evaluation_state state;

    // The body runs once all members exist, so the handlers can point at the answers and the
    // evaluator can take the token.
    explicit pre_evaluation_run(std::size_t nodes) : c(nodes) {
        answers.install(c, nodes);
        state.evaluate = ring_sub_condition_evaluator(c.handle(), token);
    }
};

TEST(SubConditionPreEvaluation, FirstSetSelectingNothingSkipsTheSecond) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        pre_evaluation_run run(nodes);
        // The two ways to select nothing: t1 reports a shard of three rows with no bit set, t2
        // reports no shard at all.
        run.answers.bitmaps["t1"] = {{"s0", 3, {0}}};
        run.answers.bitmaps["t2"] = {};
        // This table would select three rows, so a wrongly evaluated second set would show in the
        // results and the count as well as in the log.
        run.answers.bitmaps["u"] = {{"s0", 3, {0b111}}};
        pre_evaluation_plan plan;
        plan.first = tables({"t1", "t2"});
        plan.second = tables({"u"});
        bool combined = false;
        plan.combine = [&](sub_condition_results&, std::span<const sub_condition_table>) {
            combined = true;
            return boost::system::error_code{};
        };
        EXPECT_EQ(pre_evaluate_sub_conditions(run.state, plan), MVL_SUCCESS);
        EXPECT_TRUE(run.state.results.empty());
        EXPECT_EQ(run.answers.tables_asked(), (std::vector<std::string>{"t1", "t2"}));
        EXPECT_FALSE(combined);
        EXPECT_EQ(run.state.selected_rows, 0u);
    }
}

TEST(SubConditionPreEvaluation, BothSetsAreKeptCountedAndFinished) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        pre_evaluation_run run(nodes);
        run.answers.bitmaps["t1"] = {{"s0", 3, {0b101}}, {"s1", 2, {0}}};
        // 70 rows need two 64-bit words: one bit is set in the first and two in the second.
        run.answers.bitmaps["u"] = {{"s5", 70, {1, 0b11}}};
        pre_evaluation_plan plan;
        plan.first = tables({"t1"});
        plan.second = tables({"u", "t1"});  // t1 is held already: not asked again
        std::vector<std::string> combined_over;
        plan.combine = [&](sub_condition_results& results, std::span<const sub_condition_table> second) {
            EXPECT_EQ(results.size(), 2u);
            for (const auto& t : second) combined_over.push_back(t.name);
            return boost::system::error_code{};
        };
        ASSERT_EQ(pre_evaluate_sub_conditions(run.state, plan), MVL_SUCCESS);
        // The combination step receives the second set as planned, including t1, which was not
        // evaluated again.
        EXPECT_EQ(combined_over, (std::vector<std::string>{"u", "t1"}));
        // The raw log counts repeats: t1 and u once per node, so 2 requests on one node and 6 on
        // three. A second request for t1 would raise it.
        EXPECT_EQ(run.answers.asked.size(), 2 * nodes);
        // The shard that selects nothing is dropped when the map is finished.
        EXPECT_EQ(kept_words(run.state.results, "t1"),
                  (std::map<std::string, std::vector<std::uint64_t>>{{"s0", {0b101}}}));
        EXPECT_EQ(kept_words(run.state.results, "u"),
                  (std::map<std::string, std::vector<std::uint64_t>>{{"s5", {1, 0b11}}}));
        // Set bits over both tables: 2 in s0, 0 in s1, and 1 + 2 in s5.
        EXPECT_EQ(run.state.selected_rows, 5u);
    }
}

TEST(SubConditionPreEvaluation, FailingTableStopsWithItsStatusAndKeepsEarlierTables) {
    struct fail_case {
        const char* what;
        std::vector<sub_condition_table> first, second;
        std::vector<std::string> kept, asked;
    };
    const fail_case cases[] = {
        {"in the first set", tables({"t1", "bad", "t3"}), tables({"u"}), {"t1"}, {"bad", "t1"}},
        {"in the second set", tables({"t1"}), tables({"u", "bad", "t3"}), {"t1", "u"}, {"bad", "t1", "u"}},
    };
    for (const fail_case& fc : cases) {
        SCOPED_TRACE(fc.what);
        pre_evaluation_run run(1);
        for (const char* t : {"t1", "t3", "u"}) run.answers.bitmaps[t] = {{"s0", 1, {1}}};
        // The status one evaluation of the table gives on its own.
        client::evaluation_result alone;
        // Evaluating the table directly gives the expected status without fixing a particular code
        // in the test.
        const mvl_error_t expected = run.state.evaluate(table_named("bad"), alone);
        ASSERT_TRUE(MVL_FAILED(expected));
        // Drops the entry left by the direct evaluation, so that "bad" in the log can only come
        // from the run below.
        run.answers.asked.clear();

        pre_evaluation_plan plan;
        plan.first = fc.first;
        plan.second = fc.second;
        EXPECT_EQ(pre_evaluate_sub_conditions(run.state, plan), expected);
        std::vector<std::string> kept;
        for (const auto& [name, ranges] : run.state.results) kept.push_back(name);
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, fc.kept);
        EXPECT_EQ(run.answers.tables_asked(), fc.asked);
        // Each table answers with one shard holding one set bit, so the rows counted equal the
        // tables kept; the failing table adds none.
        EXPECT_EQ(run.state.selected_rows, fc.kept.size());
    }
}

TEST(SubConditionPreEvaluation, PreviousStageNarrowsATableAndCombinationErrorsAreStatuses) {
    pre_evaluation_run run(1);
    run.answers.bitmaps["t1"] = {{"s0", 4, {0b1111}}, {"s1", 4, {0b1111}}};
    run.answers.bitmaps["u"] = {{"s0", 4, {0b0110}}};
    // The state stores only a pointer to this map, so it has to live until the evaluation returns.
    // For s0 the answer 0b1111 meets 0b1010 here and two rows remain.
    const sub_condition_results previous = {
        {"t1", {{early, {{{'s', '0'}, {0b1010}, 4}}}}},
    };
    run.state.previous = &previous;
    // No combination step is set, and the run is still expected to succeed.
    pre_evaluation_plan plan;
    plan.first = tables({"t1"});
    plan.first[0].uses_previous = true;  // s1 had no rows before: none survive
    plan.second = tables({"u"});
    plan.second[0].uses_previous = true;  // no previous results for u: nothing survives
    ASSERT_EQ(pre_evaluate_sub_conditions(run.state, plan), MVL_SUCCESS);
    EXPECT_EQ(kept_words(run.state.results, "t1"),
              (std::map<std::string, std::vector<std::uint64_t>>{{"s0", {0b1010}}}));
    EXPECT_TRUE(kept_words(run.state.results, "u").empty());
    EXPECT_EQ(run.state.selected_rows, 2u);

    pre_evaluation_run failing(1);
    failing.answers.bitmaps["t1"] = {{"s0", 1, {1}}};
    pre_evaluation_plan broken;
    // The first set must select a row, otherwise the combination step would not be reached; the
    // second set can stay empty.
    broken.first = tables({"t1"});
    const auto error = kernel::make_error(kernel::kernel_error::unexpected_value);
    broken.combine = [&](sub_condition_results&, std::span<const sub_condition_table>) { return error; };
    EXPECT_EQ(pre_evaluate_sub_conditions(failing.state, broken),
              api::translate_error(error, MVL_ORIGIN_LOCAL_SYSTEM));
    // Shows that the translated error is not success; if it were, the check above would also pass
    // for a run that ignored the error.
    EXPECT_NE(api::translate_error(error, MVL_ORIGIN_LOCAL_SYSTEM), MVL_SUCCESS);
}

TEST(SubConditionPreEvaluation, EmptyFirstSetAsksNothing) {
    pre_evaluation_run run(1);
    pre_evaluation_plan plan;
    plan.second = tables({"u"});
    EXPECT_EQ(pre_evaluate_sub_conditions(run.state, plan), MVL_SUCCESS);
    // The empty results alone would prove little, as u has no canned rows; the empty log shows
    // that no node was contacted.
    EXPECT_TRUE(run.answers.asked.empty());
    EXPECT_TRUE(run.state.results.empty());
}

}  // namespace
}  // namespace mvl::query::sub_condition_pre_evaluation_cluster_test
