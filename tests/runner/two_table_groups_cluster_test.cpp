// GROUP BY SELECTs over two FROM tables on one and on three stand-in nodes, compared with what the
// test computes from the rows it wrote: the tables share some keys and some (hour, key) groups,
// and a group both tables hold is one row. Keys read as written (an integer and a SYMBOL key),
// first and last of a SYMBOL column as texts. An item written with its table (sum(a.v)) is a
// column of that table's rows, over two tables and over three. Each statement runs on four roads:
// as written (the nodes group), with a WHERE that keeps every row, with computed operands and with
// a RESTRICT TO that keeps every row (the client groups the fetched rows).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/runner/table_groups_testing.h"

namespace two_table_groups_cluster_test {
namespace {

using mvl::testing::table_groups::day0;
using mvl::testing::table_groups::hour_ns;
using mvl::testing::table_groups::ns_per_s;
using mvl::testing::table_groups::operand;
using mvl::testing::table_groups::road;
using mvl::testing::table_groups::roads;
using mvl::testing::table_groups::rows_of;
using mvl::testing::table_groups::time_text;
using mvl::testing::table_groups::with_operands;
using mvl::testing::table_groups::written_row;

struct folded {
    std::uint64_t count = 0;
    double sum = 0;
    std::vector<double> values;
    std::set<std::string> tables;
    std::optional<std::pair<std::int64_t, std::string>> first, last;

    void add(const written_row& r) {
        ++count;
        sum += r.v;
        values.push_back(r.v);
        tables.insert(r.table);
        if (!first || r.t < first->first) first = {r.t, r.y};
        if (!last || r.t > last->first) last = {r.t, r.y};
    }
};

std::string counted(const folded& f) {
    return fmt::format("#{} | d:{}", f.count, f.sum);
}

// Two small tables t0 and t1 (t1 only past 3.2 s, and its last row far past the others).
struct kept_row {
    std::string table;
    std::int64_t t = 0;
    std::int64_t k = 0;
    double d = 0;
    std::int64_t i = 0;
    std::string s;
    std::int64_t ts = 0;
};

std::int64_t at(double seconds) {
    return day0 + static_cast<std::int64_t>(seconds * 1e9);
}

using group = std::vector<const kept_row*>;
using cell_of = mvl::testing::table_groups::cell_of<kept_row>;

const auto count_rows = mvl::testing::table_groups::count_of<kept_row>;

// sum(i) over the group's rows of `table` (every row when null): NULL where it has none.
cell_of sum_i(const char* table) {
    return [=](const group& g) {
        const group o = rows_of(g, table);
        std::int64_t sum = 0;
        for (const kept_row* r : o) sum += r->i;
        return o.empty() ? std::string("NULL") : std::to_string(sum);
    };
}

// min(i * 2) over every row of the group: NULL where it has none.
std::string min_twice_i(const group& g) {
    if (g.empty()) return std::string("NULL");
    return std::to_string(
        2 * (*std::min_element(g.begin(), g.end(), [](auto* x, auto* y) { return x->i < y->i; }))->i);
}

std::vector<kept_row> few_rows() {
    return {{"t0", at(3), 3, 5.75, -8, "s1", at(4)},
            {"t0", at(4), 3, 11.5, -3, "s2", at(5)},
            {"t1", at(3.5), 3, -11.25, 23, "s3", at(6)},
            {"t1", at(40), 0, 2.5, 7, "s4", at(41)}};
}

// The parameter is the number of stand-in nodes.
class TwoTableGroups : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        std::vector<written_row> all = rows;
        all.insert(all.end(), third.begin(), third.end());
        mvl::testing::table_groups::write_tables(ring, all, true);
    }

    // Groups keyed by what the grouping function gives for a row.
    template <class Key, class Of>
    std::map<Key, folded> grouped(Of key_of) const {
        std::map<Key, folded> out;
        for (const written_row& r : rows) out[key_of(r)].add(r);
        return out;
    }

    // The statement on every road (table_groups_testing.h), over `from` or else both tables'
    // range; rows compared in any order unless `ordered`.
    void expect_every_road(const std::string& select, const std::string& group_by,
                           std::vector<std::string> expected, bool ordered = false,
                           const std::string& from = {}) {
        mvl::testing::table_groups::expect_every_road(ring, select, from.empty() ? range : from, group_by,
                                                      std::move(expected), ordered);
    }

    // Without GROUP BY over several ranges each range gives the rows that range gives alone: the
    // rows over all `ranges` (nanoseconds) are those over each one, in any order, on every road;
    // a range that alone gives no row (its aggregations all NULL) still has its row over several,
    // every cell NULL, as over one table. With `groups` (the items filed together, by their
    // places: those written with one table, the others) every group keeps the row of each range:
    // one that alone gives no cell of the group has a row of NULLs of its own there. `items` names
    // the operands {v}, {i} and {d}; `skipped` leaves out the road of that operand.
    void expect_each_range_as_alone(const std::string& items, const std::string& tables,
                                    const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
                                    const char* skipped = nullptr,
                                    const std::vector<std::vector<std::size_t>>& groups = {}) {
        const auto range_text = [](const std::pair<std::int64_t, std::int64_t>& r) {
            return fmt::format("RANGE({}, {})", time_text(r.first), time_text(r.second));
        };
        for (const road& r : roads) {
            if (skipped != nullptr && operand(r, "v") == skipped) continue;
            const std::string select = "SELECT " + with_operands(r, items);
            const auto run = [&](const std::string& in) {
                const std::string text = select + " FROM " + tables + " IN " + in + r.where;
                SCOPED_TRACE(text);
                mvl::query::testing::ran got = mvl::query::testing::query(ring, text);
                EXPECT_EQ(got.status, MVL_SUCCESS) << got.message;
                return got.rows;
            };
            // The items are the commas outside parentheses, and one.
            std::string nulls = "NULL";
            int depth = 0;
            for (const char c : items) {
                depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                if (c == ',' && depth == 0) nulls += " | NULL";
            }
            std::vector<std::string> alone;
            std::string all = "[";
            for (const auto& range : ranges) {
                std::vector<std::string> rows = run(range_text(range));
                if (groups.empty() && rows.empty()) rows.push_back(nulls);
                for (const std::vector<std::size_t>& group : groups) {
                    const auto holds_a_cell = [&group](const std::string& row) {
                        std::vector<std::string> cells;
                        for (std::size_t from = 0;;) {
                            const std::size_t bar = row.find(" | ", from);
                            cells.push_back(row.substr(from, bar - from));
                            if (bar == std::string::npos) break;
                            from = bar + 3;
                        }
                        for (const std::size_t n : group)
                            if (n < cells.size() && cells[n] != "NULL") return true;
                        return false;
                    };
                    if (std::none_of(rows.begin(), rows.end(), holds_a_cell)) rows.push_back(nulls);
                }
                for (std::string& row : rows) alone.push_back(std::move(row));
                all.append(all.size() == 1 ? "" : ", ").append(range_text(range));
            }
            all.append("]");
            std::vector<std::string> together = run(all);
            std::sort(alone.begin(), alone.end());
            std::sort(together.begin(), together.end());
            EXPECT_EQ(together, alone) << select << " FROM " << tables << " IN " << all << r.where;
        }
    }

