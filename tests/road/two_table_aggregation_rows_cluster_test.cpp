// Without GROUP BY an aggregation stands at its own time: first, last, min, max, abs_min and
// abs_max (plain or of a computed operand) at their selected row's time, the others at the null
// time, each distinct time a row of the result. Over two FROM tables t and u, on stand-in rings of
// one and three nodes, with and without a WHERE that keeps every row, the rows are those the test
// computes from the rows of both tables in time order, as over t alone: also where one table
// alone feeds an aggregation (its rows end earlier, or its column is null there) and both feed
// the one beside it. A plain column beside them gives a row for each row of the tables it names,
// and an aggregation at a row's time shares that row.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::two_table_aggregation_rows_cluster_test {
namespace {

namespace results = mvl::road_testing::statement_results;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t t_seconds = 40;          // t: a row a second, four shards of ten seconds
constexpr std::int64_t u_seconds = 50;          // u: half a second after t's, ten seconds longer
constexpr std::int64_t t_null_k_from = 30;      // t's k is null from here on, its d is not

struct written_row {
    mvl_timespec_t time;
    std::optional<std::int64_t> k;
    double d;
    bool of_t;
};

struct written {
    std::vector<written_row> t, u, both;  // both: the rows of t and u in time order
};

// Row j at base + j / 2 s, t's the even ones, u's the odd ones. k and d take every value once, in
// two orders, none the negation of another, so that each selection has one row and the extremes
// of k and d lie on different rows.
written rows_of_test() {
    written out;
    for (std::int64_t j = 0; j < 2 * u_seconds; ++j) {
        const bool of_t = j % 2 == 0;
        const std::int64_t second = j / 2;
        if (of_t && second >= t_seconds) continue;
        written_row r{{base_s + second, (j % 2) * 500'000'000},
                      (j * 37) % 101 * 3 - 151,
                      static_cast<double>((j * 53) % 101 * 3 - 151) * 0.5,
                      of_t};
        if (of_t && second >= t_null_k_from) r.k.reset();
        (of_t ? out.t : out.u).push_back(r);
        out.both.push_back(r);
    }
    return out;
}

// A count is the third kind: its cells have a type of their own.
using number = std::variant<std::int64_t, double, std::uint64_t>;

struct operand {
    const char* text;
    std::function<std::optional<number>(const written_row&)> of;  // none: a null
    bool t_only = false;                                          // written with t's name
};

std::optional<number> k_times(const written_row& r, std::int64_t factor) {
    return r.k ? std::optional<number>(*r.k * factor) : std::nullopt;
}

const operand k_plain{"k", [](const written_row& r) { return k_times(r, 1); }};
const operand k_twice{"k * 2", [](const written_row& r) { return k_times(r, 2); }};
const operand d_plain{"d", [](const written_row& r) { return std::optional<number>(r.d); }};
const operand d_plus_one{"d + 1", [](const written_row& r) { return std::optional<number>(r.d + 1); }};
const operand d_twice{"d * 2", [](const written_row& r) { return std::optional<number>(r.d * 2); }};
const operand d_minus_one{"d - 1", [](const written_row& r) { return std::optional<number>(r.d - 1); }};
const operand t_d{"t.d", [](const written_row& r) { return std::optional<number>(r.d); }, true};

double as_double(const number& n) {
    return std::visit([](auto v) { return static_cast<double>(v); }, n);
}

// A selected item: an aggregation of its operand; no function: the operand itself, a plain
// column; an empty function: the literal 7.
struct aggregation {
    const char* function;
    const operand& of;
};

bool is_plain(const aggregation& a) {
    return a.function == nullptr;
}

bool is_literal(const aggregation& a) {
    return !is_plain(a) && *a.function == 0;
}

std::string text_of(const aggregation& a) {
    if (is_plain(a)) return a.of.text;
    return is_literal(a) ? "7" : fmt::format("{}({})", a.function, a.of.text);
}

// Whether the operand reads the row: one written with t's name reads t's rows only.
bool reads(const operand& o, const written_row& r) {
    return r.of_t || !o.t_only;
}

// An aggregation's value over the rows and the row it stands at (none: the null time).
struct standing {
    std::optional<mvl_timespec_t> time;
    number value;
};

// None when no row holds a value, but for a count.
std::optional<standing> fold(const aggregation& a, const std::vector<written_row>& rows) {
    std::vector<std::pair<mvl_timespec_t, number>> valued;
    for (const written_row& r : rows)
        if (!reads(a.of, r))
            continue;
        else if (const auto v = a.of.of(r))
            valued.emplace_back(r.time, *v);
    const std::string f = a.function;
    // A count has a value over no rows: 0.
    if (f == "count") return standing{std::nullopt, number(std::uint64_t{valued.size()})};
    if (valued.empty()) return std::nullopt;
    if (f == "sum") {
        number sum = valued.front().second;
        for (std::size_t i = 1; i < valued.size(); ++i)
            std::visit([&](auto& s) { s += std::get<std::decay_t<decltype(s)>>(valued[i].second); }, sum);
        return standing{std::nullopt, sum};
    }
    // The row whose value wins over every other one (all values differ).
    const std::function<bool(double, double)> wins =
        f == "first"     ? [](double, double) { return false; }
        : f == "last"    ? [](double, double) { return true; }
        : f == "min"     ? [](double x, double best) { return x < best; }
        : f == "max"     ? [](double x, double best) { return x > best; }
        : f == "abs_min" ? [](double x, double best) { return std::fabs(x) < std::fabs(best); }
                         : [](double x, double best) { return std::fabs(x) > std::fabs(best); };
    std::size_t at = 0;
    for (std::size_t i = 1; i < valued.size(); ++i)
        if (wins(as_double(valued[i].second), as_double(valued[at].second))) at = i;
    return standing{valued[at].first, valued[at].second};
}

results::cell cell_of(const std::optional<mvl_timespec_t>& time) {
    if (!time) return results::null_cell();
    mvl_query_cell_t c{};
    c.type = MVL_QUERY_CELL_TIMESTAMP;
    c.value.timestamp = *time;
    return results::cell_of(c);
}

results::cell cell_of(const number& n) {
    mvl_query_cell_t c{};
    if (std::holds_alternative<std::uint64_t>(n)) {
        c.type = MVL_QUERY_CELL_COUNT;
        c.value.count = std::get<std::uint64_t>(n);
    } else if (std::holds_alternative<double>(n)) {
        c.type = MVL_QUERY_CELL_DOUBLE;
        c.value.double_value = std::get<double>(n);
    } else {
        c.type = MVL_QUERY_CELL_INT64;
        c.value.int64_value = std::get<std::int64_t>(n);
    }
    return results::cell_of(c);
}

struct earlier {
    bool operator()(const std::optional<mvl_timespec_t>& a, const std::optional<mvl_timespec_t>& b) const {
        if (!a || !b) return !a && b;
        return a->tv_sec != b->tv_sec ? a->tv_sec < b->tv_sec : a->tv_nsec < b->tv_nsec;
    }
};

// "$timestamp" then each item: a row per distinct time, in time order (the null time first).
// A plain column gives a row for each row it reads, its value or null; each aggregation's cell
// is on its own time's row, shared with the plain columns' there, and null on the others; an
// aggregation without a value has no row of its own. A literal goes with the first item that
// has rows: on every plain column's row, or on the row of the aggregation (none: on no row).
results::outcome expected(const std::vector<aggregation>& items, const std::vector<written_row>& rows) {
    std::map<std::optional<mvl_timespec_t>, results::row, earlier> at;
    const auto row_at = [&](const std::optional<mvl_timespec_t>& time) -> results::row& {
        results::row& row = at[time];
        if (row.empty()) row.assign(items.size() + 1, results::null_cell());
        return row;
    };
    std::vector<std::optional<mvl_timespec_t>> plain_times;  // the rows the plain columns read
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (!is_plain(items[n])) continue;
        for (const written_row& r : rows) {
            if (!reads(items[n].of, r)) continue;
            const std::optional<number> v = items[n].of.of(r);
            row_at(r.time)[n + 1] = v ? cell_of(*v) : results::null_cell();
            plain_times.push_back(r.time);
        }
    }
    std::optional<std::vector<std::optional<mvl_timespec_t>>> literal_times;
    for (std::size_t n = 0; n < items.size(); ++n) {
        if (is_literal(items[n])) continue;
        if (is_plain(items[n])) {
            const auto read = [&](const written_row& r) { return reads(items[n].of, r); };
            if (!literal_times && std::any_of(rows.begin(), rows.end(), read)) literal_times = plain_times;
            continue;
        }
        const std::optional<standing> s = fold(items[n], rows);
        if (!s) continue;
        if (!literal_times) literal_times.emplace(1, s->time);
        row_at(s->time)[n + 1] = cell_of(s->value);
    }
    for (std::size_t n = 0; n < items.size(); ++n)
        if (is_literal(items[n]) && literal_times)
            for (const std::optional<mvl_timespec_t>& time : *literal_times)
                row_at(time)[n + 1] = cell_of(number(std::int64_t{7}));
    results::outcome out;
    for (auto& [time, row] : at) {
        row[0] = cell_of(time);
        out.rows.push_back(std::move(row));
    }
    return out;
}

