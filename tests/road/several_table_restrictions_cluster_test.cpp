// A WHERE that names the columns of several FROM tables keeps, of each table, the rows its own
// terms keep (those written without a table and those written with its name, both holding), and
// every row of a table it does not name, even when the named tables keep none; a column restricted
// in two separate places is refused, never a term dropped. Over three tables on stand-in rings of
// one and three nodes, the counts and rows are those the test computes from the rows it wrote.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::several_table_restrictions_cluster_test {
namespace {

namespace rt = random_tables;
namespace results = statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t tables = 3;
constexpr std::size_t rows_per_table = 40;  // a row a second: four shards of ten seconds

// Table n's row i at base + i s + n quarter seconds; k from 0 to 4, d a quarter of a step, y one
// of three symbols or null.
rt::tables written_tables() {
    rt::tables out;
    for (std::size_t n = 0; n < tables; ++n) {
        rt::table t{fmt::format("t{}", n), {}};
        for (std::size_t i = 0; i < rows_per_table; ++i) {
            rt::row r;
            r.t = {base_s + static_cast<std::int64_t>(i), static_cast<std::int64_t>(n) * 250'000'000};
            r.k = static_cast<std::int64_t>((i * 3 + n) % 5);
            r.d = static_cast<double>((i * 7 + n) % 9) * 0.25 - 1.0;
            static const char* const symbols[] = {"AA", "BB", "CC", nullptr};
            if (const char* y = symbols[(i * 5 + n) % 4]) r.y = y;
            t.rows.push_back(std::move(r));
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// The rows of table n the WHERE keeps.
using keeps = std::function<bool(std::size_t n, const rt::row&)>;

std::vector<std::uint64_t> counts_kept(const rt::tables& written, const keeps& kept) {
    std::vector<std::uint64_t> out;
    for (std::size_t n = 0; n < written.all.size(); ++n)
        out.push_back(
            static_cast<std::uint64_t>(std::count_if(written.all[n].rows.begin(), written.all[n].rows.end(),
                                                     [&](const rt::row& r) { return kept(n, r); })));
    return out;
}

const char* const range = " IN RANGE(2021-01-01, +1h)";

std::string rows_text(const results::outcome& o) {
    std::string out;
    for (const results::row& r : o.rows) {
        for (const results::cell& c : r) out += c.text + " ";
        out += "\n";
    }
    return out;
}

struct kept_case {
    const char* where;
    keeps kept;
};

// Each table's count and t0's rows, on one node and on three.
void expect_kept_rows(const rt::tables& written, std::span<const kept_case> cases) {
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        written_ring ring(nodes, written);
        for (const kept_case& c : cases) {
            SCOPED_TRACE(c.where);
            const std::vector<std::uint64_t> want = counts_kept(written, c.kept);
            const std::string counted = fmt::format(
                "SELECT count(t0.k), count(t1.k), count(t2.k) FROM t0, t1, t2{} WHERE {}", range, c.where);
            const results::outcome got = results::run(ring.h, counted);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            // Each table's count stands in a row of its own, the other tables' cells null there.
            std::vector<std::string> counts(tables);
            for (const results::row& r : got.rows) {
                ASSERT_EQ(r.size(), tables);
                for (std::size_t n = 0; n < tables; ++n)
                    if (r[n].text != "NULL") counts[n] += r[n].text;
            }
            for (std::size_t n = 0; n < tables; ++n)
                EXPECT_TRUE(counts[n] == fmt::format("#{}", want[n]) ||
                            counts[n] == fmt::format("{}", want[n]))
                    << "t" << n << ": " << counts[n] << " for " << want[n] << "\n"
                    << rows_text(got);
            // The rows of t0 alone: its own k values and symbols, in time order.
            std::vector<std::string> want_rows;
            for (const rt::row& r : written.all[0].rows)
                if (c.kept(0, r))
                    want_rows.push_back(fmt::format("{} {}", r.k, r.y ? "'" + *r.y + "'" : "NULL"));
            const results::outcome plain = results::run(
                ring.h, fmt::format("SELECT t0.k, t0.y FROM t0, t1, t2{} WHERE {}", range, c.where));
            ASSERT_EQ(plain.status, MVL_SUCCESS) << plain.message;
            std::vector<std::string> got_rows;
            for (const results::row& r : plain.rows)
                got_rows.push_back(r.size() == 2 ? r[0].text + " " + r[1].text : rows_text(plain));
            EXPECT_EQ(got_rows, want_rows);
        }
    }
}

TEST(SeveralTableRestrictions, EachTableKeepsTheRowsOfItsOwnTermsAndAnUnnamedOneEveryRow) {
    const kept_case cases[] = {
        {"t1.k > 5 AND t2.k > 5", [](std::size_t n, const rt::row&) { return n == 0; }},
        {"NOT (t1.k > 5 OR t1.d > 100) AND t2.k > 5", [](std::size_t n, const rt::row&) { return n != 2; }},
        {"t0.k >= 0 AND t1.k > 5", [](std::size_t n, const rt::row&) { return n != 1; }},
        {"t1.k > 2 AND t2.k < 1",
         [](std::size_t n, const rt::row& r) { return n == 0 || (n == 1 ? r.k > 2 : r.k < 1); }},
        {"t1.k = 1 OR t2.d > 0",
         [](std::size_t n, const rt::row& r) { return n == 0 || (n == 1 ? r.k == 1 : *r.d > 0); }},
        {"k > 2 AND t0.d < 0",
         [](std::size_t n, const rt::row& r) { return r.k > 2 && (n != 0 || *r.d < 0); }},
    };
    expect_kept_rows(written_tables(), cases);
}

bool is(const rt::row& r, const char* symbol) {
    return r.y == symbol;
}

// A term written without a table and one written with it, on one column, both hold for that table:
// the comparison of a SYMBOL column with a text is cut by tables, its partner is not.
TEST(SeveralTableRestrictions, TermsOnAColumnWithAndWithoutItsTableAllHold) {
    const kept_case cases[] = {
        {"y = 'BB' AND y IS NOT NULL AND t0.k >= 0 AND t1.k >= 0",
         [](std::size_t, const rt::row& r) { return is(r, "BB"); }},
        {"y = 'BB' AND (d > 0 OR y IS NOT NULL) AND t1.k > 1",
         [](std::size_t n, const rt::row& r) { return is(r, "BB") && (n != 1 || r.k > 1); }},
        {"y = 'AA' AND (d > 0 OR y IS NULL) AND t2.k < 3",
         [](std::size_t n, const rt::row& r) { return is(r, "AA") && *r.d > 0 && (n != 2 || r.k < 3); }},
        {"(y = 'CC' OR y IS NULL) AND t0.k > 1",
         [](std::size_t n, const rt::row& r) { return (is(r, "CC") || !r.y) && (n != 0 || r.k > 1); }},
        {"NOT (y = 'CC') AND y IS NOT NULL AND t1.k = 2",
         [](std::size_t n, const rt::row& r) { return r.y && !is(r, "CC") && (n != 1 || r.k == 2); }},
        {"t2.d > 0.5 AND NOT (y = 'BB' OR d < 0)",
         [](std::size_t n, const rt::row& r) { return !is(r, "BB") && *r.d >= 0 && (n != 2 || *r.d > 0.5); }},
        {"k > 0 AND t0.k < 2",
         [](std::size_t n, const rt::row& r) { return r.k > 0 && (n != 0 || r.k < 2); }},
        {"t0.k < 2 AND k > 0",
         [](std::size_t n, const rt::row& r) { return r.k > 0 && (n != 0 || r.k < 2); }},
        {"k > 3 OR t0.k < 1", [](std::size_t n, const rt::row& r) { return r.k > 3 || (n == 0 && r.k < 1); }},
        {"NOT (k > 3) AND t1.k = 1",
         [](std::size_t n, const rt::row& r) { return r.k <= 3 && (n != 1 || r.k == 1); }},
        {"t2.d > 0 AND (d < 1 OR t1.k = 2)",
         [](std::size_t n, const rt::row& r) {
             return (n != 2 || *r.d > 0) && (*r.d < 1 || (n == 1 && r.k == 2));
         }},
    };
    expect_kept_rows(written_tables(), cases);
}

TEST(SeveralTableRestrictions, AColumnRestrictedInTwoSeparatePlacesIsRefused) {
    const rt::tables written = written_tables();
    const char* const refused[] = {
        "(k > 0 AND t0.d > 0) OR (k < 2 AND t1.d < 0)",
        "(t0.k > 1 AND d > 0) OR (t0.k < 1 AND t1.d > 0)",
        "(y = 'AA' AND t0.k > 1) OR (y = 'BB' AND t1.k < 1)",
    };
    const char* const selections[] = {"count(t0.k), count(t1.k)", "t0.k", "k"};
    written_ring ring(1, written);
    for (const char* where : refused)
        for (const char* selection : selections) {
            const std::string text =
                fmt::format("SELECT {} FROM t0, t1, t2{} WHERE {}", selection, range, where);
            SCOPED_TRACE(text);
            const results::outcome got = results::run(ring.h, text);
            EXPECT_EQ(got.status, MVL_E_NOT_IMPLEMENTED) << got.rows.size() << " rows";
            EXPECT_EQ(got.message, "Cannot cut the WHERE condition into per-column restrictions.");
        }
}

}  // namespace
}  // namespace mvl::road_testing::several_table_restrictions_cluster_test