    void write_few_rows(const std::vector<kept_row>& written) {
        for (const char* table : {"t0", "t1"}) {
            const auto created = mvl::query::testing::query(
                ring,
                fmt::format("CREATE TABLE {} (k INT64, d DOUBLE, i INT64, s STRING, ts TIMESTAMP)", table));
            ASSERT_EQ(created.status, MVL_SUCCESS) << created.message;
            for (const kept_row& r : written) {
                if (r.table != table) continue;
                const auto inserted = mvl::query::testing::query(
                    ring, fmt::format(
                              "INSERT INTO {} ($timestamp, k, d, i, s, ts) VALUES ({}, {}, {}, {}, '{}', {})",
                              table, time_text(r.t), r.k, r.d, r.i, r.s, time_text(r.ts)));
                ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
            }
        }
    }

    // a and b (table_groups_testing.h) share some keys and (hour, key) groups; c, read only where
    // a statement names it, holds keys 0 to 3 over hours 2 and 3.
    std::vector<written_row> rows = mvl::testing::table_groups::rows_of_a_and_b();
    std::vector<written_row> third = mvl::testing::table_groups::rows_of_c(4, 0);
    const std::string range =
        fmt::format(" FROM a, b IN RANGE({}, {})", time_text(day0), time_text(day0 + 4 * hour_ns));
    const std::string one_table_range =
        fmt::format(" FROM a IN RANGE({}, {})", time_text(day0), time_text(day0 + 4 * hour_ns));
    mvl::entries::testing::entry_ring ring{GetParam()};
};

// Whether some group holds rows of both tables and some of one only.
template <class Groups>
bool shared_and_single(const Groups& groups) {
    const auto tables_are = [&](std::size_t n) {
        return std::any_of(groups.begin(), groups.end(),
                           [n](const auto& g) { return g.second.tables.size() == n; });
    };
    return tables_are(1) && tables_are(2);
}

TEST_P(TwoTableGroups, TheFixtureSharesKeysAndGroupsBetweenTheTables) {
    // Without groups both tables hold and others one alone holds, the cases below show nothing.
    EXPECT_TRUE(shared_and_single(grouped<std::int64_t>([](const written_row& r) { return r.k; })));
    EXPECT_TRUE(shared_and_single(grouped<std::pair<std::int64_t, std::int64_t>>(
        [](const written_row& r) { return std::pair((r.t - day0) / hour_ns, r.k); })));
    EXPECT_TRUE(shared_and_single(grouped<std::string>([](const written_row& r) { return r.y; })));
    EXPECT_TRUE(shared_and_single(
        grouped<std::int64_t>([](const written_row& r) { return (r.t - day0) / hour_ns; })));
}

TEST_P(TwoTableGroups, GroupByAnIntegerColumnGivesOneRowPerKeyWithItsValue) {
    std::vector<std::string> expected;
    for (const auto& [k, f] : grouped<std::int64_t>([](const written_row& r) { return r.k; }))
        expected.push_back(fmt::format("{} | {}", k, counted(f)));
    expect_every_road("SELECT k, count({v}), sum({v})", " GROUP BY k", expected);
}

TEST_P(TwoTableGroups, GroupByAnIntegerColumnAndAnHourGivesOneRowPerHourAndKey) {
    std::vector<std::string> expected;
    for (const auto& [at, f] : grouped<std::pair<std::int64_t, std::int64_t>>(
             [](const written_row& r) { return std::pair((r.t - day0) / hour_ns, r.k); }))
        expected.push_back(fmt::format("{} | {}", at.second, counted(f)));
    expect_every_road("SELECT k, count({v}), sum({v})", " GROUP BY k, 1h", expected);
}

TEST_P(TwoTableGroups, GroupByASymbolColumnGivesOneRowPerText) {
    std::vector<std::string> expected;
    for (const auto& [y, f] : grouped<std::string>([](const written_row& r) { return r.y; }))
        expected.push_back(fmt::format("'{}' | {}", y, counted(f)));
    expect_every_road("SELECT y, count({v}), sum({v})", " GROUP BY y", expected);
    expected.clear();
    for (const auto& [at, f] : grouped<std::pair<std::int64_t, std::string>>(
             [](const written_row& r) { return std::pair((r.t - day0) / hour_ns, r.y); }))
        expected.push_back(fmt::format("'{}' | {}", at.second, counted(f)));
    expect_every_road("SELECT y, count({v}), sum({v})", " GROUP BY y, 1h", expected);
}

TEST_P(TwoTableGroups, ASymbolKeyOfOneTableIsAText) {
    std::map<std::string, folded> by_y;
    for (const written_row& r : rows)
        if (r.table == "a") by_y[r.y].add(r);
    std::vector<std::string> expected;
    for (const auto& [y, f] : by_y) expected.push_back(fmt::format("'{}' | {}", y, counted(f)));
    expect_every_road("SELECT y, count({v}), sum({v})", " GROUP BY y", expected, false, one_table_range);
}

