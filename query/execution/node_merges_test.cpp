/*
 * Checks how partial aggregation results combine: first in accumulator entries told apart by
 * position, kind and column, then in running group tables fed by several nodes, and last in
 * per-key sets of records ordered by base time. States are compared through what describe() gives
 * for them. The node tests build replies with node_groups_fixture, merge them, and read the
 * outcome back through merged_state(), which encodes the group number again in the same layout.
 */
#include "query/execution/node_merges.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/wire/aggregation_state_testing.h"
#include "query/execution/group_accumulator.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

using testing::describe;

column_request_key request(std::uint8_t kind, std::string table, std::string column) {
    column_request_key key;
    key.kind = kind;
    key.column.table = std::move(table);
    // Reads the name from the key because the parameter has just been moved from. The + 1 takes in
    // the terminating zero, so "t1" is passed as 3 bytes.
    key.column.table_id = chord::make_id(key.column.table.c_str(), key.column.table.size() + 1);
    key.column.column = std::move(column);
    return key;
}

constexpr std::uint8_t sum_code = static_cast<std::uint8_t>(aggregation_type::sum);
constexpr std::uint8_t count_code = static_cast<std::uint8_t>(aggregation_type::count);
constexpr std::uint8_t min_code = static_cast<std::uint8_t>(aggregation_type::min);

// One column of several tables meets in one entry under the key it was filed with, whatever
// table's state arrives later; another position keeps an entry of its own.
TEST(GroupAccumulator, OneColumnOfSeveralTablesMergesIntoOneEntry) {
    group_columns groups;
    const column_request_key of_t1 = request(sum_code, "t1", "price");
    const group_column_key entry = group_column_key_of(0, of_t1);
    accumulate_aggregation(groups, entry, filed_key(entry, of_t1, true), double_sum{2, 3.0});
    // Uses the entry built from t1's request for t2's state too, so both sums meet: counts 2 + 1 =
    // 3 and sums 3.0 + 4.0 = 7.0.
    accumulate_aggregation(groups, entry, filed_key(entry, request(sum_code, "t2", "price"), true),
                           double_sum{1, 4.0});
    // Same request as t2's above but at position 1, so its {1, 9.0} must not reach the entry at
    // position 0.
    accumulate_aggregation(groups, 1, request(sum_code, "t2", "price"), double_sum{1, 9.0});
    ASSERT_EQ(groups.size(), 2u);

    // No state was ever added for t3. The lookup still has to succeed, because the entry key does
    // not depend on the request's table.
    const auto merged = groups.find(group_column_key_of(0, request(sum_code, "t3", "price")));
    ASSERT_NE(merged, groups.end());
    EXPECT_EQ(merged->second.key->column.table, "$multitables");
    EXPECT_EQ(merged->second.key->column.table_id, multitables_table().table_id);
    EXPECT_EQ(merged->second.key->column.column, "price");
    EXPECT_EQ(describe(merged->second.state), describe(aggregation_state(double_sum{3, 7.0})));

    const auto alone = groups.find(group_column_key_of(1, request(sum_code, "t2", "price")));
    ASSERT_NE(alone, groups.end());
    EXPECT_EQ(alone->second.key->column.table, "t2");
    EXPECT_EQ(describe(alone->second.state), describe(aggregation_state(double_sum{1, 9.0})));
}

