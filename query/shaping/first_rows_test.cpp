// ORDER BY with OFFSET and LIMIT: the first rows of the order, selected without ordering the rest
// (the sort's count, the keeper that drops rows as they are built, the result builder that uses
// it), each against a full stable sort of the same rows; and the memory that a LIMIT 3 over a
// million rows needs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "query/execution/select_statement_testing.h"
#include "query/shaping/result_builder.h"
#include "query/shaping/result_rows_testing.h"
#include "query/shaping/row_assembly.h"
#include "query/shaping/row_ordering.h"
#include "query/shaping/shaping_testing.h"
#include "query/tree/tree_testing.h"
#include "tests/support/allocation_counters.h"

namespace mvl::query::first_rows_test {
namespace {

using result_rows_testing::row_texts;
using select_statement_testing::select_statement;
using shaping_testing::double_cell;
using shaping_testing::int_cell;
using shaping_testing::null_cell;
using shaping_testing::text_cell;
using testing::eid;

constexpr auto asc = ast::sort_order::asc;
constexpr auto desc = ast::sort_order::desc;
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();

const char* const words[] = {"pear", "apple", "fig"};

// Rows of few distinct values (many ties) with NULLs in every key column: an int64, a double, a
// string, and last the row's place before any ordering, which no key reads.
std::vector<std::vector<result_cell>> generated_rows(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::vector<result_cell>> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned r = random();
        const result_cell a = r % 5 == 0 ? null_cell() : int_cell(static_cast<std::int64_t>(r % 3));
        const result_cell b = (r >> 4) % 4 == 0 ? null_cell() : double_cell(0.5 * ((r >> 6) % 3));
        const result_cell c = (r >> 9) % 6 == 0 ? null_cell() : text_cell(words[(r >> 11) % 3]);
        rows.push_back({a, b, c, int_cell(static_cast<std::int64_t>(i))});
    }
    return rows;
}

struct ordering_case {
    const char* what;
    std::vector<order_by_column> keys;
    std::vector<std::uint32_t> group_sizes;
    std::uint64_t offset, limit;
};

const ordering_case ordering_cases[] = {
    {"one key ascending", {{0, asc}}, {}, 0, 5},
    {"one key descending past an offset", {{0, desc}}, {}, 3, 4},
    {"a double key descending", {{1, desc}}, {}, 0, 7},
    {"two keys in both directions", {{0, asc}, {1, desc}}, {}, 2, 6},
    {"three keys", {{2, desc}, {0, asc}, {1, desc}}, {}, 0, 9},
    {"a group of two, then one key", {{0, desc}, {1, desc}, {2, asc}}, {2, 1}, 1, 5},
    {"one key, then a group of two ascending", {{2, asc}, {0, asc}, {1, asc}}, {1, 2}, 0, 8},
    {"LIMIT 1", {{1, asc}, {2, asc}}, {}, 0, 1},
    {"a LIMIT past the rows", {{0, desc}}, {}, 0, 1000},
    {"an OFFSET past the rows", {{0, asc}}, {}, 1000, 5},
    {"OFFSET and LIMIT ending exactly at the last row", {{2, desc}}, {}, 190, 10},
};

// The full stable sort by the ordering's own comparators, then OFFSET and LIMIT.
std::vector<std::vector<result_cell>> fully_sorted(std::vector<std::vector<result_cell>> rows,
                                                   const ordering_case& c) {
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        return c.group_sizes.empty() ? row_before(c.keys, a, b)
                                     : row_before_grouped(c.keys, c.group_sizes, a, b);
    });
    const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(c.offset, rows.size()));
    const std::size_t last =
        static_cast<std::size_t>(std::min<std::uint64_t>(c.offset + c.limit, rows.size()));
    return {rows.begin() + static_cast<std::ptrdiff_t>(first),
            rows.begin() + static_cast<std::ptrdiff_t>(last)};
}

std::vector<std::vector<result_cell>> after_offset(std::vector<std::vector<result_cell>> rows,
                                                   std::uint64_t offset) {
    rows.erase(rows.begin(),
               rows.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, rows.size())));
    return rows;
}

