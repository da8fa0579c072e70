// SELECTs over three FROM tables on one and on three stand-in nodes, compared with what the test
// computes from the rows it wrote: the three tables share some keys and hours, one key and one
// hour belong to one table alone. An unqualified aggregation folds the rows of all three; one
// written with its table folds that table's rows, #0 or NULL where it has none. Each statement
// runs on four roads: as written (the nodes group), with a WHERE that keeps every row, with
// computed operands and with a RESTRICT TO that keeps every row (the client folds the rows).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/runner/table_groups_testing.h"

namespace three_table_groups_cluster_test {
namespace {

using mvl::testing::table_groups::day0;
using mvl::testing::table_groups::hour_ns;
using mvl::testing::table_groups::rows_of;
using mvl::testing::table_groups::time_text;
using mvl::testing::table_groups::written_row;

// a over hours 0 to 2, b over hours 1 to 3 (table_groups_testing.h); c over hours 2 and 3, keys 0
// to 4 (4 is c's alone), values moved by -1. Hour 0 holds rows of a alone. No two rows share a time.
std::vector<written_row> rows_of_test() {
    std::vector<written_row> out = mvl::testing::table_groups::rows_of_a_and_b();
    const std::vector<written_row> c = mvl::testing::table_groups::rows_of_c(5, -1);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

using group = std::vector<const written_row*>;

using cell_of = mvl::testing::table_groups::cell_of<written_row>;

// count and sum of the rows of `table` (of every table when null).
const auto count = mvl::testing::table_groups::count_of<written_row>;
cell_of sum(const char* table) {
    return [=](const group& g) {
        const group own = rows_of(g, table);
        double total = 0;
        for (const written_row* r : own) total += r->v;
        return own.empty() ? std::string("NULL") : fmt::format("d:{}", total);
    };
}
// max of the rows of `first` less max of those of `second`, NULL where either has none.
cell_of max_less_max(const char* first, const char* second) {
    return [=](const group& g) {
        const group x = rows_of(g, first), y = rows_of(g, second);
        if (x.empty() || y.empty()) return std::string("NULL");
        const auto by_v = [](const written_row* l, const written_row* r) { return l->v < r->v; };
        return fmt::format("d:{}", (*std::max_element(x.begin(), x.end(), by_v))->v -
                                       (*std::max_element(y.begin(), y.end(), by_v))->v);
    };
}

// The parameter is the number of stand-in nodes.
class ThreeTableGroups : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override { mvl::testing::table_groups::write_tables(ring, rows, false); }

    // The statement on every road (table_groups_testing.h), over `from` or else all three tables'
    // range; rows compared in any order unless `ordered`.
    void expect_every_road(const std::string& select, const std::string& tail,
                           std::vector<std::string> expected, bool ordered, const std::string& from = {}) {
        mvl::testing::table_groups::expect_every_road(ring, select, from.empty() ? range : from, tail,
                                                      std::move(expected), ordered);
    }

    // The groups of the rows by what `key_of` gives, each row its key's text then its cells.
    template <class Key>
    std::vector<std::string> rows_by(const std::function<Key(const written_row&)>& key_of,
                                     const std::function<std::string(const Key&)>& key_text,
                                     const std::vector<cell_of>& cells) const {
        std::map<Key, group> groups;
        for (const written_row& r : rows) groups[key_of(r)].push_back(&r);
        std::vector<std::string> out;
        for (const auto& [key, g] : groups) {
            std::string row = key_text(key);
            for (const cell_of& cell : cells) row.append(row.empty() ? "" : " | ").append(cell(g));
            out.push_back(row);
        }
        return out;
    }

    const std::vector<written_row> rows = rows_of_test();
    const std::string range =
        fmt::format(" FROM a, b, c IN RANGE({}, {})", time_text(day0), time_text(day0 + 4 * hour_ns));
    mvl::entries::testing::entry_ring ring{GetParam()};
};

struct statement_case {
    const char* items;  // the operand as {v}
    std::vector<cell_of> cells;
};

// Unqualified items beside items written with each of the tables and pairs of them: the cases
// are run grouped by k, by k and an hour, and by an hour alone.
const std::vector<statement_case>& grouped_cases() {
    static const std::vector<statement_case> all = {
        {"count({v}), sum({v})", {count(nullptr), sum(nullptr)}},
        {"sum(c.{v}), sum({v}), count(b.{v})", {sum("c"), sum(nullptr), count("b")}},
        {"count(a.{v}), sum(b.{v}), count(c.{v})", {count("a"), sum("b"), count("c")}},
        {"max(c.{v}) - max(a.{v}), sum(a.{v})", {max_less_max("c", "a"), sum("a")}},
    };
    return all;
}

TEST_P(ThreeTableGroups, TheFixtureHasKeysAndHoursOfOneTableAndOfAll) {
    std::map<std::int64_t, std::set<std::string>> by_key, by_hour;
    for (const written_row& r : rows) {
        by_key[r.k].insert(r.table);
        by_hour[(r.t - day0) / hour_ns].insert(r.table);
    }
    EXPECT_EQ(by_key.at(4), std::set<std::string>{"c"});
    EXPECT_EQ(by_key.at(2).size(), 3u);
    EXPECT_EQ(by_hour.at(0), std::set<std::string>{"a"});
    EXPECT_EQ(by_hour.at(2).size(), 3u);
}

TEST_P(ThreeTableGroups, GroupedByAColumnEachItemFoldsItsTablesRows) {
    for (const statement_case& c : grouped_cases()) {
        const auto keyed =
            rows_by<std::int64_t>([](const written_row& r) { return r.k; },
                                  [](const std::int64_t& k) { return std::to_string(k); }, c.cells);
        expect_every_road(std::string("SELECT k, ") + c.items, " GROUP BY k", keyed, false);
        const auto keyed_hours = rows_by<std::pair<std::int64_t, std::int64_t>>(
            [](const written_row& r) { return std::pair((r.t - day0) / hour_ns, r.k); },
            [](const std::pair<std::int64_t, std::int64_t>& g) { return std::to_string(g.second); }, c.cells);
        expect_every_road(std::string("SELECT k, ") + c.items, " GROUP BY k, 1h", keyed_hours, false);
    }
}

TEST_P(ThreeTableGroups, GroupedByAnHourEachItemFoldsItsTablesRows) {
    for (const statement_case& c : grouped_cases()) {
        const auto hours = rows_by<std::int64_t>([](const written_row& r) { return (r.t - day0) / hour_ns; },
                                                 [](const std::int64_t&) { return std::string(); }, c.cells);
        ASSERT_EQ(hours.size(), 4u);
        expect_every_road(std::string("SELECT ") + c.items, " GROUP BY 1h", hours, true);
    }
}

// Without GROUP BY the unqualified aggregations are one row over the rows of all three tables.
TEST_P(ThreeTableGroups, WithoutGroupByAnUnqualifiedAggregationFoldsEveryTablesRows) {
    const auto whole = rows_by<int>([](const written_row&) { return 0; },
                                    [](const int&) { return std::string(); }, {count(nullptr), sum(nullptr)});
    expect_every_road("SELECT count({v}), sum({v})", "", whole, false);
}

// Without GROUP BY each table's aggregations written with it are a row of their own, the others'
// cells NULL.
TEST_P(ThreeTableGroups, WithoutGroupByEachTablesOwnAggregationsAreARowOfTheirOwn) {
    const char* const tables[] = {"a", "b", "c"};
    std::vector<std::string> own_rows;
    for (const char* table : tables) {
        const auto whole = rows_by<int>([](const written_row&) { return 0; },
                                        [](const int&) { return std::string(); }, {count(table), sum(table)});
        std::string row;
        for (const char* other : tables)
            row.append(row.empty() ? "" : " | ").append(other == table ? whole.at(0) : "NULL | NULL");
        own_rows.push_back(row);
    }
    expect_every_road("SELECT count(a.{v}), sum(a.{v}), count(b.{v}), sum(b.{v}), count(c.{v}), sum(c.{v})",
                      "", own_rows, false);
}

// Over two ranges each range is grouped apart: a key both ranges hold is a row in each, and the
// hours are cut from each range's own begin. The first range holds rows of a alone.
TEST_P(ThreeTableGroups, OverTwoRangesEachRangeIsGroupedApart) {
    const std::string from =
        fmt::format(" FROM c, a, b IN [RANGE({}, {}), RANGE({}, {})]", time_text(day0),
                    time_text(day0 + hour_ns), time_text(day0 + 2 * hour_ns), time_text(day0 + 4 * hour_ns));
    // The range a row is in, or -1 for the hour between them.
    const auto range_of = [](const written_row& r) -> std::int64_t {
        return r.t < day0 + hour_ns ? 0 : r.t >= day0 + 2 * hour_ns ? 1 : -1;
    };
    for (const statement_case& c : grouped_cases()) {
        auto keyed = rows_by<std::pair<std::int64_t, std::int64_t>>(
            [&](const written_row& r) { return std::pair(range_of(r), r.k); },
            [](const std::pair<std::int64_t, std::int64_t>& g) {
                return g.first < 0 ? std::string() : std::to_string(g.second);
            },
            c.cells);
        // The groups of the hour between the ranges have no key text.
        std::erase_if(keyed, [](const std::string& row) { return row.empty() || !std::isdigit(row[0]); });
        expect_every_road(std::string("SELECT k, ") + c.items, " GROUP BY k", keyed, false, from);
        auto hours =
            rows_by<std::int64_t>([](const written_row& r) { return (r.t - day0) / hour_ns; },
                                  [](const std::int64_t& hour) { return std::to_string(hour); }, c.cells);
        ASSERT_EQ(hours.size(), 4u);
        hours.erase(hours.begin() + 1);  // the hour between the ranges
        for (std::string& row : hours) row.erase(0, row.find(" | ") + 3);
        expect_every_road(std::string("SELECT ") + c.items, " GROUP BY 1h", hours, true, from);
    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, ThreeTableGroups, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace three_table_groups_cluster_test
