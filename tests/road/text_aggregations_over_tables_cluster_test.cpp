// first and last of STRING and SYMBOL columns over two FROM tables, with a WHERE that names both
// tables' columns (the restriction road) and with one that names neither's table, over stand-in
// rings of one and three nodes: each is the text of the first or last kept row, in time order,
// of the tables it reads, as the test computes it from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::text_aggregations_over_tables_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t rows_per_table = 36;      // a row a second: four shards of ten seconds

// t0's row i at base + i s, t1's half a second later; texts and symbols differ from row to row.
rt::tables written_tables() {
    static const char* const symbols[] = {"AA", "BB", "CC", "DD", "EE"};
    rt::tables out;
    for (std::size_t n = 0; n < 2; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::size_t i = 0; i < rows_per_table; ++i) {
            rt::row r;
            r.t = {base_s + static_cast<std::int64_t>(i), static_cast<std::int64_t>(n) * 500'000'000};
            r.k = static_cast<std::int64_t>((i * 3 + n) % 5);
            r.s = fmt::format("s{}{}", n, (i * 7) % 11);
            r.y = symbols[(i * 3 + n * 2) % 5];
            r.b = "b";
            r.ts = r.t;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

struct item {
    const char* function;  // first or last
    const char* column;    // s or y
    int table = -1;        // -1: unqualified, both tables
};

struct condition {
    const char* text;
    std::function<bool(std::size_t table, const rt::row&)> keeps;
};

std::string item_text(const item& i) {
    return i.table < 0 ? fmt::format("{}({})", i.function, i.column)
                       : fmt::format("{}(t{}.{})", i.function, i.table, i.column);
}

// The text of the first or last kept row of the tables the item reads; none when no row is kept.
std::optional<std::string> expected(const rt::tables& written, const item& i, const condition& c) {
    const rt::row* chosen = nullptr;
    for (std::size_t n = 0; n < written.all.size(); ++n) {
        if (i.table >= 0 && static_cast<std::size_t>(i.table) != n) continue;
        for (const rt::row& r : written.all[n].rows) {
            if (!c.keeps(n, r)) continue;
            const bool first = std::string(i.function) == "first";
            if (chosen == nullptr || (first ? r.t < chosen->t : chosen->t < r.t)) chosen = &r;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    return std::string(i.column) == "s" ? chosen->s : chosen->y;
}

TEST(TextAggregationsOverTables, FirstAndLastOfTextsAreTextsOfTheKeptRows) {
    const rt::tables written = written_tables();
    const item items[] = {
        {"first", "s"},    {"last", "s"},    {"first", "y"},    {"last", "y"},
        {"first", "s", 1}, {"last", "y", 0}, {"first", "y", 1}, {"last", "s", 0},
    };
    const condition conditions[] = {
        {" WHERE t0.k >= 0 AND t1.k >= 0", [](std::size_t, const rt::row&) { return true; }},
        {" WHERE t0.k > 2 AND t1.k < 2",
         [](std::size_t n, const rt::row& r) { return n == 0 ? r.k > 2 : r.k < 2; }},
        {" WHERE t0.k = 1 OR t1.k = 4",
         [](std::size_t n, const rt::row& r) { return n == 0 ? r.k == 1 : r.k == 4; }},
        {" WHERE k = 3", [](std::size_t, const rt::row& r) { return r.k == 3; }},
    };
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const condition& c : conditions)
            for (const item& i : items) {
                const std::string text =
                    fmt::format("SELECT {} FROM t0, t1 IN RANGE(2021-01-01, +1h){}", item_text(i), c.text);
                SCOPED_TRACE(text);
                const results::outcome got = results::run(ring.h, text);
                ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                const std::optional<std::string> want = expected(written, i, c);
                ASSERT_TRUE(want.has_value());
                ASSERT_EQ(got.rows.size(), 1u);
                ASSERT_EQ(got.rows[0].size(), 1u);
                EXPECT_EQ(got.rows[0][0].type, MVL_QUERY_CELL_STRING) << got.rows[0][0].text;
                EXPECT_EQ(got.rows[0][0].text, fmt::format("'{}'", *want));
            }
    }
}

}  // namespace
}  // namespace mvl::road_testing::text_aggregations_over_tables_cluster_test