struct ring : sql_ring {
    using sql_ring::sql_ring;

    void write(const std::string& table, const std::vector<written_row>& rows) {
        mvl_query_result_t* result = nullptr;
        const std::string create = "CREATE TABLE " + table + " (k INT64, d DOUBLE) SHARD_SIZE = 10s";
        EXPECT_EQ(mvl_query(h, create.c_str(), &result), MVL_SUCCESS);
        mvl_release(h, result);
        std::vector<mvl_timespec_t> times;
        std::vector<std::int64_t> k;
        std::vector<double> d;
        for (const written_row& r : rows) {
            times.push_back(r.time);
            k.push_back(r.k.value_or(std::numeric_limits<std::int64_t>::min()));
            d.push_back(r.d);
        }
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"k", 1}, MVL_TS_COLUMN_INT64, k.data()};
        columns[1] = {{"d", 1}, MVL_TS_COLUMN_DOUBLE, d.data()};
        EXPECT_EQ(push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, table, columns, times), MVL_SUCCESS);
    }
};

// A computed aggregation beside one at another time, each at its row's time or the null time;
// both computed, or both at the null time, share the shape; a literal beside them goes with the
// first.
const std::vector<std::vector<aggregation>>& statements() {
    static const std::vector<std::vector<aggregation>> all = {
        {{"last", d_plus_one}, {"first", k_plain}},
        {{"first", d_twice}, {"max", k_plain}},
        {{"max", d_plus_one}, {"min", d_plain}},
        {{"abs_max", k_twice}, {"sum", d_plain}},
        {{"abs_min", d_minus_one}, {"last", k_plain}, {"sum", k_plain}},
        {{"sum", d_plus_one}, {"last", k_plain}},
        {{"min", k_twice}, {"abs_max", d_plain}},
        {{"last", d_plus_one}, {"first", d_plus_one}},
        {{"sum", d_twice}, {"sum", k_plain}},
        {{"", k_plain}, {"last", d_plus_one}, {"first", k_plain}},
        {{"", k_plain}, {"sum", d_plus_one}, {"first", k_plain}},
    };
    return all;
}