TEST(FirstRows, TheSortsSelectionAndTheKeeperGiveTheFullSortsRows) {
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{200}}) {
        for (const ordering_case& c : ordering_cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " rows");
            const auto rows = generated_rows(count, 7);
            const auto expected = row_texts(fully_sorted(rows, c));

            auto selected = rows;
            ASSERT_EQ(sort_result_rows(selected, c.keys, c.group_sizes, c.offset + c.limit), MVL_SUCCESS);
            EXPECT_LE(selected.size(), c.offset + c.limit);
            EXPECT_EQ(row_texts(after_offset(selected, c.offset)), expected);

            first_rows_keeper keeper(c.keys, c.group_sizes, c.offset + c.limit);
            for (auto row : rows) keeper.offer(row);
            const auto width = static_cast<std::uint32_t>(rows.empty() ? 0 : rows.front().size());
            EXPECT_EQ(row_texts(after_offset(keeper.take(width).to_vectors(), c.offset)), expected);
        }
    }
}

// The rows of a dropped row are handed back for the next one, so offering allocates nothing
// once the keeper is full; a row it does not take stays as offered, for the builder to overwrite.
TEST(FirstRows, TheKeeperReusesTheCellsOfTheRowsItDrops) {
    const auto rows = generated_rows(500, 3);
    const std::vector<order_by_column> keys{{0, desc}, {3, asc}};
    first_rows_keeper keeper(keys, {}, 4);
    std::vector<result_cell> next;
    std::size_t taken = 0, left = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (next.empty()) next.resize(4);
        std::copy(rows[i].begin(), rows[i].end(), next.begin());
        const long before = mvl::test_support::allocations_made;
        if (keeper.offer(next)) {
            ++taken;
        } else {
            ++left;
            ASSERT_EQ(next.size(), rows[i].size()) << "row " << i;
            EXPECT_EQ(std::memcmp(next.data(), rows[i].data(), next.size() * sizeof(result_cell)), 0)
                << "row " << i;
        }
        if (i >= 4) {
            EXPECT_EQ(mvl::test_support::allocations_made, before) << "row " << i;
        }
    }
    EXPECT_GE(taken, 4u);
    EXPECT_GT(left, 0u);
    EXPECT_GT(mvl::test_support::allocations_made, 0);  // the counting allocator is the one in use
    std::vector<std::vector<result_cell>> expected(rows.begin(), rows.end());
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& a, const auto& b) { return row_before(keys, a, b); });
    expected.resize(4);
    EXPECT_EQ(row_texts(keeper.take(4)), row_texts(expected));
}

// The same generated values as columns of two tables, with a hidden column placed before the
// keys: SELECT h (hidden), a, b, c, n FROM t1, t2 ORDER BY ... LIMIT ... against the same
// statement without OFFSET and LIMIT, cut by the test.
void generated_statement(select_statement& s, std::size_t count) {
    s.select("h", eid("h"), 0, true);
    s.select("a", eid("a"), 1);
    s.select("b", eid("b"), 2);
    s.select("c", eid("c"), 3);
    s.select("n", eid("n"), 4);
    s.ready();
    std::mt19937 random(11);
    for (const char* table : {"t1", "t2"}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> h, a, n;
        std::vector<std::pair<std::int64_t, double>> b;
        std::vector<std::pair<std::int64_t, std::string>> c;
        for (std::size_t i = 0; i < count; ++i) {
            const auto second = static_cast<std::int64_t>(i / 3);  // times repeat too
            const unsigned r = random();
            h.emplace_back(second, static_cast<std::int64_t>(count - i));
            a.emplace_back(second, r % 5 == 0 ? int64_min : static_cast<std::int64_t>(r % 3));
            b.emplace_back(
                second, (r >> 4) % 4 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * ((r >> 6) % 3));
            c.emplace_back(second, (r >> 9) % 6 == 0 ? std::string() : std::string(words[(r >> 11) % 3]));
            n.emplace_back(second, static_cast<std::int64_t>(i));
        }
        s.add(table, "h", result_rows_testing::ints(h));
        s.add(table, "a", result_rows_testing::ints(a));
        s.add(table, "b", result_rows_testing::doubles(b));
        s.add(table, "c", result_rows_testing::texts(c));
        s.add(table, "n", result_rows_testing::ints(n));
    }
}