TEST_P(TwoTableGroups, FirstAndLastOfASymbolColumnAreTextsOverBothTables) {
    std::vector<std::string> expected;
    for (const auto& [hour, f] :
         grouped<std::int64_t>([](const written_row& r) { return (r.t - day0) / hour_ns; }))
        expected.push_back(fmt::format("'{}' | '{}' | {}", f.first->second, f.last->second, counted(f)));
    ASSERT_EQ(expected.size(), 4u);
    expect_every_road("SELECT first(y), last(y), count({v}), sum({v})", " GROUP BY 1h", expected, true);

    // Written with their table and grouped by a column: each table's texts, NULL for a key the
    // table lacks.
    std::vector<std::string> by_key;
    const auto text = [](const std::optional<std::pair<std::int64_t, std::string>>& point) {
        return point ? fmt::format("'{}'", point->second) : std::string("NULL");
    };
    for (const auto& [k, f] : grouped<std::int64_t>([](const written_row& r) { return r.k; })) {
        folded of_a, of_b;
        for (const written_row& r : rows)
            if (r.k == k) (r.table == "a" ? of_a : of_b).add(r);
        by_key.push_back(fmt::format("{} | {} | {} | #{}", k, text(of_a.last), text(of_b.first), f.count));
    }
    expect_every_road("SELECT k, last(a.y), first(b.y), count({v})", " GROUP BY k", by_key);

    // Without GROUP BY each result stands at the time of the row it took.
    const folded all = grouped<int>([](const written_row&) { return 0; }).at(0);
    expect_every_road(
        "SELECT first(y), last(y)", "",
        {fmt::format("'{}' | NULL", all.first->second), fmt::format("NULL | '{}'", all.last->second)}, true);
}

// Each item written with its table folds that table's rows alone, whatever the other tables
// hold: GROUP BY 1h gives one row per hour with every table's cells (counts #0 in an hour a table
// has no row of), GROUP BY k one row per key of any table (counts #0 for a key a table lacks);
// without GROUP BY each table's aggregations are a row of their own.
TEST_P(TwoTableGroups, AnItemWrittenWithItsTableIsAColumnOfThatTable) {
    std::vector<written_row> all = rows;
    all.insert(all.end(), third.begin(), third.end());
    const auto cells_of = [&](const std::string& table, const auto& kept) {
        folded f;
        for (const written_row& r : all)
            if (r.table == table && kept(r)) f.add(r);
        return f.count == 0 ? "#0 | NULL" : fmt::format("#{} | d:{}", f.count, f.sum);
    };
    const auto cells = [&](const std::string& table, std::optional<std::int64_t> hour) {
        return cells_of(table,
                        [&](const written_row& r) { return !hour || (r.t - day0) / hour_ns == *hour; });
    };
    const std::vector<std::string> from_lists[] = {{"a", "b"}, {"a", "b", "c"}, {"c", "a"}};
    for (const std::vector<std::string>& tables : from_lists) {
        std::string select = "SELECT ";
        std::string from = " FROM ";
        for (std::size_t i = 0; i < tables.size(); ++i) {
            select.append(i == 0 ? "" : ", ")
                .append(fmt::format("count({0}.{{v}}), sum({0}.{{v}})", tables[i]));
            from.append(i == 0 ? "" : ", ").append(tables[i]);
        }
        from.append(range.substr(range.find(" IN ")));
        std::vector<std::string> by_hour, whole;
        for (std::int64_t hour = 0; hour < 4; ++hour) {
            std::string row;
            for (const std::string& table : tables)
                row.append(row.empty() ? "" : " | ").append(cells(table, hour));
            by_hour.push_back(row);
        }
        for (std::size_t i = 0; i < tables.size(); ++i) {
            std::string row;
            for (std::size_t j = 0; j < tables.size(); ++j)
                row.append(j == 0 ? "" : " | ")
                    .append(i == j ? cells(tables[j], std::nullopt) : "NULL | NULL");
            whole.push_back(row);
        }
        expect_every_road(select, " GROUP BY 1h", by_hour, true, from);
        expect_every_road(select, "", whole, false, from);

        // GROUP BY k: a key of one table only gives the others' items what no row gives.
        std::set<std::int64_t> keys;
        for (const written_row& r : all)
            if (std::find(tables.begin(), tables.end(), r.table) != tables.end()) keys.insert(r.k);
        std::vector<std::string> by_key;
        for (const std::int64_t k : keys) {
            std::string row = std::to_string(k);
            for (const std::string& table : tables)
                row.append(" | ").append(cells_of(table, [k](const written_row& r) { return r.k == k; }));
            by_key.push_back(row);
        }
        expect_every_road("SELECT k, " + select.substr(std::string("SELECT ").size()), " GROUP BY k", by_key,
                          false, from);
    }
}

// The same aggregation unqualified (both tables' rows) and written with one table (that table's
// rows) in one statement: each keeps its own rows, in whichever order they are selected.
TEST_P(TwoTableGroups, AnItemWrittenWithItsTableBesideTheSameItemUnqualifiedKeepsBoth) {
    const auto sum_of = [](const std::vector<const written_row*>& kept, const char* table) {
        folded f;
        for (const written_row* r : kept)
            if (table == nullptr || r->table == table) f.add(*r);
        return f.count == 0 ? std::string("NULL") : fmt::format("d:{}", f.sum);
    };
    const auto count_of = [](const std::vector<const written_row*>& kept, const char* table) {
        return fmt::format("#{}", std::count_if(kept.begin(), kept.end(),
                                                [&](const written_row* r) { return r->table == table; }));
    };
    std::map<std::int64_t, std::vector<const written_row*>> by_key;
    std::map<std::pair<std::int64_t, std::int64_t>, std::vector<const written_row*>> by_key_and_hour;
    for (const written_row& r : rows) {
        by_key[r.k].push_back(&r);
        by_key_and_hour[{(r.t - day0) / hour_ns, r.k}].push_back(&r);
    }
    std::vector<std::string> keyed, unqualified_last, keyed_hours;
    for (const auto& [k, kept] : by_key) {
        keyed.push_back(fmt::format("{} | {} | {} | {}", k, sum_of(kept, nullptr), sum_of(kept, "a"),
                                    count_of(kept, "b")));
        unqualified_last.push_back(fmt::format("{} | {} | {}", k, sum_of(kept, "b"), sum_of(kept, nullptr)));
    }
    for (const auto& [group, kept] : by_key_and_hour)
        keyed_hours.push_back(fmt::format("{} | {} | {} | {}", group.second, sum_of(kept, nullptr),
                                          sum_of(kept, "a"), count_of(kept, "b")));
    expect_every_road("SELECT k, sum({v}), sum(a.{v}), count(b.{v})", " GROUP BY k", keyed);
    expect_every_road("SELECT k, sum(b.{v}), sum({v})", " GROUP BY k", unqualified_last);
    expect_every_road("SELECT k, sum({v}), sum(a.{v}), count(b.{v})", " GROUP BY k, 1h", keyed_hours);
}

