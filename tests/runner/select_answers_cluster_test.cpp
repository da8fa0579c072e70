// Select fetches whose answers the client merges into one state per table and fills into result
// columns: series, single values and GROUP BY results from one and from three stand-in nodes,
// and the invalid answers a node can be made to give.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/requests/expression_request.h"
#include "client/wire/aggregation_state_testing.h"
#include "query/execution/select_reply_merges.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_testing.h"
#include "tests/cluster/fetch_conditions.h"
#include "tests/cluster/select_answers.h"
#include "tests/requests/select_fetch_testing.h"

namespace mvl::query::select_answers_cluster_test {
namespace {

using mvl::query::testing::describe;
using select_fetch_testing::buckets;
using select_fetch_testing::fetch_run;

// These numbers serve both as the kind put into a request and as the kind in the key its merged
// result is found under. The bare 21 in the tests is the kind whose merged result is a series of
// rows.
constexpr std::uint8_t first_code = 0, last_code = 1, min_code = 2, max_code = 3, count_code = 8,
                       sum_code = 9;

// Every test here reads column "d" of table "t", so the kind alone tells the keys apart. A result
// merged under any other key would not be found by the lookups.
column_request_key key_of(std::uint8_t kind) {
    column_request_key key;
    key.kind = kind;
    key.column.table = "t";
    key.column.column = "d";
    return key;
}

TEST(SelectAnswers, ShardsOfEveryNodeJoinByBaseTimeAndFillOneColumn) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        select_merge_state state;
        // The merges have to be attached before fetch(), because the answers are merged into state
        // while the fetch runs.
        use_select_merges(run.policy, state);
        // fetch() returns an error code, which converts to true on failure, so ASSERT_FALSE means
        // that the fetch succeeded.
        ASSERT_FALSE(run.fetch());
        // Three buckets of two rows each.
        EXPECT_EQ(run.policy.rows.load(), 6u);
        // The result is a variant: alternative 2 holds chunks of doubles and alternative 5, read
        // further down, a single aggregated state.
        const column_result& merged = state.columns.at(key_of(21));
        std::vector<std::uint64_t> bases;
        for (const auto& chunk : std::get<2>(merged)) bases.push_back(chunk.base_time_ms);
        // The chunks have to stand in ascending base time, whichever answer brought them, since
        // the column below is expected in time order.
        EXPECT_EQ(bases, (std::vector<std::uint64_t>{0, 60'000, 120'000}));

        timestamped_column column;
        // The arguments after the column are the request kind and the column type; type 0 gives
        // rows of doubles.
        ASSERT_FALSE(fill_result_column(column, 21, 0, merged));
        const auto& rows = column.rows<double_rows>();
        EXPECT_EQ(rows.values, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5}));
        // A row's time is its chunk's base time plus its own offset: base 60'000 ms with an offset
        // of 1 s gives {61, 0}.
        EXPECT_EQ(rows.times,
                  (std::vector<mvl::timespec>{{0, 0}, {1, 0}, {60, 0}, {61, 0}, {120, 0}, {121, 0}}));
    }
}

TEST(SelectAnswers, AConditionReachesEveryBucketsNodeAsWritten) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        // Taking the conditions empties the record kept per node. That record outlives a cluster,
        // so leftovers of an earlier run would otherwise be counted below.
        for (std::size_t i = 0; i < nodes; ++i) mvl::testing::take_fetch_conditions(run.c.nodes->node(i));
        select_merge_state state;
        use_select_merges(run.policy, state);
        // The condition travels as serialized bytes and has to be set before fetch(). Its column
        // is named without a table, and the nodes must read it back in that same form.
        run.condition = client::expression_bytes(
            testing::cbin<less>(testing::cid("d"), v0::conditional_expression(1.25)));
        ASSERT_FALSE(run.fetch());
        // Only the rows below 1.25 come back: 0 and 0.5 of the first bucket, 1 of the second.
        EXPECT_EQ(run.policy.rows.load(), 3u);
        timestamped_column column;
        ASSERT_FALSE(fill_result_column(column, 21, 0, state.columns.at(key_of(21))));
        EXPECT_EQ(column.rows<double_rows>().values, (std::vector<double>{0.0, 0.5, 1.0}));
        std::size_t read = 0;
        // The loop alone would pass if no node had recorded a condition, so the conditions are
        // counted as well.
        for (std::size_t i = 0; i < nodes; ++i)
            for (const auto& condition : mvl::testing::take_fetch_conditions(run.c.nodes->node(i))) {
                EXPECT_EQ(print_conditional_expression(condition), "(d<1.250000)");
                ++read;
            }
        EXPECT_EQ(read, buckets.size());  // one fetch per bucket, each carrying it
    }
}

