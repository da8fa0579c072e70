/*
 * Drives add_pivoted_columns() on a query context that already has two select items, then checks
 * the columns, items, output names and ORDER BY lists it leaves there. pivot_shape supplies that
 * starting context and groups_of() the value groups -3 and 7. New items therefore start at
 * position 2, and the expected sort keys from 2 to 5 follow from that.
 */
#include "query/shaping/pivoted_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/runner/query_context.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {
namespace pivoted_columns_tests {
namespace {

using column_request_testing::at_seconds;
using column_request_testing::int64_column;
using column_request_testing::plain_request_key;
using column_request_testing::row_seconds;
using column_request_testing::row_values;

// Items a and b at positions 0 and 1 before the PIVOT adds its columns.
struct pivot_shape {
    query_context context{nullptr};
    pivot_shape() {
        context.pending_expressions.emplace_back("a", expression(identifier("a")), 0, false);
        context.pending_expressions.emplace_back("b", expression(identifier("b")), 1, false);
        context.output_names = {"a", "b"};
    }
};

// Groups -3 and 7, each with the given columns (one row each).
std::vector<pivot_value_group> groups_of(std::initializer_list<const char*> columns) {
    std::vector<pivot_value_group> groups;
    for (const char* text : {"-3", "7"}) {
        pivot_value_group g{text, {}};
        // The map sorts by name, so price precedes vol in whatever order the list gives them.
        for (const char* c : columns) g.columns.emplace(c, *int64_column(at_seconds({1}), {1}));
        groups.push_back(std::move(g));
    }
    return groups;
}

TEST(PivotedColumns, NewColumnsTakeTheNextPositionsInValueThenNameOrder) {
    pivot_shape s;
    ASSERT_EQ(add_pivoted_columns(s.context, groups_of({"vol", "price"})), MVL_SUCCESS);
    EXPECT_EQ(s.context.output_names,
              (std::vector<std::string>{"a", "b", "-3.price", "-3.vol", "7.price", "7.vol"}));
    std::vector<std::uint32_t> positions;
    for (const selected_entry& item : s.context.pending_expressions) positions.push_back(*item.position);
    EXPECT_EQ(positions, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    for (const char* table : {"-3", "7"})
        for (const char* column : {"price", "vol"}) {
            const auto found = s.context.environment.columns.find(plain_request_key(table, column));
            ASSERT_NE(found, s.context.environment.columns.end()) << table << "." << column;
            EXPECT_EQ(found->first.kind, column_request_key::default_kind);
        }
    EXPECT_EQ(next_output_position(s.context.pending_expressions), 6u);
    EXPECT_EQ(next_output_position({}), 0u);
}

TEST(PivotedColumns, ColumnsAreSortedByTimeKeepingEqualTimesInOrder) {
    pivot_shape s;
    pivot_value_group g{"x", {}};
    // Values 2 and 4 stand at 1 s, values 1 and 3 at 5 s. A stable sort gives 2, 4, 1, 3; an
    // unstable one could swap within a time.
    g.columns.emplace("v", *int64_column(at_seconds({5, 1, 5, 1}), {1, 2, 3, 4}));
    ASSERT_EQ(add_pivoted_columns(s.context, {g}), MVL_SUCCESS);
    const timestamped_column& c = *s.context.environment.columns.at(plain_request_key("x", "v"));
    EXPECT_EQ(row_seconds(c), (std::vector<std::int64_t>{1, 1, 5, 5}));
    EXPECT_EQ(row_values<std::int64_t>(c), (std::vector<std::int64_t>{2, 4, 1, 3}));
    // The group is the caller's and stays as it was.
    EXPECT_EQ(row_seconds(g.columns.at("v")), (std::vector<std::int64_t>{5, 1, 5, 1}));
}

TEST(PivotedColumns, OrderByKeysComeBackAsGroupsThatTileTheKeys) {
    using ast::sort_order;
    struct row {
        const char* what;
        std::vector<const char*> columns;
        // Keys left by planning (positions of a and b), and the references by output name.
        std::vector<order_by_column> kept;
        // The entry's first number is the key's index in the full ORDER BY, before planning erased
        // the pivoted columns.
        std::vector<std::pair<const char*, pivot_order_by_entry>> references;
        std::vector<order_by_column> keys;
        std::vector<std::uint32_t> sizes;
    };
    const auto asc = sort_order::asc;
    const auto desc = sort_order::desc;
    // With price and vol, -3.price gets position 2, -3.vol 3, 7.price 4 and 7.vol 5. So vol DESC
    // between a and b becomes keys 3 and 5, both descending, and the group sizes are 1, 2, 1. In
    // the third case vol has no new columns; price, at index 2 while one key is left, goes to the
    // end.
    const row rows[] = {
        {"a, vol DESC, b",
         {"vol", "price"},
         {{0, asc}, {1, asc}},
         {{"a", {0, asc}}, {"vol", {1, desc}}, {"b", {2, asc}}},
         {{0, asc}, {3, desc}, {5, desc}, {1, asc}},
         {1, 2, 1}},
        {"x, vol, y, price",
         {"vol", "price"},
         {{0, asc}, {1, asc}},
         {{"vol", {1, asc}}, {"price", {3, asc}}},
         {{0, asc}, {3, asc}, {5, asc}, {1, asc}, {2, asc}, {4, asc}},
         {1, 2, 1, 2}},
        {"an erased key without new columns drops out",
         {"price"},
         {{0, asc}},
         {{"vol", {1, desc}}, {"price", {2, asc}}},
         {{0, asc}, {2, asc}, {3, asc}},
         {1, 2}},
        {"a kept item's reference stays one key", {"a"}, {{0, desc}}, {{"a", {0, desc}}}, {{0, desc}}, {1}},
        {"no groups: one key a group", {}, {{0, asc}, {1, asc}}, {}, {{0, asc}, {1, asc}}, {1, 1}},
    };
    for (const row& r : rows) {
        pivot_shape s;
        s.context.order_by_columns = r.kept;
        for (const auto& [name, entry] : r.references) s.context.pivot_order_by.emplace(name, entry);
        std::vector<pivot_value_group> groups;
        // No columns means no groups at all here, not two groups without columns.
        if (!r.columns.empty()) {
            groups = groups_of({});
            for (pivot_value_group& g : groups)
                for (const char* c : r.columns) g.columns.emplace(c, *int64_column(at_seconds({1}), {1}));
        }
        ASSERT_EQ(add_pivoted_columns(s.context, groups), MVL_SUCCESS) << r.what;
        EXPECT_EQ(s.context.order_by_columns, r.keys) << r.what;
        EXPECT_EQ(s.context.order_by_group_sizes, r.sizes) << r.what;
        // Each key belongs to exactly one group, so the sizes sum to the key count.
        std::uint32_t total = 0;
        for (const std::uint32_t n : s.context.order_by_group_sizes) total += n;
        EXPECT_EQ(total, s.context.order_by_columns.size()) << r.what;
    }
}

TEST(PivotedColumns, AnAggregatedColumnBecomesAnAggregationNamedByItsText) {
    pivot_shape s;
    s.context.pivot.aggregations["vol"] = {aggregation_op{aggregation_type::max, {}}};
    s.context.pivot.aggregations["price"] = {aggregation_op{aggregation_type::none, {}}};
    ASSERT_EQ(add_pivoted_columns(s.context, groups_of({"price", "vol"})), MVL_SUCCESS);
    // Skips a and b. In name order -3.price comes next, read plainly and so an identifier, then
    // -3.vol under max, whose text lands at index 3 of the output names.
    auto item = std::next(s.context.pending_expressions.begin(), 2);
    EXPECT_EQ(item->expression.index(), expression_index::identifier);
    ++item;
    ASSERT_EQ(item->expression.index(), expression_index::aggregation_op);
    EXPECT_EQ(s.context.output_names[3], to_string(item->expression, true));
    EXPECT_EQ(s.context.output_names[3], "max(-3.vol)");
    EXPECT_TRUE(item->name.empty());
}

TEST(PivotedColumns, ByteTextsDropOneTrailingZero) {
    // The explicit length keeps the zero bytes in the string; without it the literal would end at
    // the first one. Just one is dropped, so A with two zeros keeps one.
    EXPECT_EQ(format_pivot_text(std::string("AB\0", 3)), "AB");
    EXPECT_EQ(format_pivot_text(std::string(1, '\0')), "");
    EXPECT_EQ(format_pivot_text(std::string("A\0\0", 3)), std::string("A\0", 2));
    EXPECT_EQ(format_pivot_text(""), "");
}

}  // namespace
}  // namespace pivoted_columns_tests
}  // namespace mvl::query
