// The merge of two partial states of one group: first and last of text points keep the earlier or
// later text in its own kind, a null text steps aside; two groups of one column meet in one entry.
#include "query/execution/group_accumulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "client/wire/aggregation_type.h"
#include "query/execution/table_scan.h"
#include "runtime/memory/buffer.h"
#include "tests/support/allocation_counters.h"

namespace mvl::query {
namespace {

using testing::describe;

state_buffer bytes(const std::string& text) {
    return mvl::make_shared_buffer(text.data(), text.size());
}

template <class Point>
aggregation_state point_at(std::int64_t seconds, const char* text) {
    return Point{{seconds, 0}, text == nullptr ? state_buffer{} : bytes(text), 1};
}

struct merge_case {
    const char* name;
    merge_rule rule;
    aggregation_state left, right, merged;
};

TEST(MergePartialStates, FirstAndLastOfTextPointsKeepTheEarlierOrLaterText) {
    const merge_case cases[] = {
        {"first of strings", merge_rule::first, point_at<string_point>(2, "b"),
         point_at<string_point>(1, "a"), point_at<string_point>(1, "a")},
        {"last of strings", merge_rule::last, point_at<string_point>(2, "b"), point_at<string_point>(1, "a"),
         point_at<string_point>(2, "b")},
        {"first of named symbols", merge_rule::first, point_at<symbol_point>(5, "x"),
         point_at<symbol_point>(3, "y"), point_at<symbol_point>(3, "y")},
        {"last of named symbols", merge_rule::last, point_at<symbol_point>(5, "x"),
         point_at<symbol_point>(3, "y"), point_at<symbol_point>(5, "x")},
        {"a null text steps aside", merge_rule::first, point_at<string_point>(1, nullptr),
         point_at<string_point>(4, "d"), point_at<string_point>(4, "d")},
        {"an empty state steps aside", merge_rule::last, aggregation_state{}, point_at<symbol_point>(4, "d"),
         point_at<symbol_point>(4, "d")},
        {"byte points as before", merge_rule::first, point_at<blob_point>(2, "b"),
         point_at<blob_point>(1, "a"), point_at<blob_point>(1, "a")},
        {"counts as before", merge_rule::count, count_state{2}, count_state{3}, count_state{5}},
    };
    for (const merge_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(merge_partial_states(c.rule, c.left, c.right)), describe(c.merged));
    }
}

TEST(MergePartialStates, OtherRulesStillRefuseTwoDifferentTexts) {
    const aggregation_state merged =
        merge_partial_states(merge_rule::max, point_at<string_point>(1, "a"), point_at<string_point>(2, "b"));
    EXPECT_EQ(merged.index(), 2u);  // the invalid state
}

// The entry keeps the key it was made with: its filing is the caller's, decided from the
// request, never renamed by the rows that meet it.
TEST(AccumulateAggregation, FirstOfOneColumnOfTwoTablesIsTheEarlierTextUnderTheFirstKey) {
    group_columns group;
    column_request_key a, b;
    a.kind = b.kind = static_cast<std::uint8_t>(aggregation_type::first);
    a.column = {{}, "a", "y"};
    b.column = {{}, "b", "y"};
    accumulate_aggregation(group, 0, a, point_at<string_point>(7, "late"));
    accumulate_aggregation(group, 0, b, point_at<string_point>(3, "early"));
    ASSERT_EQ(group.size(), 1u);
    const group_column_entry& entry = group.begin()->second;
    EXPECT_EQ(entry.key->column.table, "a");
    EXPECT_EQ(describe(entry.state), describe(point_at<string_point>(3, "early")));
}

// GROUP BY a column over two tables, as the accumulation of the nodes' groups files it: a group
// of each key, its count fed by both tables, its key column met by both (its cell is the group's
// key, made when the rows are built). Each group holds its count's state and shares the key it
// reports (the first table's), so that a million
// groups take a few hundred megabytes, not two gigabytes: under 500 bytes a group, the group
// table included.
TEST(AccumulateAggregation, GroupsShareTheKeysTheirEntriesReport) {
    constexpr std::size_t groups = 100'000;
    const auto request = [](std::uint8_t kind, const char* table, const char* column) {
        column_request_key key;
        key.kind = kind;
        key.column = {{}, table, column};
        return key;
    };
    const column_request_key key_a = request(column_request_key::default_kind, "a", "k");
    const column_request_key key_b = request(column_request_key::default_kind, "b", "k");
    const auto count = static_cast<std::uint8_t>(aggregation_type::count);
    const column_request_key count_a = request(count, "a", "v"), count_b = request(count, "b", "v");
    using mvl::test_support::held_bytes;
    const long long start = held_bytes;
    {
        scan_state state;
        for (const bool second_table : {false, true})
            for (std::size_t g = 0; g < groups; ++g) {
                scan_group_key at;
                at.start = {static_cast<std::int64_t>(g), 0};
                at.end = {static_cast<std::int64_t>(g) + 1, 0};
                group_columns& entries = state.groups.try_emplace(at).first.value();
                const column_request_key& key = second_table ? key_b : key_a;
                const auto cell = state.key_cells.find_or_add(group_column_key_of(0, key), key, 0, -1);
                ASSERT_TRUE(cell.has_value());
                entries.key_cells_met |= std::uint64_t{1} << *cell;
                accumulate_aggregation(entries, 1, second_table ? count_b : count_a, count_state{g + 1});
            }
        const long long per_group = (held_bytes - start) / static_cast<long long>(groups);
        EXPECT_LT(per_group, 500) << per_group << " bytes a group";
        // Every group: its key column met by both tables, one cell under the first table's
        // report; the counts merged under the first table's report.
        for (const auto& [at, entries] : state.groups) {
            ASSERT_EQ(entries.size(), 1u);
            const std::uint64_t g = static_cast<std::uint64_t>(at.start.seconds);
            std::vector<std::string> met, unmet;
            state.key_cells.for_each_cell(at.bytes, entries.key_cells_met, true,
                                          [&](const group_column_key& k, const group_column_entry& e) {
                                              met.push_back(e.key->column.table + "." + k.column);
                                          });
            state.key_cells.for_each_cell(
                at.bytes, entries.key_cells_met, false,
                [&](const group_column_key& k, const group_column_entry&) { unmet.push_back(k.column); });
            EXPECT_EQ(met, (std::vector<std::string>{"a.k"}));
            EXPECT_TRUE(unmet.empty());
            const group_column_entry& v = entries.at(group_column_key_of(1, count_a));
            EXPECT_EQ(v.key->column.table, "a");
            EXPECT_EQ(std::get<count_state>(v.state).count, 2 * (g + 1));
        }
        // One key object for each key reported, whatever the groups.
        const auto& first = state.groups.begin()->second;
        for (const auto& [at, entries] : state.groups)
            for (const auto& [entry_key, entry] : entries) EXPECT_EQ(entry.key, first.at(entry_key).key);
    }
    EXPECT_LE(held_bytes, start + 4096) << "the groups and the keys they hold go with the state";
}

}  // namespace
}  // namespace mvl::query