TEST(SelectAnswers, SingleValuesOfEveryBucketMergeIntoOne) {
    // The rows are 0, 0.5, 1, 1.5, 2 and 2.5, which add up to 7.5. The smallest and the first lie
    // at 0 s, the largest and the last at 121 s. The last number of min and max grows to 6 over
    // the merged buckets, while that of first and last stays 1.
    const std::pair<std::uint8_t, aggregation_state> expected[] = {
        {count_code, count_state{6}},
        {sum_code, double_sum{6, 7.5}},
        {min_code, double_point{{0, 0}, 0.0, 6}},
        {max_code, double_point{{121, 0}, 2.5, 6}},
        {first_code, double_point{{0, 0}, 0.0, 1}},
        {last_code, double_point{{121, 0}, 2.5, 1}},
    };
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        // Drops the kinds a run starts with, so that only the six aggregations are requested.
        run.kinds.clear();
        for (const auto& [code, state] : expected) run.kinds.push_back(code);
        select_merge_state state;
        use_select_merges(run.policy, state);
        ASSERT_FALSE(run.fetch());
        for (const auto& [code, value] : expected) {
            ASSERT_TRUE(state.columns.contains(key_of(code))) << int(code);
            // Reading alternative 5 throws if the merge left a series instead of a single state.
            // The states are compared through their descriptions, so a mismatch prints both.
            EXPECT_EQ(describe(std::get<5>(state.columns.at(key_of(code)))), describe(value)) << int(code);
        }
        timestamped_column column;
        // A merged maximum becomes a column of one row, carrying the time at which the maximum was
        // found and not the start of the range.
        ASSERT_FALSE(fill_result_column(column, max_code, 0, state.columns.at(key_of(max_code))));
        // The column remembers which kind filled it; 3 is max_code.
        EXPECT_EQ(column.kind_word(), 3);
        EXPECT_EQ(column.rows<double_rows>().times, (std::vector<mvl::timespec>{{121, 0}}));
        EXPECT_EQ(column.rows<double_rows>().values, (std::vector<double>{2.5}));
    }
}

TEST(SelectAnswers, GroupByADurationMergesGroupByGroup) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        // The default kind asks for the plain column beside the two aggregations, which shows that
        // the grouped merge passes it over.
        run.kinds = {column_request_key::default_kind, count_code, sum_code};
        run.group_by = true;
        // A group is as long as a bucket, so each of the three buckets makes exactly one group of
        // two rows.
        run.group_by_duration.seconds = 60;
        group_by_state state(0, nullptr, nullptr);
        use_group_by_merges(run.policy, state);
        ASSERT_FALSE(run.fetch());
        EXPECT_EQ(state.rows.load(), 6u);
        ASSERT_EQ(state.merged.columns.size(), 2u);  // the plain request is not merged
        for (const auto& [key, groups] : state.merged.columns) {
            ASSERT_EQ(groups.size(), 3u) << int(key.kind);
            std::vector<std::string> states;
            // Inside this loop state is one group's value and hides the group_by_state declared
            // above.
            for (const auto& [group, state] : groups) states.push_back(describe(state.value()));
            // The test does not rely on the order of the groups, so both lists are sorted as text
            // before they are compared.
            std::sort(states.begin(), states.end());
            std::vector<std::string> want;
            // Bucket b holds b and b + 0.5, which add up to 2b + 0.5: 0.5, 2.5 and 4.5 for the
            // three buckets.
            for (int b = 0; b < 3; ++b)
                want.push_back(key.kind == count_code ? describe(count_state{2})
                                                      : describe(double_sum{2, 2.0 * b + 0.5}));
            std::sort(want.begin(), want.end());
            EXPECT_EQ(states, want) << int(key.kind);
        }
    }
}

// The groups of one merged column by the int64 value of their key, each state described.
std::map<std::int64_t, std::string> groups_by_value(const merged_groups& groups) {
    // An ordered map makes the comparison independent of the order in which the groups are kept.
    std::map<std::int64_t, std::string> out;
    for (const auto& [group, values] : groups) {
        decoded_group_key decoded;
        EXPECT_TRUE(decode_group_key(group, decoded));
        EXPECT_EQ(decoded.size(), 1u);
        // Alternative 2 of a decoded key part is the int64. Anything else is reported and skipped,
        // because std::get below would throw and end the test before the remaining groups were
        // looked at.
        if (decoded.size() != 1 || decoded[0].index() != 2) {
            ADD_FAILURE() << "a group key that is not one int64";
            continue;
        }
        out[std::get<std::int64_t>(decoded[0])] = describe(values.value());
    }
    return out;
}