// One computed item over the same aggregation unqualified (both tables' rows) and written with
// one table (that table's rows), or over the same column's aggregations written with each table
// (sum(a.v) + sum(b.v)): all sit at one output position, and each still folds its own rows,
// beside the same aggregations at other positions too, grouped by columns and by columns and an
// hour, by an hour alone and without GROUP BY, on every road.
TEST_P(TwoTableGroups, AComputedItemOverAnAggregationAndTheSameWrittenWithItsTableKeepsBoth) {
    static const char* const row_picking[] = {"min(", "max(", "first(", "last("};
    struct folds {
        folded all, a, b;
    };
    using value = std::optional<double>;
    const auto sum = [](const folded& f) { return f.count == 0 ? value{} : value{f.sum}; };
    const auto min = [](const folded& f) {
        return f.count == 0 ? value{} : value{*std::min_element(f.values.begin(), f.values.end())};
    };
    const auto max = [](const folded& f) {
        return f.count == 0 ? value{} : value{*std::max_element(f.values.begin(), f.values.end())};
    };
    const auto minus = [](value x, value y) { return x && y ? value{*x - *y} : value{}; };
    const auto plus = [](value x, value y) { return x && y ? value{*x + *y} : value{}; };
    const auto d = [](value x) { return x ? fmt::format("d:{}", *x) : std::string("NULL"); };
    using cells = std::vector<std::string>;
    struct computed_case {
        const char* items;
        std::function<cells(const folds&)> of;
        // Without GROUP BY, the items of one table's aggregations alone that stand as a row of
        // their own (at that table's time), apart from the row of the others; none: one row.
        std::vector<std::size_t> own_rows = {};
    };
    const computed_case cases[] = {
        {"sum({v}) - sum(a.{v})", [&](const folds& f) { return cells{d(minus(sum(f.all), sum(f.a)))}; }},
        {"sum(a.{v}) - sum({v})", [&](const folds& f) { return cells{d(minus(sum(f.a), sum(f.all)))}; }},
        {"sum({v}) / count(a.{v})",
         [&](const folds& f) {
             return cells{d(f.a.count == 0 || f.all.count == 0
                                ? value{}
                                : value{f.all.sum / static_cast<double>(f.a.count)})};
         }},
        {"max({v}) - max(b.{v})", [&](const folds& f) { return cells{d(minus(max(f.all), max(f.b)))}; }},
        {"sum(a.{v}), sum({v}) - sum(a.{v}), sum({v})",
         [&](const folds& f) {
             return cells{d(sum(f.a)), d(minus(sum(f.all), sum(f.a))), d(sum(f.all))};
         }},
        {"min({v}) - min(b.{v}), sum(b.{v})",
         [&](const folds& f) {
             return cells{d(minus(min(f.all), min(f.b))), d(sum(f.b))};
         }},
        // One item over two tables' aggregations: a table without rows in a group gives NULL (a
        // count 0).
        {"sum(a.{v}) + sum(b.{v})", [&](const folds& f) { return cells{d(plus(sum(f.a), sum(f.b)))}; }},
        {"max(a.{v}) - min(b.{v})", [&](const folds& f) { return cells{d(minus(max(f.a), min(f.b)))}; }},
        {"count(a.{v}) + count(b.{v})",
         [&](const folds& f) { return cells{fmt::format("#{}", f.a.count + f.b.count)}; }},
        // Beside the same aggregation unqualified, or one of both tables, at another position.
        {"sum(a.{v}), sum({v})",
         [&](const folds& f) {
             return cells{d(sum(f.a)), d(sum(f.all))};
         },
         {0}},
        {"sum(a.{v}) + sum(b.{v}), sum(a.{v})",
         [&](const folds& f) {
             return cells{d(plus(sum(f.a), sum(f.b))), d(sum(f.a))};
         },
         {1}},
        {"sum(a.{v}) + sum(b.{v}), sum({v})",
         [&](const folds& f) {
             return cells{d(plus(sum(f.a), sum(f.b))), d(sum(f.all))};
         }},
        {"sum({v}), max(a.{v}) - min(b.{v})",
         [&](const folds& f) {
             return cells{d(sum(f.all)), d(minus(max(f.a), min(f.b)))};
         }},
        // Beside one table's aggregation of the column at another position, which reads that
        // table's rows alone; without GROUP BY that is a row of its own (below).
        {"count(a.{v}) + count(b.{v}), sum(a.{v})",
         [&](const folds& f) {
             return cells{fmt::format("#{}", f.a.count + f.b.count), d(sum(f.a))};
         },
         {1}},
        // The same aggregation of the other table's column at another position.
        {"first(a.{v}) - last(b.{v}), last(a.{v})",
         [&](const folds& f) {
             const value first_a = f.a.count == 0 ? value{} : value{f.a.values.front()};
             const value last_b = f.b.count == 0 ? value{} : value{f.b.values.back()};
             return cells{d(minus(first_a, last_b)), d(f.a.count == 0 ? value{} : value{f.a.values.back()})};
         },
         {1}},
        {"count(a.{v}) + count(b.{v}), sum({v})",
         [&](const folds& f) {
             return cells{fmt::format("#{}", f.a.count + f.b.count), d(sum(f.all))};
         }},
    };
    const auto joined = [](const cells& values) {
        std::string out;
        for (const std::string& x : values) out.append(out.empty() ? "" : " | ").append(x);
        return out;
    };
    const auto fold = [&](const auto& key_of) {
        std::map<decltype(key_of(rows.front())), folds> out;
        for (const written_row& r : rows) {
            folds& f = out[key_of(r)];
            f.all.add(r);
            (r.table == "a" ? f.a : f.b).add(r);
        }
        return out;
    };
    // Each item standing apart gives a row of its own cell, the others a row of theirs.
    const auto ungrouped_rows = [&](const cells& values, const std::vector<std::size_t>& apart) {
        cells shared = values;
        std::vector<std::string> out;
        for (const std::size_t i : apart) {
            cells own(values.size(), "NULL");
            own[i] = values[i];
            shared[i] = "NULL";
            out.push_back(joined(own));
        }
        out.push_back(joined(shared));
        return out;
    };
    const auto hour_of = [](const written_row& r) { return (r.t - day0) / hour_ns; };
    const auto picks_a_row = [](const std::string& items) {
        return std::any_of(std::begin(row_picking), std::end(row_picking),
                           [&](const char* name) { return items.find(name) != std::string::npos; });
    };
    // Range bounds in hours from the day: one range of every row, two that split them.
    const std::vector<std::vector<std::int64_t>> range_bounds = {{0, 4}, {0, 2, 4}};
    for (const computed_case& c : cases) {
        SCOPED_TRACE(c.items);
        std::vector<std::string> keyed, keyed_hours;
        for (const auto& [k, f] : fold([](const written_row& r) { return r.k; }))
            keyed.push_back(fmt::format("{} | {}", k, joined(c.of(f))));
        for (const auto& [group, f] : fold([&](const written_row& r) { return std::pair(hour_of(r), r.k); }))
            keyed_hours.push_back(fmt::format("{} | {}", group.second, joined(c.of(f))));
        const std::string items = c.items;
        expect_every_road("SELECT k, " + items, " GROUP BY k", keyed);
        expect_every_road("SELECT k, " + items, " GROUP BY k, 1h", keyed_hours);

        // Grouped by an hour alone, one row per hour (hour 0 holds rows of a only, hour 3 of b
        // only); without GROUP BY the folds of each range's rows, one row per range unless some
        // items stand apart, over one range and over two (each holding rows of both tables).
        std::vector<std::string> hours;
        for (const auto& [hour, f] : fold(hour_of)) hours.push_back(joined(c.of(f)));
        ASSERT_EQ(hours.size(), 4u);
        expect_every_road("SELECT " + items, " GROUP BY 1h", hours, true);
        for (const std::vector<std::int64_t>& bounds : range_bounds) {
            // Over several ranges an aggregation that picks a row (min, max, first, last) stands
            // at that row's time, not in its range's row; the cases here fold rows alone.
            const bool several = bounds.size() > 2;
            if (several && picks_a_row(items)) continue;
            std::vector<std::string> ungrouped;
            std::string from = " FROM a, b IN ";
            from.append(bounds.size() > 2 ? "[" : "");
            for (std::size_t n = 0; n + 1 < bounds.size(); ++n) {
                from.append(n == 0 ? "" : ", ")
                    .append(fmt::format("RANGE({}, {})", time_text(day0 + bounds[n] * hour_ns),
                                        time_text(day0 + bounds[n + 1] * hour_ns)));
                const std::map<int, folds> in_range = fold([&](const written_row& r) {
                    return hour_of(r) >= bounds[n] && hour_of(r) < bounds[n + 1] ? 1 : 0;
                });
                ASSERT_EQ(in_range.count(1), 1u);
                const folds& f = in_range.at(1);
                ASSERT_TRUE(f.a.count > 0 && f.b.count > 0);
                for (std::string& row : ungrouped_rows(c.of(f), c.own_rows)) ungrouped.push_back(row);
            }
            from.append(bounds.size() > 2 ? "]" : "");
            expect_every_road("SELECT " + items, "", ungrouped, false, from);
        }
        // An aggregation picking a row stands at that row's time over several ranges.
        if (!picks_a_row(items))
            expect_each_range_as_alone(
                items, "a, b", {{day0, day0 + 2 * hour_ns}, {day0 + 2 * hour_ns, day0 + 4 * hour_ns}});
    }
}