TEST(FirstRows, TheResultBuilderGivesTheFullSortsRowsForBothBuilders) {
    for (const bool merged : {false, true}) {
        for (const ordering_case& c : ordering_cases) {
            SCOPED_TRACE(std::string(c.what) + (merged ? ", rows merged by time" : ", table after table"));
            auto run = [&](std::uint64_t offset, std::uint64_t limit) {
                select_statement s({"t1", "t2"});
                s.context.order_by_columns = c.keys;
                s.context.order_by_group_sizes = c.group_sizes;
                if (merged) s.context.join.kind = join_type::left;
                generated_statement(s, 100);
                s.environment().offset = offset;
                s.environment().limit = limit;
                query_result r;
                EXPECT_EQ(build_result(s.context, r), MVL_SUCCESS);
                return row_texts(r.rows);
            };
            const auto all = run(0, 0);
            ASSERT_GE(all.size(), 100u);
            const auto first =
                all.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(c.offset, all.size()));
            const auto last = all.begin() + static_cast<std::ptrdiff_t>(
                                                std::min<std::uint64_t>(c.offset + c.limit, all.size()));
            EXPECT_EQ(run(c.offset, c.limit), std::vector<std::string>(first, last));
        }
    }
}

// Without ORDER BY the first rows are the first built: the builders build only those, and give
// the rows the full result gives, table after table and merged by time.
TEST(FirstRows, WithoutKeysTheFirstRowsBuiltAreTheRows) {
    const struct {
        std::uint64_t offset, limit;
    } limits[] = {{0, 1}, {0, 7}, {3, 4}, {95, 10}, {0, 1000}, {1000, 5}, {190, 10}};
    for (const bool merged : {false, true}) {
        auto run = [&](std::uint64_t offset, std::uint64_t limit) {
            select_statement s({"t1", "t2"});
            if (merged) s.context.join.kind = join_type::left;
            generated_statement(s, 100);
            s.environment().offset = offset;
            s.environment().limit = limit;
            query_result r;
            EXPECT_EQ(build_result(s.context, r), MVL_SUCCESS);
            return row_texts(r.rows);
        };
        const auto all = run(0, 0);
        ASSERT_GE(all.size(), 100u);
        for (const auto& l : limits) {
            SCOPED_TRACE(fmt::format("{} {}{}", l.offset, l.limit, merged ? " merged" : ""));
            const auto first =
                all.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(l.offset, all.size()));
            const auto last = all.begin() + static_cast<std::ptrdiff_t>(
                                                std::min<std::uint64_t>(l.offset + l.limit, all.size()));
            EXPECT_EQ(run(l.offset, l.limit), std::vector<std::string>(first, last));
        }
    }
}

// The assembler's keeper reads a row's keys before it builds the row when every key is a
// column, a bare "$timestamp" or a position without item; "$table" and a "$timestamp"
// expression need the evaluator, so those rows are built first. Either way the kept rows are the
// full sort's: three passes (two tables, then one whose cells mix both), times repeating, NULLs
// in every column, a dropped row's cells written over by the next.
TEST(FirstRows, TheAssemblersKeeperGivesTheFullSortsRowsWhateverTheKeysAre) {
    std::list<selected_entry> items{
        {"$timestamp", eid("$timestamp"), 0, false},
        {"$table", eid("$table"), 1, false},
        {"a", eid("a"), 2, false},
        {"b", eid("b"), 3, false},
        {"c", eid("c"), 4, false},
        {"twice", testing::ebin<times>(eid("$timestamp"), testing::eint(2)), 5, false},
        {"n", eid("n"), 7, false}};  // position 6 has no item
    constexpr std::uint32_t width = 8;
    struct pass {
        std::vector<column_entry> entries;
    };
    std::vector<pass> passes;
    std::mt19937 random(5);
    std::int64_t place = 0;
    for (const std::uint32_t table : {0u, 1u, 2u}) {
        std::vector<std::pair<std::int64_t, std::int64_t>> a, n;
        std::vector<std::pair<std::int64_t, double>> b;
        std::vector<std::pair<std::int64_t, std::string>> c;
        for (std::int64_t i = 0; i < 120; ++i) {
            const std::int64_t second = i / 4;  // four rows a time
            const unsigned r = random();
            a.emplace_back(second, r % 5 == 0 ? int64_min : static_cast<std::int64_t>(r % 3));
            b.emplace_back(
                second, (r >> 4) % 4 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.5 * ((r >> 6) % 3));
            c.emplace_back(second, (r >> 9) % 6 == 0 ? std::string() : std::string(words[(r >> 11) % 3]));
            n.emplace_back(second, place++);
        }
        // The third pass takes a and n from table 0, b and c from table 1: "$multitables".
        const std::uint32_t left = table == 2 ? 0 : table, right = table == 2 ? 1 : table;
        passes.push_back({{{result_rows_testing::ints(a), left, 2},
                           {result_rows_testing::doubles(b), right, 3},
                           {result_rows_testing::texts(c), right, 4},
                           {result_rows_testing::ints(n), left, 7}}});
    }
    const struct {
        const char* what;
        std::vector<order_by_column> keys;
        std::vector<std::uint32_t> group_sizes;
        std::uint64_t offset, limit;
    } cases[] = {
        {"the time descending", {{0, desc}}, {}, 0, 5},
        {"a column, then the time", {{2, asc}, {0, desc}}, {}, 3, 8},
        {"a double descending, a text", {{3, desc}, {4, asc}}, {}, 0, 11},
        {"a position without item, then a text descending", {{6, asc}, {4, desc}}, {}, 1, 6},
        {"a group of two, then the time", {{2, desc}, {3, desc}, {0, asc}}, {2, 1}, 2, 7},
        {"$table, then a column", {{1, desc}, {2, asc}}, {}, 0, 9},
        {"a $timestamp expression", {{5, desc}}, {}, 4, 4},
        {"a column, then a $timestamp expression", {{4, asc}, {5, asc}}, {}, 0, 10},
        {"LIMIT 1", {{3, asc}}, {}, 0, 1},
        {"an OFFSET past the rows", {{0, asc}}, {}, 400, 3},
        {"a LIMIT past the rows", {{2, desc}, {4, desc}}, {}, 350, 100},
    };
    // The rows' texts point into the assembler's pool: it lives as long as its rows are read.
    const auto assembled = [&](std::unique_ptr<first_rows_keeper> keeper) {
        auto assembler = std::make_unique<row_assembler>(std::vector<std::string>{"t1", "t2"}, nullptr, width,
                                                         &items, nullptr);
        if (keeper) assembler->keep_first_rows(std::move(keeper));
        for (const pass& p : passes) assembler->add_columns(p.entries);
        return assembler;
    };
    const auto full = assembled(nullptr);
    const auto all = full->rows().to_vectors();
    ASSERT_EQ(all.size(), 360u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ordering_case as_ordering{c.what, c.keys, c.group_sizes, c.offset, c.limit};
        const auto kept =
            assembled(std::make_unique<first_rows_keeper>(c.keys, c.group_sizes, c.offset + c.limit));
        EXPECT_EQ(row_texts(after_offset(kept->rows().to_vectors(), c.offset)),
                  row_texts(fully_sorted(all, as_ordering)));
    }
}

