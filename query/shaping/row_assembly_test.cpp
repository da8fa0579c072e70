// Row assembly: the shared-timeline path, the merge by time, "$table" and "$timestamp" items per
// row, null markers, counts past 32 bits and positions outside the row.
#include "query/shaping/row_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "client/api/api_exception.h"
#include "query/shaping/result_rows_testing.h"
#include "query/tree/tree_testing.h"

namespace mvl::query::row_assembly_test {
namespace {

using namespace result_rows_testing;
using testing::ebin;
using testing::eid;
using testing::eint;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

expression etext(const char* s) {
    return expression(std::string(s));
}

struct assembly {
    std::vector<std::string> tables{"a", "b"};
    table_name_map second_names;
    std::list<selected_entry> items;
    std::uint32_t width = 0;

    std::vector<std::string> run(std::vector<column_entry> entries) {
        row_assembler assembler(tables, &second_names, width, &items, nullptr);
        assembler.add_columns(std::move(entries));
        return row_texts(assembler.rows());
    }
};

TEST(RowAssembly, ClassesOfSelectItems) {
    const struct {
        const char* what;
        expression e;
        item_class expected;
    } cases[] = {
        {"$timestamp", eid("$timestamp"), item_class::timestamp},
        {"$table", eid("$table"), item_class::table},
        {"a literal", eint(1), item_class::literal},
        {"a column", eid("v"), item_class::column},
        {"literal then $timestamp", ebin<times>(eint(2), eid("$timestamp")), item_class::timestamp},
        {"$table then literal", ebin<concat>(eid("$table"), etext(".x")), item_class::table},
        {"$timestamp beside $table", ebin<plus>(eid("$timestamp"), eid("$table")), item_class::column},
        {"column beside $timestamp", ebin<plus>(eid("v"), eid("$timestamp")), item_class::column},
        {"unary over $table", testing::eun<negation>(eid("$table")), item_class::table},
        {"sub-select",
         expression(variant::recursive_wrapper<sub_select>(
             make_expression_node(sub_select(column_request_key{}, "t", default_sub_time_interval())))),
         item_class::sub_select},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_expression(c.e), c.expected) << c.what;
}

TEST(RowAssembly, ASharedTimelineGivesOneRowPerElementWithTheTableAndTime) {
    assembly a;
    a.width = 4;
    a.items = {{"$timestamp", eid("$timestamp"), 0, false},
               {"$table", eid("$table"), 1, false},
               {"v", eid("v"), 2, false},
               {"w", eid("w"), 3, false}};
    a.second_names = {{"b", "bee"}};
    const auto v = ints({{1, 10}, {2, 20}, {3, 30}});
    const auto w = texts({{1, "x"}, {2, "y"}, {3, "z"}});
    EXPECT_EQ(a.run({{w, 0, 3}, {v, 0, 2}}), (std::vector<std::string>{
                                                 "t:1.0 s:a i:10 s:x",
                                                 "t:2.0 s:a i:20 s:y",
                                                 "t:3.0 s:a i:30 s:z",
                                             }));
    // The second name is what "$table" shows for a table that has one.
    EXPECT_EQ(a.run({{v, 1, 2}, {w, 1, 3}}).front(), "t:1.0 s:bee i:10 s:x");
    // Cells of two tables on one timeline: the row mixes tables.
    EXPECT_EQ(a.run({{v, 0, 2}, {w, 1, 3}}).front(), "t:1.0 s:$multitables i:10 s:x");
}

TEST(RowAssembly, DifferingTimelinesMergeByTimeWithNulls) {
    assembly a;
    a.width = 3;
    a.items = {{"$table", eid("$table"), 0, false}, {"v", eid("v"), 1, false}, {"w", eid("w"), 2, false}};
    const auto v = ints({{1, 10}, {2, 20}, {4, 40}});
    const auto w = ints({{1, 11}, {3, 31}, {4, 41}});
    EXPECT_EQ(a.run({{v, 0, 1}, {w, 0, 2}}), (std::vector<std::string>{
                                                 "s:a i:10 i:11",
                                                 "s:a i:20 null",
                                                 "s:a null i:31",
                                                 "s:a i:40 i:41",
                                             }));
}

TEST(RowAssembly, TablesSharingAPositionTakeTurnsAndMixedRowsAreMultitables) {
    assembly a;
    a.width = 3;
    a.items = {{"$table", eid("$table"), 0, false}, {"v", eid("v"), 1, false}, {"n", eid("n"), 2, false}};
    const auto va = ints({{1, 10}, {2, 20}});
    const auto vb = ints({{1, 15}});
    const auto nb = ints({{2, 7}});
    // At time 1 both tables hold v: a's comes first, b's waits for the next row. At time 2 the row
    // holds a's v beside b's n.
    EXPECT_EQ(a.run({{va, 0, 1}, {vb, 1, 1}, {nb, 1, 2}}), (std::vector<std::string>{
                                                               "s:a i:10 null",
                                                               "s:b i:15 null",
                                                               "s:$multitables i:20 i:7",
                                                           }));
}

TEST(RowAssembly, EqualTimesInOneColumnGiveOneRowEach) {
    assembly a;
    a.width = 2;
    a.items = {{"$timestamp", eid("$timestamp"), 0, false}, {"v", eid("v"), 1, false}};
    const auto v = ints({{1, 1}, {1, 2}, {1, 3}});
    const auto w = ints({{1, 9}});
    // Two entries at one position: the merge path.
    EXPECT_EQ(a.run({{v, 0, 1}, {w, 0, 1}}),
              (std::vector<std::string>{"t:1.0 i:1", "t:1.0 i:2", "t:1.0 i:3", "t:1.0 i:9"}));
}

// A column of sums at the null time, each a row of the range given (as without GROUP BY over
// several ranges), or points (second, value) of their ranges.
std::shared_ptr<timestamped_column> range_rows(
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::uint32_t>>& rows) {
    int64_rows r;
    std::vector<std::uint32_t> ranges;
    for (const auto& [second, value, range] : rows) {
        r.times.push_back(second < 0 ? mvl::timespec::null() : at(second));
        r.values.push_back(value);
        ranges.push_back(range);
    }
    auto column = std::make_shared<timestamped_column>(3, MVL_QUERY_CELL_INT64);
    column->take_rows(std::move(r), {}, std::move(ranges));
    return column;
}

// Rows of ranges at one time pair range by range on both paths: a row never holds two ranges'
// cells, rows of no range (a table's own rows) join the first range's at their time.
TEST(RowAssembly, RowsOfRangesAtOneTimePairRangeByRange) {
    constexpr std::int64_t null_time = -1;
    const struct {
        const char* what;
        std::shared_ptr<timestamped_column> v, w;
        std::vector<std::string> rows;
    } cases[] = {
        {"the second column without the first range's row",
         range_rows({{null_time, 5, 0}, {null_time, 6, 1}}),
         range_rows({{null_time, 7, 1}}),
         {"i:5 null", "i:6 i:7"}},
        {"one row each, of different ranges (one timeline)",
         range_rows({{null_time, 5, 0}}),
         range_rows({{null_time, 7, 1}}),
         {"i:5 null", "null i:7"}},
        {"the same ranges (one timeline)",
         range_rows({{null_time, 5, 0}, {null_time, 6, 1}}),
         range_rows({{null_time, 7, 0}, {null_time, 8, 1}}),
         {"i:5 i:7", "i:6 i:8"}},
        {"points of overlapping ranges beside rows of none",
         range_rows({{3, 1, 0}, {3, 2, 1}}),
         ints({{3, 9}, {4, 10}}),
         {"i:1 i:9", "i:2 null", "null i:10"}},
    };
    for (const auto& c : cases) {
        assembly a;
        a.width = 2;
        a.items = {{"v", eid("v"), 0, false}, {"w", eid("w"), 1, false}};
        EXPECT_EQ(a.run({{c.v, 0, 0}, {c.w, 0, 1}}), c.rows) << c.what;
    }
}

// The merge as a rescan of every cursor per row: the rows the assembler owes, cells only.
std::vector<std::string> rescanned_rows(std::vector<column_entry> entries, std::uint32_t width) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const column_entry& a, const column_entry& b) { return a.position < b.position; });
    std::vector<std::size_t> at(entries.size(), 0);
    const auto time_of = [&](std::size_t i) {
        return std::get<int64_rows>(entries[i].column->storage()).times[at[i]];
    };
    std::vector<std::vector<result_cell>> rows;
    for (;;) {
        std::vector<std::size_t> due;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (at[i] >= entries[i].column->size()) continue;
            if (!due.empty() && time_of(due.front()) < time_of(i)) continue;
            if (!due.empty() && time_of(i) < time_of(due.front())) due.clear();
            due.push_back(i);
        }
        if (due.empty()) break;
        std::vector<result_cell> row(width, result_cell{});
        for (auto& cell : row) cell.type = MVL_QUERY_CELL_NULL;
        std::uint32_t next_free = 0;
        for (const std::size_t i : due) {
            if (entries[i].position < next_free) continue;
            row[entries[i].position] = entries[i].column->cell_at(at[i]++);
            next_free = entries[i].position + 1;
        }
        rows.push_back(std::move(row));
    }
    return row_texts(rows);
}

