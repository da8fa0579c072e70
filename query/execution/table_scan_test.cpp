/*
 * Tests of the client-side scan, run on small in-memory columns. Each test fills a scan_fixture
 * with columns, select items and a grouping, runs scan() for one table or scan_together() for
 * several, and then inspects the groups left in f.state. States are mostly compared through
 * describe(), which turns them into text, so an expected state is written out as a value and
 * described the same way. The cases cover how entries of several tables merge or stay apart, the
 * bytes and bounds of group keys, where a scan stops, null values, key memory and very deep
 * expressions.
 */
#include "query/execution/table_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "query/execution/aggregation_execution.h"
#include "query/execution/table_scan_testing.h"
#include "query/tree/small_stack_testing.h"
#include "query/tree/tree_testing.h"
#include "runtime/time/calendar_testing.h"

namespace mvl::query::scan_testing {
namespace {

using testing::describe;
using time::testing::at;

// Neither GROUP BY columns nor a duration nor ranges are set, so the key keeps its defaults: null
// bounds and no bytes.
TEST(TableScan, WithoutGroupByEveryRowFallsIntoOneGroup) {
    scan_fixture f;
    f.column<double>("t1", "price", 0, {1.0, 2.0, 4.0});
    f.column<double>("t2", "price", 0, {8.0});
    f.select(0, {request(code_of(aggregation_type::sum), "", "price")});
    f.select(1, {request(plain, "", "price")});
    f.scan_together({"t1", "t2"});
    ASSERT_EQ(f.state.groups.size(), 1u);
    const auto& [key, group] = *f.state.groups.begin();
    EXPECT_TRUE(key.start.is_null());
    EXPECT_TRUE(key.end.is_null());
    EXPECT_EQ(key.bytes, nullptr);

    const auto* sum = f.entry(group, 0, code_of(aggregation_type::sum), "price");
    ASSERT_NE(sum, nullptr);
    // Four rows from both tables: 1 + 2 + 4 + 8 = 15.
    EXPECT_EQ(describe(sum->state), describe(aggregation_state(double_sum{4, 15.0})));
    // `price` is requested without a table and both tables hold it, so the entry is filed for all
    // tables rather than for t1 or t2.
    EXPECT_EQ(sum->key->column.table, "$multitables");
    // A plain column keeps the first row merged into the group.
    const auto* first = f.entry(group, 1, plain, "price");
    ASSERT_NE(first, nullptr);
    // The first rows of t1 and t2 are both at 0 s. On a tie the table given first goes first, so
    // t1's 1.0 is kept and not t2's 8.0.
    EXPECT_EQ(describe(first->state), describe(aggregation_state(double_point{second(0), 1.0, 0})));
    EXPECT_EQ(first->key->column.table, "$multitables");
}

// Rows of different tables meet when their key bytes are equal: A occurs in both tables, B in t1
// alone and C in t2 alone, which makes three groups out of five rows.
TEST(TableScan, OneColumnOfTwoTablesGroupedByAKeyGivesOneEntryPerKey) {
    scan_fixture f;
    f.column<double>("t1", "price", 0, {1.0, 2.0, 3.0});
    f.column<mvl::shared_buffer>("t1", "sym", 5, {text("A"), text("B"), text("A")});
    f.column<double>("t2", "price", 0, {10.0, 20.0});
    f.column<mvl::shared_buffer>("t2", "sym", 5, {text("A"), text("C")});
    f.select(0, {request(code_of(aggregation_type::sum), "", "price")});
    f.group_by_columns("t1", {"sym"});
    f.group_by_columns("t2", {"sym"});
    f.scan_together({"t1", "t2"});
    ASSERT_EQ(f.state.groups.size(), 3u);
    std::map<std::string, std::string> sums;
    for (const auto& [key, group] : f.state.groups) {
        decoded_group_key values;
        ASSERT_TRUE(decode_group_key(key.bytes, values));
        ASSERT_EQ(values.size(), 1u);
        // Alternative 4 of a decoded value is the byte string, the same number as its kind byte in
        // the key.
        const auto& sym = std::get<4>(values[0]);
        // A single entry per group shows that t1 and t2 feed the same one; entries kept per table
        // would give two in group A.
        ASSERT_EQ(group.size(), 1u);
        sums[std::string(reinterpret_cast<const char*>(sym->data()), sym->size())] =
            describe(group.begin()->second.state);
    }
    // A collects 1 and 3 from t1 and 10 from t2, which makes 14 over three rows.
    EXPECT_EQ(sums.at("A"), describe(aggregation_state(double_sum{3, 14.0})));
    EXPECT_EQ(sums.at("B"), describe(aggregation_state(double_sum{1, 2.0})));
    EXPECT_EQ(sums.at("C"), describe(aggregation_state(double_sum{1, 20.0})));
}

// One item over the same column of two tables (sum(t1.price) + sum(t2.price)): each table's
// aggregation keeps an entry "t.c" of its own, grouped or not, and no entry holds both tables' rows.
TEST(TableScan, OneItemOverTwoTablesColumnKeepsEachTablesRowsApart) {
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "GROUP BY sym" : "no GROUP BY");
        scan_fixture f;
        f.column<double>("t1", "price", 0, {1.0, 2.0});
        f.column<mvl::shared_buffer>("t1", "sym", 5, {text("A"), text("A")});
        f.column<double>("t2", "price", 0, {10.0});
        f.column<mvl::shared_buffer>("t2", "sym", 5, {text("A")});
        const std::uint8_t summed = code_of(aggregation_type::sum);
        // Both requests name their table, so each one is skipped while the other table's cursors
        // are built.
        f.select(0, {request(summed, "t1", "price"), request(summed, "t2", "price")});
        if (grouped) {
            f.group_by_columns("t1", {"sym"});
            f.group_by_columns("t2", {"sym"});
        }
        f.scan_together({"t1", "t2"});
        ASSERT_EQ(f.state.groups.size(), 1u);
        const group_columns& group = f.only_group();
        // An entry under the bare column name would mean that rows of both tables had been merged.
        EXPECT_EQ(f.entry(group, 0, summed, "price"), nullptr);
        const auto* of_t1 = f.entry(group, 0, summed, "t1.price");
        const auto* of_t2 = f.entry(group, 0, summed, "t2.price");
        ASSERT_NE(of_t1, nullptr);
        ASSERT_NE(of_t2, nullptr);
        // t1 contributes 1 + 2 = 3 over two rows and t2 a single 10, though all three rows are in
        // the same group.
        EXPECT_EQ(describe(of_t1->state), describe(aggregation_state(double_sum{2, 3.0})));
        EXPECT_EQ(describe(of_t2->state), describe(aggregation_state(double_sum{1, 10.0})));
        EXPECT_EQ(of_t1->key->column.table, "t1");
        EXPECT_EQ(of_t2->key->column.table, "t2");
    }
}