// Plain columns beside aggregations at a row's time and at the null time: unqualified, computed,
// of t alone, before and after the aggregations, with a literal going with the first item.
const std::vector<std::vector<aggregation>>& beside_plain_columns() {
    static const std::vector<std::vector<aggregation>> all = {
        {{nullptr, d_plain}, {"last", d_plus_one}},
        {{nullptr, d_plain}, {"last", d_plain}},
        {{nullptr, d_plain}, {"first", k_plain}, {"sum", d_plain}},
        {{nullptr, k_plain}, {"max", d_plain}, {"count", d_plain}},
        {{nullptr, d_plus_one}, {"abs_min", d_minus_one}, {"abs_max", k_plain}},
        {{"min", d_twice}, {nullptr, d_plain}, {"max", k_twice}},
        {{nullptr, t_d}, {"first", d_plain}, {"last", k_plain}},
        {{nullptr, d_plain}, {"last", t_d}, {"min", k_twice}},
        {{nullptr, d_plain}, {"sum", k_plain}, {"sum", d_plus_one}},
        {{nullptr, d_plain}, {"count", k_plain}, {"last", k_plain}, {"abs_max", d_plus_one}},
        {{"", k_plain}, {nullptr, d_plain}, {"sum", d_plain}, {"first", d_plain}},
        {{"sum", d_plain}, {nullptr, d_plain}, {"", k_plain}},
        {{"last", d_plain}, {nullptr, d_plain}, {"", k_plain}},
        {{nullptr, d_plain}, {nullptr, k_plain}, {"first", d_twice}, {"max", d_minus_one}},
    };
    return all;
}

