#include "query/planner/sub_condition_application.h"

#include <gtest/gtest.h>

#include <set>

#include "query/planner/planner_testing.h"
#include "query/planner/sub_condition_testing.h"
#include "runtime/errors/layer_categories.h"

namespace {

using namespace mvl::query;
using namespace mvl::query::testing;

using rows = std::vector<std::size_t>;
using sub = sub_conditional_expression;

const mvl::time::interval first_range{{0, 0}, {100, 0}}, second_range{{100, 0}, {200, 0}};

std::vector<range_selection> one_range(selection_list buckets, mvl::time::interval interval = first_range) {
    std::vector<range_selection> ranges(1);
    ranges[0].interval = interval;
    ranges[0].buckets = std::move(buckets);
    return ranges;
}

const selection_list& buckets_of(const column_selections& map, const identifier& column,
                                 std::size_t range = 0) {
    return map.at(column).at(range).buckets;
}

// Tables t (restricted columns a and b, a third column c) and u (restricted d, plain e).
struct two_tables {
    identifier a{"t", "a"}, b{"t", "b"}, c{"t", "c"}, d{"u", "d"}, e{"u", "e"};
    std::vector<from_table> tables{{identity_of("t"), "t"}, {identity_of("u"), "u"}};

    void fill(column_selections& map) {
        // Rows at 10, 20, 30 and 40 ns: a holds at 10, 20, 30; b at 20; so a AND NOT b at 10 and 30,
        // except that b has no row at 30 (only rows with a partner in b count) and none at 0.
        store_column_selections(map, a, one_range({bucket(0, {0, 10, 20, 30}, {0, 1, 2, 3})}));
        store_column_selections(map, b, one_range({bucket(0, {10, 20, 40}, {1})}));
        store_column_selections(map, c, one_range({bucket(0, {10, 30, 50}, {0, 1, 2})}));
        store_column_selections(map, d, one_range({bucket(0, {5}, {0})}));
        store_column_selections(map, e, one_range({bucket(0, {5, 6}, {1})}));
    }
    residual_conditions residuals() const { return {bin<and_>(a, negate(b)), bin<or_>(d, c)}; }
};

TEST(SubConditionApplication, EveryColumnOfATableGetsItsTablesRowsWhateverTheVisitingOrder) {
    two_tables f;
    std::set<std::vector<std::string>> orders;
    for (const std::size_t buckets : {2u, 8u, 64u, 512u, 4096u}) {
        column_selections map;
        map.reserve(buckets);
        f.fill(map);
        std::vector<std::string> order;
        for (const auto& [column, ranges] : map)
            if (column.table == "t") order.push_back(column.column);
        orders.insert(order);

        const auto outcome = apply_sub_conditions(map, f.tables, f.residuals());
        ASSERT_FALSE(outcome.failed());
        // t: a AND NOT b, matched by time: only the row at 10 has a partner in b that b does not select.
        EXPECT_EQ(selected_rows(buckets_of(map, f.a).front()), (rows{1}));
        EXPECT_EQ(selected_rows(buckets_of(map, f.b).front()), (rows{0}));
        EXPECT_EQ(selected_rows(buckets_of(map, f.c).front()), (rows{0}));
        // u: the or_ projects onto u as d alone.
        EXPECT_EQ(selected_rows(buckets_of(map, f.d).front()), (rows{0}));
        EXPECT_EQ(selected_rows(buckets_of(map, f.e).front()), (rows{0}));
    }
    EXPECT_GT(orders.size(), 1u) << "the map sizes chosen did not change the visiting order";
}

TEST(SubConditionApplication, ReferencesMeetHoweverTheyWereBound) {
    // The selections are filed under references written t.x; the planner bound the residual's
    // leaves and the FROM entry to identities of its own.
    two_tables f;
    column_selections map;
    f.fill(map);
    identifier bound_a = f.a, bound_b = f.b;
    bound_a.table_identity.fill(0x11);
    bound_b.table_identity.fill(0x22);
    std::vector<from_table> tables = {{{}, "t"}};
    tables[0].table_identity.fill(0x33);
    const auto outcome = apply_sub_conditions(map, tables, {bin<and_>(bound_a, negate(bound_b))});
    ASSERT_FALSE(outcome.failed());
    EXPECT_EQ(selected_rows(buckets_of(map, f.a).front()), (rows{1}));
    EXPECT_EQ(selected_rows(buckets_of(map, f.c).front()), (rows{0}));
}

TEST(SubConditionApplication, TablesWithoutConditionKeepTheirSelections) {
    two_tables f;
    column_selections map;
    f.fill(map);
    ASSERT_FALSE(apply_sub_conditions(map, f.tables, {sub(f.a), sub(f.b)}).failed());
    EXPECT_EQ(selected_rows(buckets_of(map, f.e).front()), (rows{1}));  // every tree foreign to u
    // t's condition is and_(a, b): the row at 20 only.
    EXPECT_EQ(selected_rows(buckets_of(map, f.a).front()), (rows{2}));

    const auto conditions = build_table_sub_conditions(f.tables, {sub(f.a), sub(f.d), sub(f.b)});
    ASSERT_EQ(conditions.size(), 2u);
    const auto& t = std::get<binary_sub_node<and_>>(conditions.at(table_key{{}, "t"}));
    EXPECT_EQ(std::get<identifier>(t->left), f.a);
    EXPECT_EQ(std::get<identifier>(t->right), f.b);
    EXPECT_EQ(std::get<identifier>(conditions.at(table_key{{}, "u"})), f.d);
}

TEST(SubConditionApplication, ABucketTheResultLacksIsCleared) {
    identifier a{"t", "a"}, c{"t", "c"};
    column_selections map;
    store_column_selections(map, a, one_range({bucket(0, {1}, {0})}));
    store_column_selections(map, c, one_range({bucket(7, {1}, {0}), bucket(0, {1}, {0})}));  // stored sorted
    ASSERT_FALSE(apply_sub_conditions(map, {{{}, "t"}}, {sub(a)}).failed());
    const auto& column = buckets_of(map, c);
    EXPECT_EQ(column.front().base_time, 0);
    EXPECT_EQ(selected_rows(column.front()), (rows{0}));
    EXPECT_EQ(selected_rows(column.back()), rows{});
}

TEST(SubConditionApplication, FailuresStopTheWalkAndAreReturned) {
    two_tables f;
    {
        column_selections map;
        f.fill(map);
        // A node kept whole stays in every table's projection: the first table walked refuses it.
        const std::vector<from_table> tables = {f.tables[1], f.tables[0]};
        const auto outcome = apply_sub_conditions(map, tables, {bin<equal>(f.a, f.b), bin<and_>(f.d, f.e)});
        EXPECT_EQ(outcome.error.value(), 5);
        EXPECT_EQ(&outcome.error.category(), &mvl::query::query_category());
        EXPECT_EQ(outcome.status, MVL_SUCCESS);
        EXPECT_EQ(selected_rows(buckets_of(map, f.e).front()), (rows{1}));
        EXPECT_EQ(selected_rows(buckets_of(map, f.c).front()), (rows{0, 1, 2}));
    }
    {
        column_selections map;
        f.fill(map);
        map.find(f.b).value()[0].buckets.front().row_count = 65;  // words no longer cover the rows
        const auto outcome = apply_sub_conditions(map, f.tables, f.residuals());
        ASSERT_TRUE(outcome.failed());
        EXPECT_EQ(outcome.status, MVL_E_INVALID_REPLY);
        EXPECT_FALSE(outcome.error.failed());
        // Stopped at t: u, after it, was not walked.
        EXPECT_EQ(selected_rows(buckets_of(map, f.e).front()), (rows{1}));
        EXPECT_EQ(selected_rows(buckets_of(map, f.c).front()), (rows{0, 1, 2}));
    }
}

TEST(SubConditionApplication, MapOperations) {
    column_selections map;
    EXPECT_TRUE(all_selections_empty(map));
    EXPECT_FALSE(apply_sub_conditions(map, {{{}, "t"}}, {sub(identifier("t", "a"))}).failed());

    const identifier a{"t", "a"}, b{"t", "b"};
    store_column_selections(map, a, one_range({bucket(0, {1}, {})}));
    EXPECT_TRUE(all_selections_empty(map));
    store_column_selections(map, a, one_range({bucket(0, {1}, {0})}));  // already there: unchanged
    EXPECT_TRUE(all_selections_empty(map));
    store_column_selections(map, b, {});
    EXPECT_EQ(map.size(), 1u);

    auto ranges = one_range({bucket(0, {1}, {0}), bucket(0, {2}, {})});
    ranges.push_back(one_range({bucket(0, {1}, {})}, second_range)[0]);
    store_column_selections(map, b, std::move(ranges));
    EXPECT_FALSE(all_selections_empty(map));
    drop_empty_selections(map);
    EXPECT_FALSE(map.contains(a));
    ASSERT_EQ(map.at(b).size(), 1u);
    EXPECT_EQ(map.at(b)[0].buckets.size(), 1u);

    store_column_selections(map, a, one_range({bucket(0, {1}, {0})}));
    const std::set<identifier, identifier_less> all = {a, b};
    EXPECT_EQ(keep_listed_columns(map, all), 0u);
    const std::set<identifier, identifier_less> only_b = {b};
    EXPECT_EQ(keep_listed_columns(map, only_b), 1u);
    EXPECT_FALSE(map.contains(a));
}

}  // namespace