// The four key columns hold the same values in both rows, so the month alone separates the groups.
TEST(TableScan, KeysHoldEveryValueKindAndTheBucketOfTheRow) {
    scan_fixture f;
    // The second row lies exactly on the month boundary and must open the February bucket, as a
    // bucket's end is exclusive.
    const std::vector<mvl::timespec> times = {at(2024, 1, 31, 10), at(2024, 2, 1)};
    f.column<double>("t", "x", 0, {1.0, 2.0}, times);
    f.column<std::int64_t>("t", "i", 2, {7, 7}, times);
    f.column<double>("t", "d", 0, {0.5, 0.5}, times);
    f.column<mvl::shared_buffer>("t", "s", 5, {text("abc"), text("abc")}, times);
    f.column<mvl::timespec>("t", "ts", 3, {second(9), second(9)}, times);
    f.select(0, {request(code_of(aggregation_type::count), "t", "x")});
    f.group_by_columns("t", {"i", "d", "s", "ts"});
    f.group_by.duration = {0, 1, 0, 0, 0};
    f.scan("t");
    ASSERT_EQ(f.state.groups.size(), 2u);
    for (const auto& [key, group] : f.state.groups) {
        // 5 header bytes, 9 for the integer, 9 for the double, 5 + 3 for "abc" and 17 for the
        // timestamp: 48 in all.
        EXPECT_EQ(group_key_size(key.bytes), 5u + 9 + 9 + (5 + 3) + 17);
        decoded_group_key values;
        ASSERT_TRUE(decode_group_key(key.bytes, values));
        ASSERT_EQ(values.size(), 4u);
        EXPECT_EQ(std::get<2>(values[0]), 7);
        EXPECT_EQ(std::get<3>(values[1]), 0.5);
        EXPECT_EQ(std::get<5>(values[3]), second(9));
    }
    scan_group_key january;
    january.start = at(2024, 1, 1);
    january.end = at(2024, 2, 1);
    // Either group's bytes will do, since both keys hold equal values; the lookup compares the
    // bytes' content and the bounds.
    january.bytes = f.state.groups.begin()->first.bytes;
    const auto found = f.state.groups.find(january);
    ASSERT_NE(found, f.state.groups.end());
    // Only the row of 31 January is counted; the one at midnight on 1 February is in the other
    // group.
    EXPECT_EQ(describe(found->second.begin()->second.state), describe(aggregation_state(count_state{1})));
}