// Entries sharing positions (a select item written several times), times repeated inside a column
// and a column whose times go back: the rows of a rescan of every cursor per row, case by case and
// over generated sets.
TEST(RowAssembly, TheMergeGivesTheRowsOfARescanPerRow) {
    struct entry_spec {
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        std::uint32_t position;
    };
    const struct {
        const char* what;
        std::uint32_t width;
        std::vector<entry_spec> entries;
        std::vector<std::string> expected;
    } cases[] = {
        {"one column selected three times",
         1,
         {{{{1, 10}, {2, 20}}, 0}, {{{1, 10}, {2, 20}}, 0}, {{{1, 10}, {2, 20}}, 0}},
         {"i:10", "i:10", "i:10", "i:20", "i:20", "i:20"}},
        {"two positions, the first repeated",
         2,
         {{{{1, 1}, {3, 3}}, 0}, {{{1, 5}}, 1}, {{{1, 2}, {2, 4}}, 0}},
         {"i:1 i:5", "i:2 null", "i:4 null", "i:3 null"}},
        {"equal times inside columns at a shared position",
         2,
         {{{{1, 1}, {1, 2}}, 0}, {{{1, 7}, {1, 8}, {1, 9}}, 1}, {{{1, 3}}, 0}},
         {"i:1 i:7", "i:2 i:8", "i:3 i:9"}},
        {"times going back",
         2,
         {{{{2, 1}, {1, 2}, {3, 3}}, 0}, {{{1, 5}, {2, 6}}, 1}},
         {"null i:5", "i:1 i:6", "i:2 null", "i:3 null"}},
    };
    const auto columns_of = [](const std::vector<entry_spec>& specs) {
        std::vector<column_entry> entries;
        for (const entry_spec& spec : specs) entries.push_back({ints(spec.rows), 0, spec.position});
        return entries;
    };
    for (const auto& c : cases) {
        assembly a;
        a.width = c.width;
        for (std::uint32_t p = 0; p < c.width; ++p) a.items.push_back({"v", eid("v"), p, false});
        EXPECT_EQ(a.run(columns_of(c.entries)), c.expected) << c.what;
        EXPECT_EQ(rescanned_rows(columns_of(c.entries), c.width), c.expected) << c.what;
    }

    std::uint64_t seed = 12345;
    const auto next = [&seed](std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % bound;
    };
    for (int round = 0; round < 300; ++round) {
        const std::uint32_t width = 1 + static_cast<std::uint32_t>(next(4));
        std::vector<entry_spec> specs(1 + next(7));
        std::int64_t value = 0;
        for (entry_spec& spec : specs) {
            spec.position = static_cast<std::uint32_t>(next(width));
            const bool sorted = next(5) != 0;
            std::int64_t time = static_cast<std::int64_t>(next(3));
            for (std::uint64_t n = next(6); n-- > 0;) {
                spec.rows.emplace_back(time, ++value);
                time =
                    sorted ? time + static_cast<std::int64_t>(next(2)) : static_cast<std::int64_t>(next(4));
            }
        }
        assembly a;
        a.width = width;
        for (std::uint32_t p = 0; p < width; ++p) a.items.push_back({"v", eid("v"), p, false});
        ASSERT_EQ(a.run(columns_of(specs)), rescanned_rows(columns_of(specs), width)) << "round " << round;
    }
}

