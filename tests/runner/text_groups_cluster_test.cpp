// GROUP BY over texts through mvl_query on three stand-in nodes, compared with what the test
// computes from the rows it wrote: first and last of a STRING and a SYMBOL column in groups that
// have no text (placed first, in the middle and last among the groups) with a WHERE and with
// RESTRICT TO; GROUP BY a STRING and a SYMBOL column with and without a WHERE, whose key cells are
// texts on both roads; HAVING over aggregations of a GROUP BY column selected before and after.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/runner/standin_model.h"

namespace text_groups_cluster_test {

using mvl::query::testing::ran;
using mvl::testing::standin_model::ns_per_s;
using mvl::testing::standin_model::text_cell;
using mvl::testing::standin_model::time_text;

const std::int64_t base = mvl::testing::standin_model::day0;
constexpr std::size_t row_count = 360;
constexpr std::int64_t groups = 6;
// Groups whose every s, or every y, is null: the first, one in the middle and the last.
const std::set<std::int64_t> no_s = {0, 2, 5};
const std::set<std::int64_t> no_y = {0, 3, 5};

struct written_row {
    std::int64_t t = 0;  // nanoseconds since the epoch; no two rows share one
    std::int64_t k = 0;
    std::optional<std::string> s, y;
    std::int64_t i = 0;
};

// The rows of g, whose groups no_s and no_y have null texts, or of h, whose every text is set.
std::vector<written_row> rows_of_test(bool nulls) {
    static const char* const symbols[] = {"AA", "BB", "CC", "DD"};
    std::vector<written_row> rows;
    for (std::size_t r = 0; r < row_count; ++r) {
        written_row w;
        w.t = base + static_cast<std::int64_t>(r) * 37 * ns_per_s;
        w.k = static_cast<std::int64_t>(r * 5 % groups);
        if (!nulls || !no_s.contains(w.k)) w.s = fmt::format("s{}", r % 7);
        if (!nulls || !no_y.contains(w.k)) w.y = symbols[r % 4];
        w.i = static_cast<std::int64_t>(r * 13 % 50);
        rows.push_back(std::move(w));
    }
    return rows;
}

std::string text_value(const std::optional<std::string>& v) {
    return v ? "'" + *v + "'" : std::string("NULL");
}

class TextGroups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        create("g", g_rows);
        create("h", h_rows);
    }

    void create(const std::string& table, const std::vector<written_row>& rows) {
        const ran created = run(fmt::format(
            "CREATE TABLE {0} (k INT64, s STRING, y SYMBOL({0}syms), i INT64) SHARD_SIZE = 30min", table));
        ASSERT_EQ(created.status, MVL_SUCCESS) << created.message;
        std::string text = fmt::format("INSERT INTO {} ($timestamp, k, s, y, i) VALUES ", table);
        for (std::size_t r = 0; r < rows.size(); ++r)
            text.append(r == 0 ? "" : ", ")
                .append(fmt::format("({}, {}, {}, {}, {})", time_text(rows[r].t), rows[r].k,
                                    text_value(rows[r].s), text_value(rows[r].y), rows[r].i));
        const ran inserted = run(text);
        ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
    }

    ran run(const std::string& text) { return mvl::query::testing::query(ring, text); }

    // The statement's rows, sorted, against the expected ones, sorted.
    void expect_rows(const std::string& text, std::vector<std::string> expected) {
        SCOPED_TRACE(text);
        ran got = run(text);
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        std::sort(got.rows.begin(), got.rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got.rows, expected) << "got:\n"
                                      << fmt::format("{}", fmt::join(got.rows, "\n")) << "\nexpected:\n"
                                      << fmt::format("{}", fmt::join(expected, "\n"));
    }

    bool in_range(const written_row& w) const { return w.t >= from && w.t < to; }

    mvl::entries::testing::entry_ring ring{3};
    const std::vector<written_row> g_rows = rows_of_test(true);
    const std::vector<written_row> h_rows = rows_of_test(false);
    // Cuts the first and the last shard that hold rows.
    const std::int64_t from = base + 700 * ns_per_s;
    const std::int64_t to = base + 12'100 * ns_per_s;
    const std::string range = fmt::format(" IN RANGE({}, {})", time_text(from), time_text(to));
};

// first() and last() skip null cells, so a group whose texts are all null has none.
TEST_F(TextGroups, GroupsWithoutATextKeepTheirNullsAndTheOtherGroupsTheirTexts) {
    struct road {
        const char* clause;
        std::function<bool(const written_row&)> keeps;
    };
    const road roads[] = {
        {" WHERE i >= 0", [](const written_row&) { return true; }},
        {" WHERE i > 20", [](const written_row& w) { return w.i > 20; }},
        {" WHERE i < 30 AND k >= 0", [](const written_row& w) { return w.i < 30; }},
        // Every row has a time of its own, so the restriction keeps each of them.
        {" RESTRICT TO max(i)", [](const written_row&) { return true; }},
        // Groups without texts only, and one without a string between two with.
        {" WHERE k = 0 OR k = 5", [](const written_row& w) { return w.k == 0 || w.k == 5; }},
        {" WHERE k = 1 OR k = 2 OR k = 4",
         [](const written_row& w) { return w.k == 1 || w.k == 2 || w.k == 4; }},
    };
    for (const road& r : roads) {
        struct texts {
            std::optional<std::string> first_s, last_s, first_y, last_y;
        };
        std::map<std::int64_t, texts> by_k;
        for (const written_row& w : g_rows) {
            if (!in_range(w) || !r.keeps(w)) continue;
            texts& g = by_k[w.k];
            if (w.s) {
                if (!g.first_s) g.first_s = w.s;
                g.last_s = w.s;
            }
            if (w.y) {
                if (!g.first_y) g.first_y = w.y;
                g.last_y = w.y;
            }
        }
        std::vector<std::string> expected;
        for (const auto& [k, g] : by_k)
            expected.push_back(fmt::format("{} | {} | {} | {} | {}", k, text_cell(g.first_s),
                                           text_cell(g.last_s), text_cell(g.first_y), text_cell(g.last_y)));
        expect_rows(
            "SELECT k, first(s), last(s), first(y), last(y) FROM g" + range + r.clause + " GROUP BY k",
            expected);
    }
}