// One item over an aggregation of one table's column and one of the other table's operand ({v},
// computed on one road): each folds its own table's rows, one row per group (no second row of
// NULL per hour), by an hour alone (hour 0 holds rows of a only, hour 3 of b only), by a column
// and without GROUP BY, on every road.
TEST_P(TwoTableGroups, AnItemOverAPlainColumnOfOneTableAndAnOperandOfTheOtherFoldsEach) {
    struct folds {
        folded a, b;
        std::int64_t b_k = 0;  // the sum of b's keys
        std::optional<std::int64_t> max_b_k;
    };
    using value = std::optional<double>;
    const auto d = [](value x) { return x ? fmt::format("d:{}", *x) : std::string("NULL"); };
    struct plain_case {
        const char* items;
        std::function<std::string(const folds&)> of;
    };
    const plain_case cases[] = {
        {"count(a.k) + count(b.{v})",
         [](const folds& f) { return fmt::format("#{}", f.a.count + f.b.count); }},
        {"count(a.{v}) + count(b.k)",
         [](const folds& f) { return fmt::format("#{}", f.a.count + f.b.count); }},
        // An unqualified aggregation (both tables' rows) over a plain column of one table.
        {"count({v}) + count(a.k)",
         [](const folds& f) { return fmt::format("#{}", 2 * f.a.count + f.b.count); }},
        {"sum(a.{v}) - sum(b.k)",
         [&](const folds& f) {
             return d(f.a.count == 0 || f.b.count == 0 ? value{}
                                                       : value{f.a.sum - static_cast<double>(f.b_k)});
         }},
        {"max(b.k) + sum(a.{v})",
         [&](const folds& f) {
             return d(f.a.count == 0 || !f.max_b_k ? value{}
                                                   : value{static_cast<double>(*f.max_b_k) + f.a.sum});
         }},
    };
    const auto fold = [&](const auto& key_of) {
        std::map<decltype(key_of(rows.front())), folds> out;
        for (const written_row& r : rows) {
            folds& f = out[key_of(r)];
            if (r.table == "a") {
                f.a.add(r);
            } else {
                f.b.add(r);
                f.b_k += r.k;
                f.max_b_k = std::max(f.max_b_k.value_or(r.k), r.k);
            }
        }
        return out;
    };
    const auto hour_of = [](const written_row& r) { return (r.t - day0) / hour_ns; };
    for (const plain_case& c : cases) {
        SCOPED_TRACE(c.items);
        std::vector<std::string> hours, keyed;
        for (const auto& [hour, f] : fold(hour_of)) hours.push_back(c.of(f));
        for (const auto& [k, f] : fold([](const written_row& r) { return r.k; }))
            keyed.push_back(fmt::format("{} | {}", k, c.of(f)));
        ASSERT_EQ(hours.size(), 4u);
        const std::string items = c.items;
        expect_every_road("SELECT " + items, " GROUP BY 1h", hours, true);
        expect_every_road("SELECT k, " + items, " GROUP BY k", keyed);
        expect_every_road("SELECT " + items, "", {c.of(fold([](const written_row&) { return 0; }).at(0))});
    }
}