// SELECT v, v, ... with 4,000 items: every item is one entry at position 0, and each time gives
// one row per entry, from the entries in turn.
TEST(RowAssembly, FourThousandEntriesAtOnePositionGiveARowEachPerTime) {
    assembly a;
    a.width = 2;
    a.items = {{"$timestamp", eid("$timestamp"), 1, false}, {"v", eid("v"), 0, false}};
    constexpr int entries = 4000;
    std::vector<std::shared_ptr<timestamped_column>> columns;
    std::vector<column_entry> list;
    for (int e = 0; e < entries; ++e) {
        columns.push_back(ints({{1, e}, {2, entries + e}, {3, 2 * entries + e}}));
        list.push_back({columns.back(), 0, 0});
    }
    const std::vector<std::string> rows = a.run(std::move(list));
    ASSERT_EQ(rows.size(), 3u * entries);
    for (int t = 0; t < 3; ++t)
        for (int e = 0; e < entries; ++e)
            ASSERT_EQ(rows[static_cast<std::size_t>(t * entries + e)],
                      "i:" + std::to_string(t * entries + e) + " t:" + std::to_string(t + 1) + ".0")
                << t << " " << e;
}

// A PIVOT's result: one table per value, each with its own column, added table by table. The
// table grows by doubling: the number of times it grows stays logarithmic in the rows, not one
// per table (which copies the whole table again for every value).
TEST(RowAssembly, TablesAddedOneByOneGrowTheRowsGeometrically) {
    constexpr std::uint32_t tables = 1'000;
    constexpr std::int64_t rows_each = 2;
    std::list<selected_entry> items;
    for (std::uint32_t t = 0; t < tables; ++t) items.emplace_back("v", eid("v"), t, false);
    const std::vector<std::string> names(tables, "p");
    row_assembler assembler(names, nullptr, tables, &items, nullptr);
    std::size_t growths = 0;
    std::size_t room = assembler.rows().capacity();
    for (std::uint32_t t = 0; t < tables; ++t) {
        const std::int64_t v = t;
        assembler.add_columns({{ints({{1, v}, {2, -v}}), t, t}});
        if (assembler.rows().capacity() != room) ++growths;
        room = assembler.rows().capacity();
    }
    const result_rows& rows = assembler.rows();
    ASSERT_EQ(rows.size(), tables * rows_each);
    for (std::uint32_t t = 0; t < tables; ++t)
        for (std::int64_t j = 0; j < rows_each; ++j) {
            const auto row = rows[t * rows_each + static_cast<std::size_t>(j)];
            ASSERT_EQ(row[t].type, MVL_QUERY_CELL_INT64) << t;
            EXPECT_EQ(row[t].value.int64_value, j == 0 ? std::int64_t{t} : -std::int64_t{t});
            const std::uint32_t other = (t + 1) % tables;
            EXPECT_EQ(row[other].type, MVL_QUERY_CELL_NULL) << t;
        }
    // log2(2000) is about 11.
    EXPECT_LE(growths, 13u);
}