// GROUP BY a STRING or a SYMBOL column: its key cells are texts whether the nodes group the rows
// as written or the rows a WHERE keeps; in g the rows without a text form the NULL group.
TEST_F(TextGroups, TextKeysAreStringsWithAndWithoutAWhere) {
    struct grouping {
        const char* columns;
        std::function<std::string(const written_row&)> key;
    };
    const grouping groupings[] = {
        {"s", [](const written_row& w) { return text_cell(w.s); }},
        {"y", [](const written_row& w) { return text_cell(w.y); }},
        {"s, y", [](const written_row& w) { return text_cell(w.s) + " | " + text_cell(w.y); }},
        {"y, k", [](const written_row& w) { return fmt::format("{} | {}", text_cell(w.y), w.k); }},
    };
    for (const auto& [table, rows] : {std::pair{"h", &h_rows}, std::pair{"g", &g_rows}})
        for (const grouping& g : groupings) {
            struct folded {
                std::uint64_t count = 0;
                std::int64_t sum = 0;
            };
            std::map<std::string, folded> by_key;
            for (const written_row& w : *rows) {
                if (!in_range(w)) continue;
                by_key[g.key(w)].count += 1;
                by_key[g.key(w)].sum += w.i;
            }
            std::vector<std::string> expected;
            for (const auto& [key, f] : by_key)
                expected.push_back(fmt::format("{} | #{} | {}", key, f.count, f.sum));
            for (const char* where : {"", " WHERE i >= 0"})
                expect_rows(fmt::format("SELECT {0}, count(i), sum(i) FROM {1}{2}{3} GROUP BY {0}", g.columns,
                                        table, range, where),
                            expected);
        }
}

// HAVING over aggregations of the GROUP BY column, the column itself selected before them,
// or after them.
TEST_F(TextGroups, HavingOverAggregationsOfTheGroupByColumn) {
    struct folded {
        std::int64_t i = 0;
        std::uint64_t count = 0;
        std::int64_t sum = 0;
    };
    std::map<std::int64_t, folded> by_i;
    for (const written_row& w : h_rows) {
        if (!in_range(w)) continue;
        folded& f = by_i[w.i];
        f.i = w.i;
        f.count += 1;
        f.sum += w.i;
    }
    struct having_case {
        const char* select;
        const char* having;
        std::function<bool(const folded&)> keeps;
        std::function<std::string(const folded&)> row;
    };
    const having_case cases[] = {
        {"i, sum(i)", "sum(i) > 100", [](const folded& f) { return f.sum > 100; },
         [](const folded& f) { return fmt::format("{} | {}", f.i, f.sum); }},
        {"sum(i), i", "sum(i) > 100", [](const folded& f) { return f.sum > 100; },
         [](const folded& f) { return fmt::format("{} | {}", f.sum, f.i); }},
        {"i, count(i), max(i)", "count(i) > 6 AND max(i) < 30",
         [](const folded& f) { return f.count > 6 && f.i < 30; },
         [](const folded& f) { return fmt::format("{} | #{} | {}", f.i, f.count, f.i); }},
        {"i, sum(i), min(i)", "sum(i) > 100 AND i < 40 OR min(i) = 3",
         [](const folded& f) { return (f.sum > 100 && f.i < 40) || f.i == 3; },
         [](const folded& f) { return fmt::format("{} | {} | {}", f.i, f.sum, f.i); }},
        {"count(i), i, sum(i) AS total", "total < 150 AND count(i) > 5 AND i > 2",
         [](const folded& f) { return f.sum < 150 && f.count > 5 && f.i > 2; },
         [](const folded& f) { return fmt::format("#{} | {} | {}", f.count, f.i, f.sum); }},
        {"max(i), count(i), i", "max(i) >= 25 AND count(i) > 5",
         [](const folded& f) { return f.i >= 25 && f.count > 5; },
         [](const folded& f) { return fmt::format("{} | #{} | {}", f.i, f.count, f.i); }},
    };
    for (const having_case& c : cases) {
        std::vector<std::string> expected;
        for (const auto& [i, f] : by_i)
            if (c.keeps(f)) expected.push_back(c.row(f));
        // A condition that keeps every group or none would not show that it was applied.
        ASSERT_GT(expected.size(), 0u) << c.having;
        ASSERT_LT(expected.size(), by_i.size()) << c.having;
        for (const char* where : {"", " WHERE i >= 0"})
            expect_rows(
                fmt::format("SELECT {} FROM h{}{} GROUP BY i HAVING {}", c.select, range, where, c.having),
                expected);
    }
}

}  // namespace text_groups_cluster_test