TEST(SelectAnswers, GroupByAColumnMergesTheGroupsItsValuesMake) {
    // "g" holds 10 at 0 s of every bucket and the bucket's number at 1 s.
    const std::map<std::int64_t, std::string> want_counts = {{0, describe(count_state{1})},
                                                             {1, describe(count_state{1})},
                                                             {2, describe(count_state{1})},
                                                             {10, describe(count_state{3})}};
    // Group 10 takes the first row of every bucket, 0 + 1 + 2 = 3.0, so its state has to be put
    // together across buckets. Groups 0, 1 and 2 each hold the one row b + 0.5 of their bucket.
    const std::map<std::int64_t, std::string> want_sums = {{0, describe(double_sum{1, 0.5})},
                                                           {1, describe(double_sum{1, 1.5})},
                                                           {2, describe(double_sum{1, 2.5})},
                                                           {10, describe(double_sum{3, 3.0})}};
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        run.kinds = {column_request_key::default_kind, count_code, sum_code};
        run.group_by = true;
        // A grouping column is given by its index and its name; "g" is column 2 of "t".
        run.group_by_columns = {{2, "g"}};
        group_by_state state(0, nullptr, nullptr);
        use_group_by_merges(run.policy, state);
        ASSERT_FALSE(run.fetch());
        EXPECT_EQ(state.rows.load(), 6u);
        ASSERT_EQ(state.merged.columns.size(), 2u);  // the plain request is not merged
        EXPECT_EQ(groups_by_value(state.merged.columns.at(key_of(count_code))), want_counts);
        EXPECT_EQ(groups_by_value(state.merged.columns.at(key_of(sum_code))), want_sums);
    }
}

TEST(SelectAnswers, GroupMapColumnTheTableLacksIsRefused) {
    for (std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(nodes);
        fetch_run run(nodes);
        run.kinds = {count_code};
        run.group_by = true;
        run.group_by_columns = {{2, "g"}, {7, "h"}};  // "t" keeps columns 1 and 2 only
        group_by_state state(0, nullptr, nullptr);
        use_group_by_merges(run.policy, state);
        // One unknown grouping column is enough to fail the whole fetch, although "g" in the same
        // list exists, and no partial groups are left in the state.
        EXPECT_EQ(run.fetch(), kernel::make_error(kernel::kernel_error::no_such_column));
        EXPECT_TRUE(state.merged.columns.empty());
    }
}

TEST(SelectAnswers, InvalidAnswersEndTheFetch) {
    const auto kernel6 = kernel::make_error(kernel::kernel_error::unexpected_value);
    const auto kernel7 = kernel::make_error(kernel::kernel_error::internal_error);
    const auto short_input = serialization::make_error(serialization::serialization_error::unexpected_end);
    struct fault_case {
        const char* name;
        bool group_by;
        // A plain function pointer suffices because the lambdas capture nothing; buckets can be
        // named inside them since it has namespace scope.
        void (*set)(mvl::testing::select_answer_faults&);
        boost::system::error_code error;
    };
    // A wrong alternative is an internal error. Contradicting contents, such as a repeated base
    // time or a single value among series, are an unexpected value. A count larger than the data
    // that follows runs into the end of the input.
    const fault_case cases[] = {
        {"a group-by entry for a plain fetch", false,
         [](mvl::testing::select_answer_faults& f) { f.wrong_alternative = true; }, kernel7},
        {"a select entry for a GROUP BY", true,
         [](mvl::testing::select_answer_faults& f) { f.wrong_alternative = true; }, kernel7},
        {"one base time twice", false,
         [](mvl::testing::select_answer_faults& f) { f.base_time_twice = true; }, kernel6},
        {"a single value beside series", false,
         [](mvl::testing::select_answer_faults& f) { f.single_for_bucket = buckets[1]; }, kernel6},
        {"a lying count", false, [](mvl::testing::select_answer_faults& f) { f.lying_count = true; },
         short_input},
        {"a lying count of groups", true, [](mvl::testing::select_answer_faults& f) { f.lying_count = true; },
         short_input},
    };
    for (std::size_t nodes : {1u, 3u})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(nodes));
            fetch_run run(nodes);
            // Both states are declared outside the branch because the policy still merges into the
            // chosen one during fetch() below.
            select_merge_state plain;
            group_by_state grouped(0, nullptr, nullptr);
            if (c.group_by) {
                // A single aggregated kind keeps the answer to one column of groups, which is all
                // the two GROUP BY cases need.
                run.kinds = {count_code};
                run.group_by = true;
                run.group_by_duration.seconds = 60;
                use_group_by_merges(run.policy, grouped);
            } else {
                use_select_merges(run.policy, plain);
            }
            // Every node answers so, or the one that owns the clashing bucket.
            for (std::size_t n = 0; n < nodes; ++n)
                c.set(mvl::testing::select_answer_faults_of(run.c.nodes->node(n)));
            // The exact code is compared, so a fault noticed at a later stage under another error
            // would fail the case.
            EXPECT_EQ(run.fetch(), c.error);
        }
}

}  // namespace
}  // namespace mvl::query::select_answers_cluster_test