// An entry several tables feed is filed under "$multitables"; one table's, or a kept-apart "t.c"
// (one table's rows beside the merged one), keeps its table.
TEST(GroupAccumulator, FiledKeyMergesOnlyAnEntrySeveralTablesFeed) {
    // The third case has an entry named "t1.price" while the request still says price. The filed
    // key must then keep t1 although several is true, and its column must be the bare price in all
    // three cases.
    const column_request_key of_t1 = request(sum_code, "t1", "price");
    const struct {
        const char* what;
        group_column_key entry;
        bool several;
        const char* table;
    } cases[] = {
        {"several tables feed it", group_column_key_of(0, of_t1), true, "$multitables"},
        {"one table feeds it", group_column_key_of(0, of_t1), false, "t1"},
        {"kept apart", group_column_key{0, sum_code, "t1.price"}, true, "t1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const column_request_key filed = filed_key(c.entry, of_t1, c.several);
        EXPECT_EQ(filed.column.table, c.table);
        EXPECT_EQ(filed.column.column, "price");
        EXPECT_EQ(filed.kind, sum_code);
    }
}

TEST(GroupAccumulator, PlainColumnsKeepTheFirstValueAndCodesStayApart) {
    group_columns groups;
    const auto plain = request(column_request_key::default_kind, "t1", "price");
    accumulate_aggregation(groups, 0, plain, int64_point{{1, 0}, 5, 0});
    // The second plain value, 6, arrives at the same entry and must leave the 5 in place.
    accumulate_aggregation(groups, 0, request(column_request_key::default_kind, "t1", "price"),
                           int64_point{{2, 0}, 6, 0});
    // Position and column match the plain entry, but the kind differs, so a second entry appears
    // and adds up 4 + 3 = 7.
    accumulate_aggregation(groups, 0, request(count_code, "t1", "price"), count_state{4});
    accumulate_aggregation(groups, 0, request(count_code, "t1", "price"), count_state{3});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(describe(groups.at(group_column_key_of(0, plain)).state),
              describe(aggregation_state(int64_point{{1, 0}, 5, 0})));
    EXPECT_EQ(groups.at(group_column_key_of(0, plain)).key->column.table, "t1");
    EXPECT_EQ(describe(groups.at(group_column_key_of(0, request(count_code, "t1", "price"))).state),
              describe(aggregation_state(count_state{7})));
}

// Group identifiers as nodes send them: one int64 value.
struct node_groups_fixture {
    // Declared before groups, so it is destroyed after the map whose keys point into it.
    mvl::buffer_arena arena;
    group_map groups;

    // Lays an identifier out as a 4-byte size, one byte set to 1, a type tag and the 8-byte value:
    // 4 + 1 + 1 + 8 = 14, the size counting itself. The value starts at offset 6, which is not
    // aligned for an int64, hence memcpy. Equal numbers give equal bytes, so groups from different
    // fixtures meet in the running table.
    group_key key_of(std::int64_t v) {
        std::uint8_t bytes[14];
        const std::uint32_t size = sizeof bytes;
        std::memcpy(bytes, &size, 4);
        bytes[4] = 1;
        bytes[5] = static_cast<std::uint8_t>(key_tag::int64);
        std::memcpy(bytes + 6, &v, 8);
        return arena.copy(bytes, sizeof bytes);
    }
    void add(std::int64_t group, std::uint8_t kind, aggregation_state state) {
        groups[key_of(group)].emplace(kind, std::move(state));
    }
    void add_without_state(std::int64_t group) { groups[key_of(group)]; }
};

// Null stands for an unknown column, an unknown group, or a group whose optional is empty. The
// pointer leads into the running table, so it must not be used after a further merge, which may
// move the table's elements.
const aggregation_state* merged_state(const grouped_node_results& results, const column_request_key& key,
                                      std::int64_t group) {
    // The probe's identifier lives in an arena of its own, so the lookup succeeds by content and
    // not by buffer address.
    node_groups_fixture probe;
    const auto column = results.columns.find(key);
    if (column == results.columns.end()) return nullptr;
    const auto found = column->second.find(probe.key_of(group));
    if (found == column->second.end()) return nullptr;
    return found->second ? &*found->second : nullptr;
}

TEST(NodeMerges, GroupsOfSeveralNodesMergeByTheColumnsRule) {
    struct node_merge_case {
        const char* name;
        std::uint8_t kind;
        merge_rule rule;
        std::vector<aggregation_state> first;   // node 1, groups 0, 1, ...
        std::vector<aggregation_state> second;  // node 2, same groups
        std::vector<aggregation_state> expected;
    };
    // In the min case the point with 3.0 wins and brings its time {2, 0} along, while the last
    // fields of both points add up: 1 + 2 = 3. In the mismatched case the outcome is the default
    // value of the state's alternative 2, and neither input survives.
    const std::vector<node_merge_case> cases = {
        {"counts add", count_code, merge_rule::count, {count_state{2}}, {count_state{5}}, {count_state{7}}},
        {"min keeps the smaller point",
         min_code,
         merge_rule::min,
         {double_point{{1, 0}, 4.0, 1}},
         {double_point{{2, 0}, 3.0, 2}},
         {double_point{{2, 0}, 3.0, 3}}},
        {"a count beside a point is invalid",
         count_code,
         merge_rule::count,
         {count_state{2}},
         {double_point{{2, 0}, 3.0, 2}},
         {aggregation_state(std::in_place_index<2>)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto key = request(c.kind, "t", "x");
        grouped_node_results results;
        {
            // Scoped so that both arenas are destroyed before the checks; results has to outlive
            // them.
            node_groups_fixture one, two;
            for (std::size_t g = 0; g < c.first.size(); ++g) one.add(g, c.kind, c.first[g]);
            for (std::size_t g = 0; g < c.second.size(); ++g) two.add(g, c.kind, c.second[g]);
            // The first call creates the groups and stores node 1's states as sent. The second
            // finds them and goes through the rule, with node 1's state on the left.
            merge_node_results({results, key, one.groups}, c.rule);
            merge_node_results({results, key, two.groups}, c.rule);
        }  // the nodes' identifiers are gone: the running table holds its own copies
        for (std::size_t g = 0; g < c.expected.size(); ++g) {
            const aggregation_state* state = merged_state(results, key, g);
            ASSERT_NE(state, nullptr);
            EXPECT_EQ(describe(*state), describe(c.expected[g]));
        }
    }
}

TEST(NodeMerges, AGroupWithoutAStateTakesTheNextCombinableOne) {
    const auto key = request(count_code, "t", "x");
    grouped_node_results results;
    node_groups_fixture bare, counted, point, alone;
    // Groups 1 and 2 start with a default-constructed state, so the later replies for them go
    // through the count rule: the count 3 comes out as 3, the point as alternative 2. Group 3 has
    // no earlier entry, so its point is stored without a merge. This relies on bare being merged
    // first.
    bare.add_without_state(1);
    bare.add_without_state(2);
    counted.add(1, count_code, count_state{3});
    point.add(2, count_code, double_point{{1, 0}, 1.0, 1});
    alone.add(3, count_code, double_point{{1, 0}, 1.0, 1});
    for (const auto* node : {&bare, &counted, &point, &alone})
        merge_node_results({results, key, node->groups}, merge_rule::count);

    EXPECT_EQ(describe(*merged_state(results, key, 1)), describe(aggregation_state(count_state{3})));
    EXPECT_EQ(describe(*merged_state(results, key, 2)), describe(aggregation_state(std::in_place_index<2>)));
    // Reported by one node only: kept as sent, whatever the rule would say of it.
    EXPECT_EQ(describe(*merged_state(results, key, 3)),
              describe(aggregation_state(double_point{{1, 0}, 1.0, 1})));
    EXPECT_EQ(results.columns.at(key).size(), 3u);
}

TEST(NodeMerges, IdentifiersAreCopiedForNewGroupsOnly) {
    const auto key = request(count_code, "t", "x");
    grouped_node_results results;
    node_groups_fixture node;
    for (int g = 0; g < 200; ++g) node.add(g, count_code, count_state{1});
    merge_node_results({results, key, node.groups}, merge_rule::count);
    // Taken after the first reply, when all 200 identifiers are in the pool. Copying them on each
    // later reply would add 50 * 200 = 10,000 identifiers of 14 bytes, or 140,000 bytes.
    const auto held = results.pool.reserved_bytes();
    for (int reply = 0; reply < 50; ++reply)
        merge_node_results({results, key, node.groups}, merge_rule::count);
    EXPECT_EQ(results.pool.reserved_bytes(), held);
    // One from the first reply and one from each of the 50 repeats: 51.
    EXPECT_EQ(describe(*merged_state(results, key, 7)), describe(aggregation_state(count_state{51})));
}

TEST(NodeValues, SetsStayUniqueByBaseTimeAndOfOneAlternative) {
    const auto key = request(sum_code, "t", "x");
    const auto unexpected = kernel::make_error(kernel::kernel_error::unexpected_value);
    node_value_map owner;
    // Given out of order on purpose; the set sorts them by base time.
    const std::vector<node_state_record> first = {{30, count_state{1}}, {10, count_state{2}}};
    // The index has to be spelled out, since it cannot be deduced through the conditional type
    // behind node_record.
    EXPECT_FALSE(insert_node_values<2>(owner, key, first));
    // A base time already held: the records before it stay, the rest is not inserted.
    const std::vector<node_state_record> repeated = {{20, count_state{3}}, {10, count_state{9}}, {40, {}}};
    EXPECT_EQ(insert_node_values<2>(owner, key, repeated), unexpected);
    // Another series alternative for the same key.
    EXPECT_EQ(insert_node_values<3>(owner, key, std::vector<node_state_record>{{50, {}}}), unexpected);
    // A null buffer will do, because the sets compare records by base time alone.
    const std::vector<node_point_record> points = {{5, nullptr}};
    EXPECT_EQ(insert_node_values<1>(owner, key, points), unexpected);

    // The key still holds alternative 2, as its first insert set it. The refused calls left no
    // trace of 40, 50 or 5, but 20 stays because it came before the duplicate 10.
    const auto& set = std::get<2>(owner.values.at(key)).records;
    std::vector<std::int64_t> bases;
    for (const auto& r : set) bases.push_back(r.base);
    EXPECT_EQ(bases, (std::vector<std::int64_t>{10, 20, 30}));
    // The transparent comparator lets find() take a bare base time. The state is still the first
    // count, 2, as the refused record with 9 did not overwrite it.
    EXPECT_EQ(describe(set.find(std::int64_t{10})->state), describe(aggregation_state(count_state{2})));

    // Other keys are independent.
    EXPECT_FALSE(insert_node_values<1>(owner, request(sum_code, "t", "y"), points));
}

}  // namespace
}  // namespace mvl::query