// Grouped by a column alone, the rows of one range meet in one group per key; over several
// ranges each range's rows group apart, under that range's bounds.
TEST(TableScan, GroupedByAColumnOverSeveralRangesEachRangeGroupsApart) {
    // The fixture's `ranges` is a span, so these vectors have to outlive every scan that uses
    // them.
    const std::vector<time::interval> one = {{second(0), second(10)}};
    const std::vector<time::interval> two = {{second(0), second(2)}, {second(2), second(10)}};
    for (const std::vector<time::interval>* ranges : {&one, &two}) {
        SCOPED_TRACE(ranges->size());
        scan_fixture f;
        // Rows at 0 s to 3 s, all of the key 7.
        f.column<double>("t", "x", 0, {1.0, 2.0, 4.0, 8.0});
        f.column<std::int64_t>("t", "k", 2, {7, 7, 7, 7});
        f.select(0, {request(code_of(aggregation_type::sum), "t", "x")});
        f.group_by_columns("t", {"k"});
        f.group_by.ranges = *ranges;
        f.scan("t");
        // The sum of each group, by the begin of its bounds.
        std::map<std::int64_t, std::string> sums;
        for (const auto& [key, group] : f.state.groups) {
            ASSERT_EQ(group.size(), 1u);
            // A null start is stored as -1, which no range here begins with, so a group without
            // bounds can be told from one starting at 0 s.
            sums[key.start.is_null() ? -1 : key.start.seconds] = describe(group.begin()->second.state);
        }
        if (ranges->size() == 1) {
            // With a single range the bounds stay null, because grouping by columns cuts the rows
            // by range only when there are two ranges or more.
            EXPECT_EQ(sums, (std::map<std::int64_t, std::string>{
                                {-1, describe(aggregation_state(double_sum{4, 15.0}))}}));
        } else {
            // The row at 2 s belongs to the second range, as ends are exclusive: 1 + 2 = 3 before
            // it, 4 + 8 = 12 from it on.
            EXPECT_EQ(sums, (std::map<std::int64_t, std::string>{
                                {0, describe(aggregation_state(double_sum{2, 3.0}))},
                                {2, describe(aggregation_state(double_sum{2, 12.0}))}}));
        }
    }
}

