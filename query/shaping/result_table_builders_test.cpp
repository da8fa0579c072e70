// The two table builders over two tables, and the removal of hidden columns.
#include "query/shaping/result_table_builders.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "query/shaping/result_rows_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::result_table_builders_test {
namespace {

using namespace result_rows_testing;
using testing::eid;

evaluated_item item_of(const char* name, std::uint32_t position, std::shared_ptr<timestamped_column> column) {
    return {name, eid(name), position, false, std::move(column)};
}

struct two_tables {
    std::vector<std::string> names{"$table", "x", "y"};
    std::list<selected_entry> items{
        {"$table", eid("$table"), 0, false}, {"x", eid("x"), 1, false}, {"y", eid("y"), 2, false}};
    evaluated_tables tables;
    result_table_inputs inputs() const { return {&names, &items, nullptr, nullptr, {}}; }

    two_tables() {
        // Inserted out of name order: the map orders them.
        tables["t2"] = {item_of("y", 2, ints({{1, 21}, {2, 22}}))};
        tables["t1"] = {item_of("x", 1, ints({{1, 11}, {2, 12}}))};
    }
};

TEST(ResultTableBuilders, PerTableGivesEachTablesRowsInNameOrder) {
    two_tables t;
    const query_result r = build_rows_per_table(t.inputs(), t.tables);
    EXPECT_FALSE(r.message_only);
    EXPECT_EQ(r.table_names, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(r.column_names, t.names);
    EXPECT_EQ(row_texts(r.rows), (std::vector<std::string>{
                                     "s:t1 i:11 null",
                                     "s:t1 i:12 null",
                                     "s:t2 null i:21",
                                     "s:t2 null i:22",
                                 }));
}

TEST(ResultTableBuilders, MergedPutsTablesAtOneTimeIntoOneRow) {
    two_tables t;
    const query_result r = build_rows_merged(t.inputs(), t.tables);
    EXPECT_EQ(row_texts(r.rows), (std::vector<std::string>{
                                     "s:$multitables i:11 i:21",
                                     "s:$multitables i:12 i:22",
                                 }));
}

TEST(ResultTableBuilders, ATableWithoutColumnsAddsNoRows) {
    two_tables t;
    t.tables["t0"] = {};
    const query_result r = build_rows_per_table(t.inputs(), t.tables);
    EXPECT_EQ(r.table_names, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(r.rows.size(), 4u);
    EXPECT_EQ(row_texts(r.rows).front(), "s:t1 i:11 null");
}

// The rows of every table are counted before any is built: the block is made once, as large as
// the rows, table after table and merged by time (rows of one time and position apart).
TEST(ResultTableBuilders, TheRowsAreMadeInOneBlock) {
    for (const std::size_t tables : {1, 2, 5, 33, 100}) {
        SCOPED_TRACE(tables);
        two_tables t;
        t.tables.clear();
        std::size_t rows = 0;
        for (std::size_t i = 0; i < tables; ++i) {
            // Table i: i % 3 + 1 rows of x at times 1, 2, 3; the second table also a y at time 1.
            std::vector<std::pair<std::int64_t, std::int64_t>> x;
            for (std::int64_t r = 0; r <= static_cast<std::int64_t>(i % 3); ++r) x.emplace_back(r + 1, r);
            rows += x.size();
            auto& items = t.tables[fmt::format("t{}", 1000 + i)];
            items.push_back(item_of("x", 1, ints(x)));
            if (i == 1) items.push_back(item_of("y", 2, ints({{1, 7}})));
        }
        const query_result per_table = build_rows_per_table(t.inputs(), t.tables);
        EXPECT_EQ(per_table.rows.size(), rows);
        EXPECT_EQ(per_table.rows.capacity(), per_table.rows.size());
        // Merged, the tables' rows at one time share a row, one per table at each time, each table
        // at its own position: x at position 1 of every table waits for the next row.
        const query_result merged = build_rows_merged(t.inputs(), t.tables);
        EXPECT_EQ(merged.rows.size(), rows);
        EXPECT_EQ(merged.rows.capacity(), merged.rows.size());
    }
}

// Given a count and no ORDER BY keys, only the first rows in the builder's order are built, the
// rows of later tables never: the same rows as the first of the full build, both builders.
TEST(ResultTableBuilders, WithoutKeysOnlyTheFirstRowsAreBuilt) {
    two_tables t;
    t.tables["t3"] = {item_of("x", 1, ints({{1, 31}, {3, 33}})), item_of("y", 2, ints({{2, 32}}))};
    for (const bool merged : {false, true}) {
        const auto build = [&](const result_table_inputs& inputs) {
            return merged ? build_rows_merged(inputs, t.tables) : build_rows_per_table(inputs, t.tables);
        };
        const std::vector<std::string> all = row_texts(build(t.inputs()).rows);
        ASSERT_EQ(all.size(), merged ? 5u : 7u);
        for (const std::uint64_t count : {1, 2, 3, 5, 100}) {
            SCOPED_TRACE(fmt::format("{}{}", count, merged ? " merged" : " table after table"));
            const first_rows_request first{{}, {}, count};
            result_table_inputs inputs = t.inputs();
            inputs.first_rows = &first;
            const query_result r = build(inputs);
            const std::size_t kept = std::min<std::size_t>(count, all.size());
            EXPECT_EQ(row_texts(r.rows), std::vector<std::string>(all.begin(), all.begin() + kept));
            EXPECT_EQ(r.rows.capacity(), kept);
        }
    }
}

TEST(ResultTableBuilders, HiddenColumnsAreErasedOnceEach) {
    std::vector<std::string> names{"p0", "p1", "p2", "p3", "p4"};
    std::list<selected_entry> items;
    for (std::uint32_t p = 0; p < 5; ++p) items.push_back({names[p], eid(names[p]), p, false});
    // Hidden entries at positions 3, 1, 3.
    items.push_back({"h3", eid("p3"), 3, true});
    items.push_back({"h1", eid("p1"), 1, true});
    items.push_back({"h3 again", eid("p3"), 3, true});
    evaluated_tables tables;
    for (std::uint32_t p = 0; p < 5; ++p)
        tables["t"].push_back(item_of(names[p].c_str(), p, ints({{1, p}, {2, 10 + p}})));
    const result_table_inputs inputs{&names, &items, nullptr, nullptr, {}};
    for (const bool merged : {false, true}) {
        const query_result r =
            merged ? build_rows_merged(inputs, tables) : build_rows_per_table(inputs, tables);
        EXPECT_EQ(r.column_names, (std::vector<std::string>{"p0", "p2", "p4"})) << merged;
        EXPECT_EQ(row_texts(r.rows), (std::vector<std::string>{"i:0 i:2 i:4", "i:10 i:12 i:14"})) << merged;
    }
}

TEST(ResultTableBuilders, AHiddenPositionOutsideTheTableErasesNothing) {
    const std::list<selected_entry> items{{"v", eid("v"), 0, false}, {"h", eid("h"), 1, true}};
    const struct {
        const char* what;
        std::vector<std::string> names;
        std::vector<std::vector<result_cell>> rows;
    } cases[] = {
        {"rows narrower than the names", {"v", "h"}, {{result_cell{}}, {result_cell{}}}},
        {"a short name list", {"v"}, {{result_cell{}, result_cell{}}}},
    };
    for (const auto& c : cases) {
        query_result r;
        r.column_names = c.names;
        r.rows = c.rows;
        EXPECT_EQ(remove_hidden_columns(r, items), MVL_E_INTERNAL_LOCAL) << c.what;
        EXPECT_EQ(r.column_names, c.names) << c.what;
        ASSERT_EQ(r.rows.size(), c.rows.size()) << c.what;
        for (std::size_t i = 0; i < r.rows.size(); ++i)
            EXPECT_EQ(r.rows[i].size(), c.rows[i].size()) << c.what;
    }
}

TEST(ResultTableBuilders, RefusalsOfTheBuilders) {
    two_tables t;
    // A sub-select item without the step that fills its cells is refused.
    t.items.push_back({"s",
                       expression(variant::recursive_wrapper<sub_select>(make_expression_node(
                           sub_select(column_request_key{}, "t", default_sub_time_interval())))),
                       3, false});
    t.names.push_back("s");
    try {
        build_rows_per_table(t.inputs(), t.tables);
        FAIL() << "a sub-select item was shown without its cells";
    } catch (mvl_error_t status) {
        EXPECT_EQ(status, MVL_E_NOT_IMPLEMENTED);
    }
    // A column placed past the row's width is a broken invariant.
    two_tables outside;
    outside.tables["t1"].push_back(item_of("z", 7, ints({{1, 1}})));
    try {
        build_rows_merged(outside.inputs(), outside.tables);
        FAIL() << "a cell past the row's end was written";
    } catch (const api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INTERNAL_LOCAL);
    }
}

}  // namespace
}  // namespace mvl::query::result_table_builders_test