// A PIVOT ordered by a pivoted column: one pass per value, each with its own column, and one key
// per value column. Each pass finds its keys' cells in one look at the items and keys (not a
// search of the items per key, which is values^3 in all), and the kept rows are those of the
// full sort.
TEST(FirstRows, ManyPassesAndKeysPlaceTheKeysOncePerPass) {
    constexpr std::uint32_t values = 300;
    std::list<selected_entry> items;
    std::vector<order_by_column> keys;
    for (std::uint32_t t = 0; t < values; ++t) {
        items.emplace_back("v", eid("v"), t, false);
        keys.push_back({t, asc});
    }
    // Pass t holds -t at 1 s and t at 2 s: the last values' -t come first by their own key.
    const auto assembled = [&](std::unique_ptr<first_rows_keeper> keeper) {
        auto assembler = std::make_unique<row_assembler>(std::vector<std::string>(values, "p"), nullptr,
                                                         values, &items, nullptr);
        if (keeper) assembler->keep_first_rows(std::move(keeper));
        for (std::uint32_t t = 0; t < values; ++t) {
            const std::int64_t v = t;
            assembler->add_columns({{result_rows_testing::ints({{1, -v}, {2, v}}), t, t}});
        }
        return assembler;
    };
    const auto full = assembled(nullptr);
    const ordering_case ordering{"by every value column", keys, {}, 0, 3};
    const auto kept = assembled(std::make_unique<first_rows_keeper>(keys, std::vector<std::uint32_t>{}, 3));
    EXPECT_EQ(row_texts(kept->rows().to_vectors()),
              row_texts(fully_sorted(full->rows().to_vectors(), ordering)));
    // Per pass: its items, the special ones and the keys.
    EXPECT_LE(kept->key_placement_steps(), std::uint64_t{values} * (values + values));
}