// Grouped by a column over two tables, an item written with its table folds that table's rows
// alone: an aggregation of the GROUP BY column itself leaves the key cells as they are, a count of
// a table the range and WHERE leave without rows is #0 (other aggregations NULL), beside the same
// aggregation unqualified too.
TEST_P(TwoTableGroups, AnItemWrittenWithATableWithoutRowsInTheGroupKeepsTheKeysAndItsOwnValue) {
    const std::vector<kept_row> written = few_rows();
    write_few_rows(written);
    if (HasFatalFailure()) return;
    const auto min_k = [&](const char* table) {
        return [=](const group& g) {
            const group own = rows_of(g, table);
            if (own.empty()) return std::string("NULL");
            return std::to_string(
                (*std::min_element(own.begin(), own.end(), [](auto* x, auto* y) { return x->k < y->k; }))->k);
        };
    };
    const auto min_ts = [&](const char* table) {
        return [=](const group& g) {
            const group own = rows_of(g, table);
            if (own.empty()) return std::string("NULL");
            return time_text((*std::min_element(own.begin(), own.end(), [](auto* x, auto* y) {
                                 return x->ts < y->ts;
                             }))->ts);
        };
    };
    const auto distinct_s = [&](const char* table) {
        return [=](const group& g) {
            std::set<std::string> texts;
            for (const kept_row* r : rows_of(g, table)) texts.insert(r->s);
            return texts.empty() ? std::string("NULL") : fmt::format("#{}", texts.size());
        };
    };
    const auto i_is_minus_8 = [](const kept_row& r) { return r.i == -8; };
    struct statement_case {
        const char* items;
        const char* key;   // k or ts
        double range_end;  // seconds; the range begins at 1 s
        const char* where;
        std::function<bool(const kept_row&)> kept;
        std::vector<cell_of> cells;
    };
    const auto every = [](const kept_row&) { return true; };
    const statement_case cases[] = {
        {"k, min(t1.k)", "k", 5, "", every, {min_k("t1")}},
        {"k, min(t0.k), min(k)", "k", 5, "", every, {min_k("t0"), min_k(nullptr)}},
        {"ts, min(t0.ts)", "ts", 5, "", every, {min_ts("t0")}},
        // t1 has no row before 3.2 s.
        {"k, count(t1.ts)", "k", 3.2, "", every, {count_rows("t1")}},
        {"k, count(t0.ts), count(t1.ts), count(ts)",
         "k",
         3.2,
         "",
         every,
         {count_rows("t0"), count_rows("t1"), count_rows(nullptr)}},
        // The WHERE keeps no row of t1.
        {"ts, distinct_count(s), distinct_count(t1.s)",
         "ts",
         5,
         "i = -8",
         i_is_minus_8,
         {distinct_s(nullptr), distinct_s("t1")}},
        {"ts, distinct_count(t0.s), distinct_count(s), count(t1.s)",
         "ts",
         5,
         "i = -8",
         i_is_minus_8,
         {distinct_s("t0"), distinct_s(nullptr), count_rows("t1")}},
    };
    for (const statement_case& c : cases) {
        std::map<std::string, group> groups;
        for (const kept_row& r : written)
            if (r.t >= at(1) && r.t < at(c.range_end) && c.kept(r))
                groups[c.key == std::string("k") ? std::to_string(r.k) : time_text(r.ts)].push_back(&r);
        std::vector<std::string> expected;
        for (const auto& [key, g] : groups) {
            std::string row = key;
            for (const cell_of& cell : c.cells) row.append(" | ").append(cell(g));
            expected.push_back(row);
        }
        std::sort(expected.begin(), expected.end());
        const std::string where = *c.where == 0 ? std::string() : fmt::format(" WHERE {}", c.where);
        const std::string roads[] = {where, where.empty() ? " WHERE k >= 0" : where + " AND k >= 0",
                                     where + " RESTRICT TO max(k)"};
        for (const std::string& road : roads) {
            const std::string text =
                fmt::format("SELECT {} FROM t1, t0 IN RANGE({}, {}){} GROUP BY {}", c.items, time_text(at(1)),
                            time_text(at(c.range_end)), road, c.key);
            SCOPED_TRACE(text);
            mvl::query::testing::ran got = mvl::query::testing::query(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            std::sort(got.rows.begin(), got.rows.end());
            EXPECT_EQ(got.rows, expected);
        }
    }
}

// Grouped by a duration alone over two tables, an aggregation unqualified (both tables' rows)
// beside the same one written with its table (that table's rows) keeps both, one row per bucket,
// beside a computed aggregation or sum_of_abs_changes too, on every road: as written, with a WHERE
// or a RESTRICT TO that keeps every row and with computed operands (the client groups the rows).
// Without GROUP BY the one of one table is a row of its own, whether the other table fed the
// unqualified one or not.
TEST_P(TwoTableGroups, ByADurationAloneAnAggregationBesideTheSameWrittenWithItsTableKeepsBoth) {
    const std::vector<kept_row> written = few_rows();
    write_few_rows(written);
    if (HasFatalFailure()) return;
    const auto min_d = [&](const char* table) {
        return [=](const group& g) {
            const group o = rows_of(g, table);
            if (o.empty()) return std::string("NULL");
            return fmt::format(
                "d:{}",
                (*std::min_element(o.begin(), o.end(), [](auto* x, auto* y) { return x->d < y->d; }))->d);
        };
    };
    const auto max_d = [&](const char* table) {
        return [=](const group& g) {
            const group o = rows_of(g, table);
            if (o.empty()) return std::string("NULL");
            return fmt::format(
                "d:{}",
                (*std::max_element(o.begin(), o.end(), [](auto* x, auto* y) { return x->d < y->d; }))->d);
        };
    };
    // The rows of a group in time order.
    const auto abs_changes_d = [&](const char* table) {
        return [=](const group& g) {
            group o = rows_of(g, table);
            if (o.empty()) return std::string("NULL");
            std::sort(o.begin(), o.end(), [](auto* x, auto* y) { return x->t < y->t; });
            double sum = 0;
            for (std::size_t n = 1; n < o.size(); ++n) sum += std::abs(o[n]->d - o[n - 1]->d);
            return fmt::format("d:{}", sum);
        };
    };
    // max(i) less max(t.i): NULL where either has no row.
    const auto max_i_less = [&](const char* table) {
        return [=](const group& g) {
            const group all = rows_of(g, nullptr), of_table = rows_of(g, table);
            if (all.empty() || of_table.empty()) return std::string("NULL");
            const auto by_i = [](auto* x, auto* y) { return x->i < y->i; };
            return std::to_string((*std::max_element(all.begin(), all.end(), by_i))->i -
                                  (*std::max_element(of_table.begin(), of_table.end(), by_i))->i);
        };
    };
    const auto min_i_less = [&](const char* left, const char* right) {
        return [=](const group& g) {
            const group x = rows_of(g, left), y = rows_of(g, right);
            if (x.empty() || y.empty()) return std::string("NULL");
            const auto by_i = [](auto* p, auto* q) { return p->i < q->i; };
            return std::to_string((*std::min_element(x.begin(), x.end(), by_i))->i -
                                  (*std::min_element(y.begin(), y.end(), by_i))->i);
        };
    };
    const auto sum_i_less = [&](const char* left, const char* right) {
        return [=](const group& g) {
            const group x = rows_of(g, left), y = rows_of(g, right);
            if (x.empty() || y.empty()) return std::string("NULL");
            std::int64_t sum = 0;
            for (const kept_row* r : x) sum += r->i;
            for (const kept_row* r : y) sum -= r->i;
            return std::to_string(sum);
        };
    };
    const auto sum_d_plus_1 = [](const group& g) {
        double sum = 0;
        for (const kept_row* r : g) sum += r->d + 1;
        return g.empty() ? std::string("NULL") : fmt::format("d:{}", sum);
    };
    const auto first_d_less_i = [](const group& g) {
        if (g.empty()) return std::string("NULL");
        const kept_row* first =
            *std::min_element(g.begin(), g.end(), [](auto* x, auto* y) { return x->t < y->t; });
        return fmt::format("d:{}", first->d - static_cast<double>(first->i));
    };
    struct bucket_case {
        const char* items;  // {d} and {i} name the operands
        const char* from;
        double range_end;      // seconds; the range begins at 1 s (t1 has no row before 3.2 s)
        std::int64_t seconds;  // 0: without GROUP BY, the range's rows as one group
        std::vector<cell_of> cells;
        // Without GROUP BY, the cells of one table's aggregations that stand as a row of their
        // own (at that table's time), apart from the row of the others.
        std::vector<std::size_t> apart = {};
    };
    const bucket_case cases[] = {
        {"min({d}), min(t0.{d})", "t0, t1", 5, 7, {min_d(nullptr), min_d("t0")}},
        {"min(t0.{d}), min({d})", "t1, t0", 5, 7, {min_d("t0"), min_d(nullptr)}},
        {"max({d}), max(t1.{d})", "t0, t1", 5, 7, {max_d(nullptr), max_d("t1")}},
        {"sum({i}), sum(t0.{i}), min({i} * 2)",
         "t0, t1",
         3.2,
         10,
         {sum_i(nullptr), sum_i("t0"), min_twice_i}},
        {"sum({i}), sum(t1.{i}), min({i} * 2)", "t0, t1", 5, 10, {sum_i(nullptr), sum_i("t1"), min_twice_i}},
        {"sum_of_abs_changes({d}), sum_of_abs_changes(t0.{d})",
         "t1, t0",
         3.2,
         60,
         {abs_changes_d(nullptr), abs_changes_d("t0")}},
        {"sum_of_abs_changes(t0.{d}), min({d}), min(t0.{d})",
         "t0, t1",
         5,
         7,
         {abs_changes_d("t0"), min_d(nullptr), min_d("t0")}},
        // t1 has no row before 3.2 s: its aggregations are those of no row, beside the same
        // unqualified and paired with it in one item.
        {"count({i}), count(t1.{i})", "t1, t0", 3.2, 30, {count_rows(nullptr), count_rows("t1")}},
        {"max({i}) - max(t1.{i})", "t0, t1", 3.2, 7, {max_i_less("t1")}},
        // Beside an aggregation over a computed value, one of a pair selected again in another
        // pair or alone.
        {"min(t0.{i}) - min({i}), min({i}) - min(t0.{i}), sum({d} + 1)",
         "t1, t0",
         50,
         30,
         {min_i_less("t0", nullptr), min_i_less(nullptr, "t0"), sum_d_plus_1}},
        {"sum({i}) - sum(t0.{i}), first({d} - {i}), sum({i})",
         "t1, t0",
         50,
         30,
         {sum_i_less(nullptr, "t0"), first_d_less_i, sum_i(nullptr)}},
        // Without GROUP BY one table's sum_of_abs_changes stands at its table's time, the one of
        // both tables' rows at its own.
        {"sum_of_abs_changes({d}), sum_of_abs_changes(t0.{d})",
         "t0, t1",
         50,
         0,
         {abs_changes_d(nullptr), abs_changes_d("t0")},
         {1}},
        {"sum_of_abs_changes({d}), sum_of_abs_changes(t0.{d})",
         "t1, t0",
         3.2,
         0,
         {abs_changes_d(nullptr), abs_changes_d("t0")},
         {1}},
        {"sum_of_abs_changes({d}), sum_of_abs_changes(t0.{d})",
         "t0, t1",
         5,
         0,
         {abs_changes_d(nullptr), abs_changes_d("t0")},
         {1}},
        {"sum_of_abs_changes(t1.{d}), sum_of_abs_changes({d})",
         "t1, t0",
         50,
         0,
         {abs_changes_d("t1"), abs_changes_d(nullptr)},
         {0}},
    };
    for (const bucket_case& c : cases) {
        // One row per bucket from the range's begin, in time order; without GROUP BY the rows
        // of the items standing apart and of the others, in any order.
        std::vector<std::string> expected;
        const std::int64_t width = c.seconds != 0 ? c.seconds * ns_per_s : at(c.range_end) - at(1);
        for (std::int64_t begin = at(1); begin < at(c.range_end); begin += width) {
            group g;
            for (const kept_row& r : written)
                if (r.t >= begin && r.t < std::min(begin + width, at(c.range_end))) g.push_back(&r);
            const auto row_of = [&](const auto& kept) {
                std::string row;
                for (std::size_t n = 0; n < c.cells.size(); ++n)
                    row.append(n == 0 ? "" : " | ").append(kept(n) ? c.cells[n](g) : "NULL");
                return row;
            };
            const auto is_apart = [&](std::size_t n) {
                return std::find(c.apart.begin(), c.apart.end(), n) != c.apart.end();
            };
            for (const std::size_t own : c.apart)
                expected.push_back(row_of([own](std::size_t n) { return n == own; }));
            expected.push_back(row_of([&](std::size_t n) { return !is_apart(n); }));
        }
        if (c.seconds == 0) std::sort(expected.begin(), expected.end());
        for (const road& r : roads) {
            const std::string text =
                with_operands(r, c.items) +
                fmt::format(" FROM {} IN RANGE({}, {}){}", c.from, time_text(at(1)),
                            time_text(at(c.range_end)), r.where) +
                (c.seconds != 0 ? fmt::format(" GROUP BY {}s", c.seconds) : std::string());
            SCOPED_TRACE(text);
            mvl::query::testing::ran got = mvl::query::testing::query(ring, "SELECT " + text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            if (c.seconds == 0) std::sort(got.rows.begin(), got.rows.end());
            EXPECT_EQ(got.rows, expected);
        }
    }
}

// Without GROUP BY over t0 and t1, an aggregation written with its table beside the same one
// unqualified is a row of its own (an aggregation picking a row, min, at its row's time), over
// a range where both tables hold rows and over one without t1's rows (its count is #0, its sum
// NULL), on every road and in both FROM orders.
TEST_P(TwoTableGroups, WithoutGroupByAnAggregationBesideTheSameWrittenWithItsTableKeepsItsRow) {
    const std::vector<kept_row> written = few_rows();
    write_few_rows(written);
    if (HasFatalFailure()) return;
    const auto min_i = [](const char* table) -> cell_of {
        return [=](const group& g) {
            const group o = rows_of(g, table);
            if (o.empty()) return std::string("NULL");
            return std::to_string(
                (*std::min_element(o.begin(), o.end(), [](auto* x, auto* y) { return x->i < y->i; }))->i);
        };
    };
    struct ungrouped_case {
        const char* items;  // {i} names the operand
        std::vector<cell_of> cells;
        std::vector<std::size_t> own_rows;             // the items that stand as a row of their own
        std::vector<std::vector<std::size_t>> groups;  // the items filed together
    };
    const ungrouped_case cases[] = {
        {"sum({i}), sum(t0.{i}), min({i} * 2)",
         {sum_i(nullptr), sum_i("t0"), min_twice_i},
         {1, 2},
         {{0, 2}, {1}}},
        {"count({i}), count(t1.{i})", {count_rows(nullptr), count_rows("t1")}, {1}, {{0}, {1}}},
        // t0's sum at the null time beside its min at that row's time.
        {"sum({i}), sum(t0.{i}), min(t0.{i})",
         {sum_i(nullptr), sum_i("t0"), min_i("t0")},
         {1, 2},
         {{0}, {1, 2}}},
    };
    for (const ungrouped_case& c : cases)
        for (const double range_end : {3.2, 50.0}) {
            group g;
            for (const kept_row& r : written)
                if (r.t >= at(1) && r.t < at(range_end)) g.push_back(&r);
            std::vector<std::string> cells;
            for (const cell_of& cell : c.cells) cells.push_back(cell(g));
            const auto joined = [](const std::vector<std::string>& values) {
                std::string out;
                for (const std::string& x : values) out.append(out.empty() ? "" : " | ").append(x);
                return out;
            };
            std::vector<std::string> expected;
            std::vector<std::string> shared = cells;
            for (const std::size_t n : c.own_rows) {
                std::vector<std::string> own(cells.size(), "NULL");
                own[n] = cells[n];
                shared[n] = "NULL";
                expected.push_back(joined(own));
            }
            expected.push_back(joined(shared));
            std::sort(expected.begin(), expected.end());
            for (const char* from : {"t0, t1", "t1, t0"})
                for (const road& r : roads) {
                    const std::string text = "SELECT " + with_operands(r, c.items) +
                                             fmt::format(" FROM {} IN RANGE({}, {}){}", from,
                                                         time_text(at(1)), time_text(at(range_end)), r.where);
                    SCOPED_TRACE(text);
                    mvl::query::testing::ran got = mvl::query::testing::query(ring, text);
                    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
                    std::sort(got.rows.begin(), got.rows.end());
                    EXPECT_EQ(got.rows, expected);
                }
        }
    // Over several ranges, each gives its rows alone, and each range keeps the row of every item
    // (one written with its table without that table's rows there a row of NULLs): one without
    // t1's rows and one with them, both with rows of both tables, one without t0's rows (or
    // without any row) beside one with rows of both, each without one table's rows, ranges without
    // any row, and three ranges.
    for (const ungrouped_case& c : cases)
        for (const char* from : {"t0, t1", "t1, t0"})
            for (const auto& ranges : std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>>{
                     {{at(1), at(3.2)}, {at(3.2), at(50)}},
                     {{at(1), at(3.7)}, {at(3.7), at(50)}},
                     {{at(1), at(3.2)}, {at(3.2), at(5)}},
                     {{at(3.2), at(50)}, {at(1), at(3.2)}},
                     {{at(1), at(3.7)}, {at(4.5), at(50)}},
                     {{at(4.5), at(50)}, {at(1), at(4.5)}},
                     {{at(1), at(3.2)}, {at(4.5), at(50)}},
                     {{at(1), at(3.2)}, {at(3.2), at(3.7)}},
                     {{at(1), at(2.5)}, {at(3), at(50)}},
                     {{at(3), at(3.7)}, {at(1), at(2.5)}},
                     {{at(1), at(2)}, {at(2), at(2.5)}},
                     {{at(1), at(3.2)}, {at(3.2), at(4.5)}, {at(4.5), at(50)}},
                     {{at(1), at(2.5)}, {at(3), at(3.7)}, {at(4.5), at(50)}},
                     {{at(4.5), at(50)}, {at(1), at(2)}, {at(2), at(2.5)}}})
                expect_each_range_as_alone(c.items, from, ranges, nullptr, c.groups);
}

INSTANTIATE_TEST_SUITE_P(Nodes, TwoTableGroups, ::testing::Values(std::size_t{1}, std::size_t{3}));

}  // namespace
}  // namespace two_table_groups_cluster_test