// Seconds [from, to): all rows, a span cutting shards, t's rows whose k is null, u's rows alone.
struct span {
    std::int64_t from_s, to_s;
};
constexpr std::array<span, 4> spans = {
    {{0, u_seconds}, {5, 25}, {t_null_k_from, t_seconds}, {42, u_seconds}}};
const char* const keeps_all[] = {"", " WHERE d > -1000"};

// Each statement with and without "$timestamp" over t alone and over t and u, in each span.
void compare_with_rows_of_both(const std::vector<std::vector<aggregation>>& statements) {
    const written w = rows_of_test();
    for (const std::size_t nodes : {1u, 3u}) {
        SCOPED_TRACE(fmt::format("{} nodes", nodes));
        ring r(nodes);
        r.write("t", w.t);
        r.write("u", w.u);
        for (const auto& [from_s, to_s] : spans)
            for (const bool two_tables : {false, true}) {
                std::vector<written_row> within;
                for (const written_row& row : two_tables ? w.both : w.t)
                    if (row.time.tv_sec >= base_s + from_s && row.time.tv_sec < base_s + to_s)
                        within.push_back(row);
                for (const std::vector<aggregation>& items : statements)
                    for (const bool with_time : {true, false}) {
                        std::string selected = with_time ? "$timestamp" : "";
                        for (const aggregation& a : items)
                            selected += (selected.empty() ? "" : ", ") + text_of(a);
                        results::outcome want = expected(items, within);
                        if (!with_time)
                            for (results::row& row : want.rows) row.erase(row.begin());
                        for (const char* where : keeps_all) {
                            const std::string text = fmt::format(
                                "SELECT {} FROM {} IN RANGE(2021-01-01T00:00:{:02}, +{}s){}", selected,
                                two_tables ? "t, u" : "t", from_s, to_s - from_s, where);
                            SCOPED_TRACE(text);
                            const results::outcome got = results::run(r.h, text);
                            // Over two tables the order of the rows is not defined.
                            EXPECT_EQ(results::difference(want, got, !two_tables, false), "")
                                << "expected " << results::outcome_text(want) << "\ngot "
                                << results::outcome_text(got);
                        }
                    }
            }
    }
}

TEST(TwoTableAggregationRows, EachAggregationStandsAtItsOwnTimeAsOverOneTable) {
    compare_with_rows_of_both(statements());
}

TEST(TwoTableAggregationRows, APlainColumnSharesTheRowOfAnAggregationAtItsTimeAsOverOneTable) {
    compare_with_rows_of_both(beside_plain_columns());
}

}  // namespace
}  // namespace mvl::road_testing::two_table_aggregation_rows_cluster_test