TEST(RowAssembly, NullMarkersBecomeNullCellsOnBothPaths) {
    assembly a;
    a.width = 5;
    a.items = {{"d", eid("d"), 0, false},
               {"b", eid("b"), 1, false},
               {"i", eid("i"), 2, false},
               {"t", eid("t"), 3, false},
               {"extra", eid("e"), 4, false}};
    const auto d = doubles({{1, std::numeric_limits<double>::quiet_NaN()}, {2, 1.5}});
    const auto b = texts({{1, ""}, {2, "q"}}, MVL_QUERY_CELL_BLOB);
    const auto i = ints({{1, int64_min}, {2, 3}});
    const auto t = time_points({{1, mvl::timespec::null()}, {2, mvl::timespec{5, 6}}});
    const std::vector<std::string> expected = {"null null null null null", "d:1.5 b:q i:3 t:5.6 null"};
    EXPECT_EQ(a.run({{d, 0, 0}, {b, 0, 1}, {i, 0, 2}, {t, 0, 3}}), expected);
    // With a column on another timeline the same cells go through the merge path.
    const auto late = ints({{9, 1}});
    std::vector<std::string> merged = expected;
    merged.push_back("null null null null i:1");
    EXPECT_EQ(a.run({{d, 0, 0}, {b, 0, 1}, {i, 0, 2}, {t, 0, 3}, {late, 0, 4}}), merged);
}

TEST(RowAssembly, CountCellsKeepAll64BitsOnBothPaths) {
    assembly a;
    a.width = 2;
    a.items = {{"c", eid("c"), 0, false}, {"v", eid("v"), 1, false}};
    const std::int64_t big = (std::int64_t{1} << 32) + 5;
    const auto c = ints({{1, big}}, MVL_QUERY_CELL_COUNT);
    EXPECT_EQ(a.run({{c, 0, 0}}), (std::vector<std::string>{"c:4294967301 null"}));
    const auto v = ints({{2, 1}});
    EXPECT_EQ(a.run({{c, 0, 0}, {v, 0, 1}}), (std::vector<std::string>{"c:4294967301 null", "null i:1"}));
}