// The columns differ in length on purpose: the counts show which columns limited the scan. `b` and
// `s` have two rows, while `$timestamp` and `u.c` have one and would cut the counts to 1 if they
// were read.
TEST(TableScan, WhatIsScannedAndWhereItStops) {
    scan_fixture f;
    f.column<double>("t", "a", 0, {1.0, 2.0, 3.0, 4.0});
    f.column<double>("t", "b", 0, {1.0, 2.0});
    f.column<double>("t", "$timestamp", 0, {1.0});
    f.column<double>("u", "c", 0, {1.0});
    f.column<mvl::shared_buffer>("t", "s", 5, {text("x"), text("y")});
    const auto count = code_of(aggregation_type::count);
    f.select(0, {request(count, "t", "a"), request(count, "t", "b")});
    f.select(1, {request(count, "", "$timestamp")});  // shorter still, but never scanned
    f.select(2, {request(count, "u", "c")});          // another table's column
    f.select(3, {request(plain, "", "s"), request(count, "", "s")});
    // A request for an absent column makes no cursor, so it neither adds an entry to the group nor
    // ends the scan.
    f.select(4, {request(count, "t", "missing")});
    f.scan("t");
    ASSERT_EQ(f.state.groups.size(), 1u);
    const auto& g = f.only_group();
    // The four entries are the counts of `a` and `b`, and the plain value and the count of `s`.
    EXPECT_EQ(g.size(), 4u);
    // `a` has four rows, but the scan ends with `b`, the shortest column read, after two.
    EXPECT_EQ(describe(f.entry(g, 0, count, "a")->state), describe(aggregation_state(count_state{2})));
    EXPECT_EQ(f.entry(g, 1, count, "$timestamp"), nullptr);
    EXPECT_EQ(f.entry(g, 2, count, "c"), nullptr);
    // A plainly selected string column gives string points; its count stays a count.
    EXPECT_EQ(describe(f.entry(g, 3, plain, "s")->state),
              describe(aggregation_state(string_point{second(0), text("x"), 0})));
    EXPECT_EQ(describe(f.entry(g, 3, count, "s")->state), describe(aggregation_state(count_state{2})));
}

// Scans 1, null, 3 and then 1, 3 for each aggregation and expects equal states. The scan has no
// null check of its own and passes a null row on like any other, so this guards the seeding and
// merging it relies on.
TEST(TableScan, NullRowsLeaveAggregatesAsWithoutThem) {
    const std::vector<aggregation_type> codes = {aggregation_type::sum,     aggregation_type::count,
                                                 aggregation_type::min,     aggregation_type::distinct_count,
                                                 aggregation_type::spread,  aggregation_type::geometric_mean,
                                                 aggregation_type::product, aggregation_type::sum_of_squares};
    const std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> columns = {
        {{1, int64_null, 3}, {1, 3}}};
    for (const aggregation_type code : codes) {
        SCOPED_TRACE(static_cast<int>(code));
        std::string described[2];
        for (int with_null = 0; with_null < 2; ++with_null) {
            scan_fixture f;
            const auto& values = with_null ? columns[0].first : columns[0].second;
            // The shorter column leaves out 2 s and keeps 1 s and 3 s, so a state that records
            // times can match as well.
            const std::vector<mvl::timespec> times =
                with_null ? std::vector<mvl::timespec>{second(1), second(2), second(3)}
                          : std::vector<mvl::timespec>{second(1), second(3)};
            f.column<std::int64_t>("t", "x", 2, values, times);
            f.select(0, {request(code_of(code), "t", "x")});
            f.scan("t");
            described[with_null] = describe(f.only_group().begin()->second.state);
        }
        EXPECT_EQ(described[1], described[0]);
    }
}