// One key read from a numeric column's values once the keeper is full, without building its
// cell: int64, double, count and time-point keys, with ties and NULLs, both directions, a pass
// whose key column has another type than the rows kept so far (the cells decide then), a key of
// a group of one, and double keys where a lone row that beats the kept ones (or a NULL) sits at
// every place of a run of equal values; each against the full stable sort of the same rows.
TEST(FirstRows, OneNumericKeyGivesTheFullSortsRows) {
    // spikes: 0 but for a rising value every 37th row; dips: 1000 but for a falling one; both
    // with a NULL every 53rd row.
    enum class kind { int64, real, count, time, text, spikes, dips };
    std::list<selected_entry> items{
        {"$timestamp", eid("$timestamp"), 0, false}, {"k", eid("k"), 1, false}, {"n", eid("n"), 2, false}};
    constexpr std::uint32_t width = 3;
    // Few distinct values, so that many rows tie; a fifth of them null.
    const auto pass_of = [](kind k, std::uint32_t table, unsigned seed, std::int64_t& place) {
        std::mt19937 random(seed);
        std::vector<std::pair<std::int64_t, std::int64_t>> ints, n;
        std::vector<std::pair<std::int64_t, double>> reals;
        std::vector<std::pair<std::int64_t, mvl::timespec>> times;
        std::vector<std::pair<std::int64_t, std::string>> texts;
        for (std::int64_t i = 0; i < 300; ++i) {
            const unsigned r = random();
            const bool null = r % 5 == 0;
            const auto v = static_cast<std::int64_t>((r >> 3) % 7) - 3;
            ints.emplace_back(i, null ? int64_min : (k == kind::count ? v + 3 : v));
            const bool lone = i % 37 == 36, lone_null = i % 53 == 52;
            const double spiked = k == kind::spikes ? (lone ? static_cast<double>(i) : 0.0)
                                                    : (lone ? 1000.0 - static_cast<double>(i) : 1000.0);
            if (k == kind::spikes || k == kind::dips)
                reals.emplace_back(i, lone_null ? std::numeric_limits<double>::quiet_NaN() : spiked);
            else
                reals.emplace_back(
                    i, null ? std::numeric_limits<double>::quiet_NaN() : 0.5 * static_cast<double>(v));
            times.emplace_back(i,
                               null ? mvl::timespec::null() : mvl::timespec{v, (r >> 8) % 2 == 0 ? 0 : 500});
            texts.emplace_back(i, null ? std::string() : std::string(words[(r >> 8) % 3]));
            n.emplace_back(i, place++);
        }
        std::shared_ptr<timestamped_column> key;
        switch (k) {
            case kind::int64:
                key = result_rows_testing::ints(ints);
                break;
            case kind::count:
                key = result_rows_testing::ints(ints, MVL_QUERY_CELL_COUNT);
                break;
            case kind::real:
            case kind::spikes:
            case kind::dips:
                key = result_rows_testing::doubles(reals);
                break;
            case kind::time:
                key = result_rows_testing::time_points(times);
                break;
            case kind::text:
                key = result_rows_testing::texts(texts);
                break;
        }
        return std::vector<column_entry>{{key, table, 1}, {result_rows_testing::ints(n), table, 2}};
    };
    const struct {
        const char* what;
        std::vector<kind> passes;
        ast::sort_order order;
        std::vector<std::uint32_t> group_sizes;
        std::uint64_t offset, limit;
    } cases[] = {
        {"an int64 key ascending", {kind::int64, kind::int64}, asc, {}, 0, 5},
        {"an int64 key descending past an offset", {kind::int64}, desc, {}, 7, 4},
        {"a double key descending", {kind::real, kind::real}, desc, {}, 0, 3},
        {"a double key ascending, the NULLs first", {kind::real}, asc, {}, 0, 70},
        {"a count key descending", {kind::count, kind::count}, desc, {}, 2, 6},
        {"a time-point key ascending", {kind::time, kind::time}, asc, {}, 0, 9},
        {"a time-point key descending", {kind::time}, desc, {}, 3, 3},
        {"an int64 key, then a double key in the next table", {kind::int64, kind::real}, desc, {}, 0, 5},
        {"a double key, then a text key", {kind::real, kind::text}, asc, {}, 1, 8},
        {"a text key, then a double key", {kind::text, kind::real}, desc, {}, 0, 4},
        {"a key in a group of one", {kind::real, kind::int64}, desc, {1}, 0, 6},
        {"LIMIT 1", {kind::int64, kind::int64}, desc, {}, 0, 1},
        {"an OFFSET past the rows", {kind::real}, asc, {}, 1000, 5},
        {"a LIMIT past the rows", {kind::count}, desc, {}, 250, 100},
        {"lone higher rows, descending", {kind::spikes, kind::spikes}, desc, {}, 0, 2},
        {"lone higher rows, descending past an offset", {kind::spikes}, desc, {}, 3, 4},
        {"lone lower rows and NULLs, ascending", {kind::dips, kind::dips}, asc, {}, 0, 3},
        {"lone lower rows, ascending, LIMIT 1", {kind::dips}, asc, {}, 0, 1},
        {"lone higher rows and NULLs, ascending", {kind::spikes}, asc, {}, 0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<column_entry>> passes;
        std::int64_t place = 0;
        for (std::size_t p = 0; p < c.passes.size(); ++p)
            passes.push_back(
                pass_of(c.passes[p], static_cast<std::uint32_t>(p), 17 + static_cast<unsigned>(p), place));
        const std::vector<order_by_column> keys{{1, c.order}};
        const auto assembled = [&](std::unique_ptr<first_rows_keeper> keeper) {
            auto assembler = std::make_unique<row_assembler>(std::vector<std::string>{"t1", "t2"}, nullptr,
                                                             width, &items, nullptr);
            if (keeper) assembler->keep_first_rows(std::move(keeper));
            for (const auto& entries : passes) assembler->add_columns(entries);
            return assembler;
        };
        const auto full = assembled(nullptr);
        const auto all = full->rows().to_vectors();
        ASSERT_EQ(all.size(), 300 * c.passes.size());
        const ordering_case as_ordering{c.what, keys, c.group_sizes, c.offset, c.limit};
        const auto kept =
            assembled(std::make_unique<first_rows_keeper>(keys, c.group_sizes, c.offset + c.limit));
        EXPECT_EQ(row_texts(after_offset(kept->rows().to_vectors(), c.offset)),
                  row_texts(fully_sorted(all, as_ordering)));
    }
}

// OFFSET + LIMIT beyond 64 bits keeps every row after the offset, as the full sort does.
TEST(FirstRows, AnOffsetAndLimitPastSixtyFourBitsKeepTheRest) {
    select_statement s({"t1", "t2"});
    s.context.order_by_columns = {{1, desc}};
    generated_statement(s, 10);
    s.environment().offset = 15;
    s.environment().limit = std::numeric_limits<std::uint64_t>::max();
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    EXPECT_EQ(r.rows.size(), 5u);
}

// ORDER BY v DESC LIMIT 3 over a million rows holds three rows, not a million: the memory it
// takes beyond its input stays under a megabyte (a million rows of two cells would take 48).
TEST(FirstRows, ALimitOfThreeOverAMillionRowsHoldsThreeRows) {
    constexpr std::int64_t rows = 1'000'000;
    select_statement s({"t"});
    s.select("v", eid("v"), 0);
    s.select("w", eid("w"), 1);
    s.context.order_by_columns = {{0, desc}};
    s.ready();
    std::vector<std::pair<std::int64_t, double>> v;
    std::vector<std::pair<std::int64_t, std::int64_t>> w;
    v.reserve(rows);
    w.reserve(rows);
    for (std::int64_t i = 0; i < rows; ++i) {
        v.emplace_back(i, static_cast<double>((i * 7919) % 1'000'003));
        w.emplace_back(i, i);
    }
    s.add("t", "v", result_rows_testing::doubles(v));
    s.add("t", "w", result_rows_testing::ints(w));
    v = {};
    w = {};
    s.environment().limit = 3;

    using mvl::test_support::held_bytes;
    using mvl::test_support::peak_bytes;
    const long long start = held_bytes;
    // The columns alone hold 48 MB: the counting allocator is the one in use.
    ASSERT_GT(start, 48'000'000LL);
    peak_bytes = held_bytes;
    query_result r;
    ASSERT_EQ(build_result(s.context, r), MVL_SUCCESS);
    const long long growth = peak_bytes - start;
    EXPECT_LT(growth, 1LL << 20) << growth << " bytes";
    // The three greatest values of (i * 7919) mod 1,000,003 over i < 1,000,000, found by the test.
    std::vector<std::pair<double, std::int64_t>> all;
    all.reserve(rows);
    for (std::int64_t i = 0; i < rows; ++i) all.emplace_back(static_cast<double>((i * 7919) % 1'000'003), i);
    std::partial_sort(all.begin(), all.begin() + 3, all.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> expected;
    for (int k = 0; k < 3; ++k)
        expected.push_back(result_rows_testing::cell_text(double_cell(all[k].first)) + " " +
                           result_rows_testing::cell_text(int_cell(all[k].second)));
    EXPECT_EQ(row_texts(r.rows), expected);
}

}  // namespace
}  // namespace mvl::query::first_rows_test