// Without a keeper a shared-timeline pass writes each column down the block at once; with one
// each row is built alone. Both give the column reader's cells byte for byte, nulls included,
// and the row's time where "$timestamp" stands.
TEST(RowAssembly, TheBlockAndTheRowByRowBuildGiveTheColumnReadersCells) {
    std::list<selected_entry> items{{"$timestamp", eid("$timestamp"), 0, false},
                                    {"d", eid("d"), 1, false},
                                    {"b", eid("b"), 2, false},
                                    {"i", eid("i"), 3, false},
                                    {"t", eid("t"), 4, false},
                                    {"c", eid("c"), 5, false}};
    constexpr std::uint32_t width = 7;  // position 6 has no item
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::shared_ptr<timestamped_column>> columns = {
        doubles({{1, nan}, {2, 1.5}, {3, -0.0}, {4, 2.25}}),
        texts({{1, "x"}, {2, ""}, {3, "yz"}, {4, "x"}}, MVL_QUERY_CELL_BLOB),
        ints({{1, 7}, {2, int64_min}, {3, -9}, {4, 0}}),
        time_points({{1, mvl::timespec{5, 6}},
                     {2, mvl::timespec{-3, 999'999'999}},
                     {3, mvl::timespec::null()},
                     {4, mvl::timespec{0, 0}}}),
        ints({{1, (std::int64_t{1} << 40) + 3}, {2, int64_min}, {3, 0}, {4, 1}}, MVL_QUERY_CELL_COUNT)};
    std::vector<column_entry> entries;
    for (std::uint32_t p = 0; p < columns.size(); ++p) entries.push_back({columns[p], 0, p + 1});
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "row by row, every row kept" : "the block");
        row_assembler assembler({"a"}, nullptr, width, &items, nullptr);
        // A descending key on the times keeps every row in their built order.
        if (kept)
            assembler.keep_first_rows(std::make_unique<first_rows_keeper>(
                std::vector<order_by_column>{{6, ast::sort_order::desc}}, std::vector<std::uint32_t>{}, 100));
        assembler.add_columns(entries);
        const result_rows& rows = assembler.rows();
        ASSERT_EQ(rows.size(), 4u);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(rows[r][0].type, MVL_QUERY_CELL_TIMESTAMP);
            EXPECT_EQ(rows[r][0].value.timestamp.tv_sec, static_cast<std::int64_t>(r + 1));
            EXPECT_EQ(rows[r][0].value.timestamp.tv_nsec, 0);
            for (std::uint32_t p = 0; p < columns.size(); ++p) {
                const result_cell want = column_cell_reader(*columns[p])(r);
                EXPECT_EQ(std::memcmp(&rows[r][p + 1], &want, sizeof want), 0) << "position " << p + 1;
            }
            EXPECT_EQ(rows[r][6].type, MVL_QUERY_CELL_NULL);
        }
    }
}

TEST(RowAssembly, ItemsWithoutAColumnAndSubSelectsStayNull) {
    assembly a;
    a.width = 3;
    a.items = {{"v", eid("v"), 0, false},
               {"gone", eid("gone"), 1, false},
               {"s",
                expression(variant::recursive_wrapper<sub_select>(make_expression_node(
                    sub_select(column_request_key{}, "t", default_sub_time_interval())))),
                2, false}};
    EXPECT_EQ(a.run({{ints({{1, 4}}), 0, 0}}), (std::vector<std::string>{"i:4 null null"}));
    EXPECT_TRUE(a.run({}).empty());
    // An empty column on the shared timeline adds no row.
    EXPECT_TRUE(a.run({{ints({}), 0, 0}}).empty());
}

TEST(RowAssembly, APositionOutsideTheRowIsRefusedBeforeAnyRow) {
    assembly a;
    a.width = 2;
    a.items = {{"v", eid("v"), 0, false}};
    row_assembler assembler(a.tables, nullptr, a.width, &a.items, nullptr);
    try {
        assembler.add_columns({{ints({{1, 1}}), 0, 0}, {ints({{1, 2}}), 0, 2}});
        FAIL() << "a cell past the row's end was written";
    } catch (const api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INTERNAL_LOCAL);
    }
    EXPECT_TRUE(assembler.rows().empty());
    // A select item placed past the width is refused when the assembler is made.
    std::list<selected_entry> outside = {{"v", eid("v"), 5, false}};
    EXPECT_THROW(row_assembler(a.tables, nullptr, 2, &outside, nullptr), api_exception);
}

}  // namespace
}  // namespace mvl::query::row_assembly_test