// Copying a key for each of the 20,000 rows would take 280,000 bytes; copying one per group takes
// 42. The block count tells the two apart.
TEST(TableScan, KeyBytesGrowWithTheGroupsNotTheRows) {
    scan_fixture f;
    std::vector<double> prices(20'000, 1.0);
    std::vector<std::int64_t> keys(prices.size());
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = static_cast<std::int64_t>(i % 3);
    f.column<double>("t", "price", 0, prices);
    f.column<std::int64_t>("t", "k", 2, keys);
    f.select(0, {request(code_of(aggregation_type::sum), "t", "price")});
    f.group_by_columns("t", {"k"});
    f.scan("t");
    ASSERT_EQ(f.state.groups.size(), 3u);
    // Three keys of 14 bytes: the first 1024-byte block holds them all.
    EXPECT_EQ(f.state.arena.block_count(), 1u);
    for (const auto& [key, group] : f.state.groups) {
        // 20,000 = 3 * 6,666 + 2, so keys 0 and 1 have 6,667 rows and key 2 has 6,666. Byte 6
        // follows the 5-byte header and the kind byte: on a little-endian host it is the low byte
        // of the integer key.
        const double expected =
            static_cast<double>(keys.size() / 3 + (key.bytes[6] < keys.size() % 3 ? 1 : 0));
        EXPECT_EQ(describe(group.begin()->second.state),
                  describe(aggregation_state(double_sum{static_cast<std::uint64_t>(expected), expected})));
    }
}

// The bucket is cut before the group is looked up or inserted, so an exception at that point must
// leave no group behind.
TEST(TableScan, MixedDurationsStopTheScanAtTheFirstRow) {
    scan_fixture f;
    f.column<double>("t", "x", 0, {1.0});
    f.select(0, {request(code_of(aggregation_type::sum), "t", "x")});
    f.group_by.duration = {0, 0, 1, 1, 0};
    EXPECT_THROW(f.scan("t"), std::runtime_error);
    EXPECT_TRUE(f.state.groups.empty());
}

// sum(a.v) - sum(v) + v + v ... over 100,000 terms, left-deep as the grammar folds it, scanned over
// a and b together on worker-sized stacks: grouped by the minute alone sum(a.v) beside sum(v)
// keeps a's rows apart ("a.v"), grouped by a column only the entry's own reads do; sum(v) holds
// both tables' rows.
TEST(TableScan, AChainOverTwoTablesKeepsATablesAggregationApartOnWorkerStacks) {
    using query::testing::eagg;
    using query::testing::ebin;
    using query::testing::eid;
    // The first of the 99,999 terms is replaced by a difference of two sums, which brings the
    // chain to 100,000 operands.
    std::vector<expression> terms(99'999, eid("v"));
    terms.front() =
        ebin<minus>(eagg(aggregation_type::sum, eid("a", "v")), eagg(aggregation_type::sum, eid("v")));
    std::list<selected_entry> selected;
    selected.emplace_back(
        "d",
        query::testing::left_deep(
            terms, [](expression l, expression r) { return ebin<plus>(std::move(l), std::move(r)); }),
        0, false);
    const std::uint8_t summed = code_of(aggregation_type::sum);
    for (const bool by_column : {false, true})
        for (const std::size_t bytes : query::testing::worker_stack_sizes) {
            SCOPED_TRACE(std::string(by_column ? "by a column" : "by the minute") + " on " +
                         std::to_string(bytes));
            // A new fixture for each grouping and stack size, so no groups or entries carry over
            // between runs.
            scan_fixture f;
            f.column<std::int64_t>("a", "v", 2, {1, 2, 5});
            f.column<std::int64_t>("a", "k", 2, {7, 7, 7});
            f.column<std::int64_t>("b", "v", 2, {10, 20});
            f.column<std::int64_t>("b", "k", 2, {7, 7});
            if (by_column) {
                f.group_by_columns("a", {"k"});
                f.group_by_columns("b", {"k"});
            } else {
                f.group_by.duration = {0, 0, 0, 60, 0};
            }
            // Both collecting the requests from the tree and the scan run on the small stack. A
            // walk that recursed once per term would go about 100,000 levels deep there.
            query::testing::run_on_stack(bytes, [&] {
                f.items = scan_items_of(selected);
                f.scan_together({"a", "b"});
            });
            ASSERT_EQ(f.state.groups.size(), 1u);  // every row in the first minute, of k 7
            const group_columns& group = f.only_group();
            const group_column_entry* both = f.entry(group, 0, summed, "v");
            ASSERT_NE(both, nullptr);
            // Gives -1 and 0 for a state that is not an integer sum, so a wrong kind fails the
            // comparison instead of throwing.
            const auto sum_and_count = [](const aggregation_state& state) {
                const auto* sum = std::get_if<int64_sum>(&state);
                return sum != nullptr ? std::make_pair(sum->int_accumulator, sum->count)
                                      : std::make_pair(std::int64_t{-1}, std::uint64_t{0});
            };
            // a gives 1 + 2 + 5 = 8 over three rows and b gives 10 + 20 = 30 over two, together 38
            // over five.
            EXPECT_EQ(sum_and_count(both->state), std::make_pair(std::int64_t{38}, std::uint64_t{5}));
            const group_column_entry* apart = f.entry(group, 0, summed, "a.v");
            ASSERT_NE(apart, nullptr);
            // The rows of a are folded twice, once into the shared sum and once here, and b's must
            // not reach this entry: 8 over three rows.
            EXPECT_EQ(sum_and_count(apart->state), std::make_pair(std::int64_t{8}, std::uint64_t{3}));
        }
}

}  // namespace
}  // namespace mvl::query::scan_testing
