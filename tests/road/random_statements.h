// Generated SELECTs for the randomized road tests, drawn from the clause grammar over the tables
// of random_tables.h: select items with arithmetic and the aggregations, WHERE (where_clauses.h),
// ranges of seconds to centuries or none, several ranges, GROUP BY durations and columns, HAVING,
// ORDER BY, LIMIT and OFFSET, RESTRICT TO, ASOF, PIVOT, sub-selects and two or three FROM tables;
// and the DELETEs and UPDATEs drawn beside them (random_changes.h). A statement is kept as its
// clauses, so that a shrinker can drop them one by one; `text` writes it. Each feature is a switch
// of `statement_features`.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/road/random_changes.h"
#include "tests/road/random_tables.h"
#include "tests/road/where_clauses.h"

namespace mvl::road_testing::random_statements {

// What the generator may draw. Every switch names what it covers; a switch that waits for a
// mend says which.
struct statement_features {
    bool plain_columns = true;  // $timestamp and columns of every type
    bool arithmetic = true;     // d + 1, i * 2, d - i
    bool where_terms = true;
    bool several_ranges = true;     // IN [RANGE(...), RANGE(...)] of plain selects
    bool group_by_duration = true;  // GROUP BY 7s ... 60s
    bool group_by_key = true;       // GROUP BY k, alone or with a duration
    bool having = true;             // HAVING over an aggregation selected before it
    bool order_by = true;           // ORDER BY a column then $timestamp, or $timestamp
    bool limit_offset = true;
    bool restrict_to = true;  // RESTRICT TO max(d) / min(i)
    bool asof_join = true;    // t0 LEFT ASOF JOIN t1
    bool pivot = true;        // PIVOT ON k
    bool sub_select = true;   // (SELECT max(d) FROM t1 IN RANGE(...)) AS m
    bool two_tables = true;   // FROM t0, t1 with plain items
    // a group whose first or last of a STRING or SYMBOL column is null among others
    bool text_first_last = true;
    bool aggregation_without_group_by = true;  // one row per aggregation at its time
    // sum_of_abs_changes and adjacent_count per group (adjacent_count over one table: over two
    // it is refused)
    bool change_aggregations = true;
    // sum_of_abs_changes and adjacent_count without GROUP BY, over one or several ranges
    bool change_aggregations_ungrouped = true;
    // ties between min, max, abs_min and abs_max states (abs_min and abs_max anywhere; min and
    // max in the one shape that shows the row's time)
    bool tied_points = true;
    // an aggregation without GROUP BY over several ranges: one row per range
    bool several_ranges_aggregated = true;
    // two FROM tables grouped by a column
    bool two_tables_grouped = true;
    // first and last of a SYMBOL column over two FROM tables
    bool two_tables_symbol_first_last = true;
    // GROUP BY a STRING or SYMBOL column, rows without a text in the NULL group
    bool group_by_text = true;
    // GROUP BY columns without an aggregation
    bool group_by_without_aggregation = true;
    // a GROUP BY duration whose WHERE keeps no row: its buckets with count 0
    bool groups_of_no_rows = true;
    // HAVING over an aggregation of a GROUP BY column selected after the plain column
    bool having_over_group_column = true;
    bool group_by_absent_cells = true;  // GROUP BY b or ts, whose cells rows written apart lack
    // an item selected twice (SELECT k, k; sum(i), sum(i)): a column each; not in an ASOF join,
    // which refuses a column selected twice
    bool repeated_items = true;
    // an ASOF join before 1970
    bool asof_join_before_1970 = true;
    // aggregations written with their table over two FROM tables grouped by a duration
    // (sum(t0.d)): each a column of its table's rows
    bool qualified_items = true;
    // aggregations over a computed value without GROUP BY (sum(d + 1), count(i * 2)), over one
    // range or several: one row per range, as over a column
    bool computed_aggregations = true;
    // aggregations without GROUP BY over two FROM tables, over one range or several, with or
    // without RESTRICT TO max(d) / min(i)
    bool two_tables_aggregated = true;
    // aggregations written with their table over two FROM tables grouped by a column
    // (SELECT k, sum(t0.d) ... GROUP BY k): a key of one table gives the other's items count 0
    bool qualified_items_by_column = true;
    // grouped aggregations over a computed value (sum(d + 1) ... GROUP BY k), over one table or
    // two: the client groups the rows the nodes send
    bool computed_aggregations_grouped = true;
    // grouped over two tables, an aggregation written with its table beside unqualified ones
    // (SELECT k, sum(d), sum(t0.d) ... GROUP BY k): each keeps its own rows
    bool qualified_beside_unqualified = true;
    // grouped by columns over two tables, often an aggregation of a GROUP BY column written with
    // its table (SELECT k, min(t0.k) ... GROUP BY k), one written with its table beside the same
    // unqualified, and a range of a few seconds, in which one table often has no row (count(t0.d)
    // is #0 for every key, min(t0.d) beside min(d) NULL)
    bool qualified_key_and_empty_table = true;
    // grouped over two tables, an aggregation unqualified paired with the same written with its
    // table (sum(d) - sum(t0.d)): null where that table has no row, though the other has a value
    bool aggregation_pairs = true;
    // GROUP BY over several ranges: each range grouped apart, its buckets cut from its own begin
    bool several_ranges_grouped = true;
    // FROM t0, t1, t2 (in any order) wherever two FROM tables are drawn
    bool three_tables = true;
    // aggregations written with their table without GROUP BY over two or three FROM tables, at
    // times paired with the same unqualified (sum(t2.d), sum(d) - sum(t0.d)): a table's own rows
    bool qualified_items_ungrouped = true;
    // plain columns written with their table over two or three FROM tables (SELECT t2.d, k)
    bool qualified_plain_items = true;
    // WHERE terms written with a FROM table (t0.k >= 0), beside unqualified ones on one column
    bool qualified_where = true;
    bool where_or_not = true;  // (a OR b), NOT (a), NOT (a OR b)
    // WHERE terms on STRING, SYMBOL, BLOB and TIMESTAMP columns, and IS [NOT] NULL
    bool where_texts_and_times = true;
    // a WHERE term on a column no table holds: refused (also in DELETE and UPDATE)
    bool unknown_columns = true;
    // ranges of minutes to days and of years to centuries (past the shards a range is cut at)
    bool long_ranges = true;
    bool without_range = true;  // no IN RANGE: the default range from 1970 to 5000
    // DELETE and UPDATE drawn beside the SELECTs, their effects read back
    bool changes = true;
    // ORDER BY an aggregation selected, then the bucket's time or the one GROUP BY column
    bool order_by_aggregation = true;
    // HAVING of one or two comparisons (>, <, >=, <=, =, !=) joined by AND or OR, at times
    // under NOT, over any numeric aggregation selected
    bool having_conditions = true;
    // the means, sum_of_squares, sum_of_abs, product, variances, standard deviations, skewness
    // and kurtosis of d and i, wherever an aggregation is drawn
    bool statistics = true;
    // GROUP BY a column over several tables with an aggregation the client folds (of a computed
    // value, sum_of_abs_changes) and a WHERE naming a table
    bool local_groups_named_where = true;
    // sample_variance and sample_stddev over several FROM tables, a table of one value among them
    bool sample_moments_over_tables = true;
    // an UPDATE of two tables refused for its assignments, its tables out of name order (the
    // message names the statement's first table)
    bool refused_update_order = true;
    // arithmetic over an aggregation with a literal or another aggregation of its column (min(d) * 2,
    // 10 - sum(i), max(d) - min(d), count(i) % 2), with and without GROUP BY, over one table or
    // several, one range or several
    bool aggregation_arithmetic = true;
    // PIVOT ON k of several aggregations grouped by k and a duration (max(d), count(d), min(i))
    bool pivot_aggregations = true;
    // "$table" selected first over several FROM tables: the table each row is filed under
    // ("$multitables" for an aggregation of them all), alike on every road; not modelled
    bool table_items = true;
};

struct item {
    std::string text;
    std::string function;  // empty for a plain item
    std::string column;    // "$timestamp", a column, or the arithmetic's text
    // Two aggregations joined by `op` (sum(d) - sum(t0.d)); function and column are the first's.
    std::string op = {};
    std::vector<item> operands = {};
    // A sub-select's table and range (the item "m"): max(d) of that table over the range.
    std::string sub_table = {};
    time_range sub_range = {};
};

// Whether an operand text is a literal number ("2", "0.5"), as the generator writes them.
inline bool literal_number(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}
// The literal as a result column's name prints it: a double with six places.
inline std::string literal_name(const std::string& text) {
    return text.find('.') == std::string::npos ? text : fmt::format("{:.6f}", std::stod(text));
}

struct statement {
    std::vector<item> items;
    std::vector<std::string> from;   // one, two or three tables
    std::string asof;                // the table of LEFT ASOF JOIN, or empty
    std::vector<time_range> ranges;  // none: the default range
    std::vector<clause> where;       // joined by AND
    std::int64_t group_seconds = 0;
    std::vector<std::string> group_columns;
    std::string having;
    std::string pivot;
    std::string restrict_to;
    std::vector<std::string> order_by;
    std::uint64_t limit = 0, offset = 0;

    std::string text() const {
        std::string out = "SELECT ";
        for (std::size_t n = 0; n < items.size(); ++n) out += (n == 0 ? "" : ", ") + items[n].text;
        out += " FROM ";
        for (std::size_t n = 0; n < from.size(); ++n) out += (n == 0 ? "" : ", ") + from[n];
        if (!asof.empty()) out += " LEFT ASOF JOIN " + asof;
        out += ranges_text(ranges) + where_text(where);
        if (!restrict_to.empty()) out += " RESTRICT TO " + restrict_to;
        if (group_seconds != 0 || !group_columns.empty()) {
            std::vector<std::string> keys = group_columns;
            if (group_seconds != 0) keys.push_back(fmt::format("{}s", group_seconds));
            out += " GROUP BY ";
            for (std::size_t n = 0; n < keys.size(); ++n) out += (n == 0 ? "" : ", ") + keys[n];
        }
        if (!pivot.empty()) out += " PIVOT ON " + pivot;
        if (!having.empty()) out += " HAVING " + having;
        for (std::size_t n = 0; n < order_by.size(); ++n) out += (n == 0 ? " ORDER BY " : ", ") + order_by[n];
        if (limit != 0) out += fmt::format(" LIMIT {}", limit);
        if (offset != 0) out += fmt::format(" OFFSET {}", offset);
        return out;
    }

    bool aggregated() const {
        for (const item& i : items)
            if (!i.function.empty()) return true;
        return false;
    }
    bool grouped() const { return group_seconds != 0 || !group_columns.empty(); }
    // The row order the statement defines: time order of one table, buckets, or an ORDER BY
    // that ends with $timestamp (the times of a table are distinct unless shared times are on)
    // or with the one GROUP BY column.
    bool ordered() const {
        // Grouped by one column over one range, an ORDER BY ending with it: one row per value.
        if (group_columns.size() == 1 && group_seconds == 0 && ranges.size() < 2 && pivot.empty() &&
            !order_by.empty())
            return order_by.back() == group_columns[0] || order_by.back() == group_columns[0] + " DESC";
        if (!group_columns.empty() || !pivot.empty()) return false;
        if (!order_by.empty()) return order_by.back().rfind("$timestamp", 0) == 0;
        return from.size() == 1 && !(aggregated() && !grouped());
    }
};

// An aggregation the client folds from the rows the nodes send: of a computed value, or of the
// changes between rows.
inline bool folded_by_client(const item& i) {
    for (const item& a : i.operands.empty() ? std::vector<item>{i} : i.operands)
        if (!a.function.empty() &&
            (a.column.find(' ') != std::string::npos || a.function == "sum_of_abs_changes"))
            return true;
    return false;
}

// Grouped by a column over several tables with an item the client folds: such a statement whose
// WHERE names a table is the shape `local_groups_named_where` holds back.
inline bool local_groups_over_tables(const statement& s) {
    return !s.group_columns.empty() && s.from.size() > 1 &&
           std::any_of(s.items.begin(), s.items.end(), folded_by_client);
}

class generator {
public:
    generator(std::uint64_t seed, const statement_features& f, const random_tables::tables& t)
        : random_(seed), f_(f), tables_(t) {}

    statement next() {
        for (;;) {
            statement s;
            const int kind = pick(0, 3);
            bool drawn = false;
            if (kind == 0 || kind == 3)
                drawn = plain(s);
            else if (kind == 1)
                drawn = grouped(s);
            else
                drawn = aggregated(s);
            if (!drawn) continue;
            if (f_.table_items && s.from.size() > 1 && s.asof.empty() && s.pivot.empty() && chance(12))
                s.items.insert(s.items.begin(), item{"$table", "", "$table"});
            return s;
        }
    }

    // Whether a change comes next rather than a SELECT.
    bool draws_change() { return f_.changes && chance(4); }

    // A DELETE or an UPDATE of one table or two, in a range or two of seconds within a span, or
    // (an UPDATE) over the default range with a WHERE; its terms unqualified over two tables.
    // At times refused: a term on a column no table holds, a value of the wrong kind, a column
    // no table holds or one set twice.
    change next_change() {
        change c;
        c.tables.push_back(table());
        if (chance(25)) c.tables.push_back(c.tables[0] == "t0" ? "t1" : "t0");
        const bool update = chance(60);
        const bool refused = f_.unknown_columns && chance(10);
        bool wrong_set = false;
        if (update) {
            const std::int64_t n = pick(1, 2);
            for (std::int64_t k = 0; k < n; ++k) c.sets.push_back(assigned());
            wrong_set = refused && chance(60);
            if (wrong_set) c.sets.push_back(wrong_assignment(c.sets[0]));
            bool repeated = wrong_set;
            for (std::size_t a = 0; a < c.sets.size(); ++a)
                for (std::size_t b = 0; b < a; ++b)
                    repeated = repeated || c.sets[a].column == c.sets[b].column;
            if (repeated && !f_.refused_update_order) std::sort(c.tables.begin(), c.tables.end());
        }
        c.where = where(c.tables);
        if (c.tables.size() > 1)
            for (clause& cl : c.where)
                for (condition& t : cl.terms) t.table.clear();
        if (refused && !wrong_set) {
            condition unknown{chance(50) ? "vv" : "zz", "=", pick(-3, 3), ""};
            if (c.tables.size() == 1 && chance(40)) unknown.table = c.tables[0];
            if (c.where.empty() || chance(50))
                c.where.push_back(term_clause(std::move(unknown)));
            else
                c.where[0].terms.push_back(std::move(unknown));
        }
        if (update && !c.where.empty() && chance(10)) return c;  // over the default range
        c.ranges.push_back(range_of(one_of(tables_.spans), pick(1, 20)));
        if (chance(20)) {
            const time_range& first = c.ranges[0];
            c.ranges.push_back({random_tables::plus_ns(first.end, pick(1, 30) * random_tables::ns_per_s),
                                random_tables::plus_ns(first.end, pick(31, 50) * random_tables::ns_per_s)});
        }
        return c;
    }

private:
    // column = a value its type takes, or NULL (never for k, which stays 0 to 4).
    random_statements::assignment assigned() {
        using kind = random_statements::assignment::kind;
        static const std::vector<std::string> columns = {"k", "d", "i", "s", "y", "b", "ts"};
        static const std::vector<std::string> symbols = {"AA", "BB", "CC", "DD"};
        random_statements::assignment a;
        a.column = one_of(columns);
        if (a.column != "k" && chance(20)) return a;
        if (a.column == "k" || a.column == "i") {
            a.of = kind::integer;
            a.integer = a.column == "k" ? pick(0, 4) : pick(-30, 30);
        } else if (a.column == "d") {
            a.of = chance(50) ? kind::integer : kind::real;
            a.integer = pick(-20, 20);
            a.real = static_cast<double>(pick(-80, 80)) * 0.25;
        } else if (a.column == "ts") {
            a.of = kind::time;
            const random_tables::span& sp = one_of(tables_.spans);
            a.time = random_tables::plus_ns(sp.begin, pick(0, sp.length_ns / 1'000'000) * 1'000'000);
        } else {
            a.of = kind::text;
            a.text = a.column == "s"   ? fmt::format("s{}", pick(0, 6))
                     : a.column == "b" ? fmt::format("b{}", pick(0, 5))
                                       : one_of(symbols);
        }
        return a;
    }
    // An assignment the UPDATE refuses: a value of another kind, a column no table holds, or
    // the column of `first` set again.
    random_statements::assignment wrong_assignment(const random_statements::assignment& first) {
        using kind = random_statements::assignment::kind;
        random_statements::assignment a;
        switch (pick(0, 3)) {
            case 0:
                a.column = chance(50) ? "i" : "k";
                a.of = kind::real;
                a.real = 2.5;
                break;
            case 1:
                a.column = chance(50) ? "s" : "ts";
                a.of = kind::integer;
                a.integer = 3;
                break;
            case 2:
                a.column = "zz";
                a.of = kind::integer;
                a.integer = 1;
                break;
            default:
                a = first;
        }
        return a;
    }

    std::int64_t pick(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random_);
    }
    bool chance(int percent) { return pick(0, 99) < percent; }
    template <class T>
    const T& one_of(const std::vector<T>& v) {
        return v[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(v.size()) - 1))];
    }

    static bool selected(const statement& s, const std::string& text) {
        for (const item& i : s.items)
            if (i.text == text) return true;
        return false;
    }

    std::string table() {
        return fmt::format("t{}", pick(0, static_cast<std::int64_t>(tables_.all.size()) - 1));
    }

    // The tables after the first of a FROM over several: the second, and at times a third
    // before or after it.
    void other_tables(statement& s) {
        s.from.push_back(s.from[0] == "t0" ? "t1" : "t0");
        if (!f_.three_tables || tables_.all.size() < 3 || !chance(40)) return;
        for (const random_tables::table& t : tables_.all)
            if (std::find(s.from.begin(), s.from.end(), t.name) == s.from.end()) {
                s.from.insert(s.from.begin() + (chance(50) ? 1 : 2), t.name);
                break;
            }
    }

    // A range around one of the spans: it may begin before the span's first row, end past its
    // last one or hold no row at all; `length_s` seconds long.
    time_range range_of(const random_tables::span& sp, std::int64_t length_s) {
        const std::int64_t span_ms = sp.length_ns / 1'000'000;
        const point begin = random_tables::plus_ns(sp.begin, (pick(-10'000, span_ms) / 10) * 10'000'000);
        return {begin, random_tables::plus_ns(begin, length_s * random_tables::ns_per_s)};
    }

    // A range of minutes to days over the start or the end of one of the spans.
    time_range days_around(const random_tables::span& sp) {
        const std::int64_t length_s = chance(50) ? pick(600, 86'400) : pick(86'400, 30 * 86'400);
        const point edge = chance(50) ? sp.begin : random_tables::plus_ns(sp.begin, sp.length_ns);
        const point begin = {edge.s - pick(1, length_s - 1), pick(0, 999) * 1'000'000};
        return {begin, {begin.s + length_s, begin.ns}};
    }

    // A range of years to centuries, from before some spans to past others; its ends at times
    // cut a shard, at times stand within the last second before 1970.
    time_range centuries() {
        static const std::vector<point> begins = {
            {-2'240'524'800, 0},  // 1899-01-01
            {-2'208'988'800, 0},  // 1900-01-01
            {-2'208'988'770, 0},  // 1900-01-01T00:00:30
            {-631'152'000, 0},    // 1950-01-01
            {-60, 0},             // 1969-12-31T23:59:00
            {0, 0},               // 1970-01-01
            {946'684'800, 0},     // 2000-01-01
            {1'609'459'290, 0},   // 2021-01-01T00:01:30
        };
        static const std::vector<point> ends = {
            {-2'208'988'680, 0},  // 1900-01-01T00:02:00
            {-15, 500'000'000},   // 1969-12-31T23:59:45.5
            {-1, 999'999'750},    // 1969-12-31T23:59:59.99999975
            {30, 0},              // 1970-01-01T00:00:30
            {1'609'459'320, 0},   // 2021-01-01T00:02:00
            {4'102'444'800, 0},   // 2100-01-01
            {9'224'286'400, 0},   // 2262-04-23
            {10'413'792'150, 0},  // 2300-01-01T00:02:30
            {13'569'465'600, 0},  // 2400-01-01
        };
        for (;;) {
            time_range r{one_of(begins), one_of(ends)};
            if (chance(40)) r.begin = random_tables::plus_ns(r.begin, pick(1, 9'999) * 1'000'000);
            if (chance(40)) r.end = random_tables::plus_ns(r.end, -pick(1, 9'999) * 1'000'000);
            if (r.begin < r.end) return r;
        }
    }

    // The reach of a range drawn: seconds around a span, days, centuries, or none (the default
    // range, where `none_taken`).
    time_range some_range(bool none_taken, bool& none) {
        none = false;
        const std::int64_t at = f_.long_ranges ? pick(0, 99) : 0;
        if (at >= 92 && none_taken && f_.without_range) {
            none = true;
            return {};
        }
        if (at >= 78) return centuries();
        if (at >= 64) return days_around(one_of(tables_.spans));
        return range_of(one_of(tables_.spans), pick(3, 250));
    }

    std::vector<time_range> ranges(bool several, bool none_taken = true) {
        std::vector<time_range> out;
        bool none = false;
        const time_range first = some_range(none_taken, none);
        if (none) return out;
        out.push_back(first);
        if (several && chance(40)) {
            // A second range after the first, in the same span or another one.
            bool ignored = false;
            time_range r =
                chance(70) ? range_of(one_of(tables_.spans), pick(3, 120)) : some_range(false, ignored);
            if (r.begin < out[0].end)
                r = {random_tables::plus_ns(out[0].end, pick(1, 30) * 1'000'000'000),
                     random_tables::plus_ns(out[0].end, pick(31, 120) * 1'000'000'000)};
            out.push_back(r);
        }
        return out;
    }

    // A range between two rows of the table, which holds none of its rows and often some of the
    // other table's; `otherwise` where the two rows are of different spans.
    time_range gap_in(const std::string& name, const time_range& otherwise) {
        for (const random_tables::table& t : tables_.all) {
            if (t.name != name || t.rows.size() < 2) continue;
            const auto n = static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(t.rows.size()) - 2));
            const time_range gap{random_tables::plus_ns(t.rows[n].t, 1), t.rows[n + 1].t};
            if (random_tables::ns_between(gap.begin, gap.end) < 60 * random_tables::ns_per_s) return gap;
        }
        return otherwise;
    }

    bool holds_no_row(const std::string& name, const time_range& r) const {
        for (const random_tables::table& t : tables_.all)
            if (t.name == name)
                for (const random_tables::row& row : t.rows)
                    if (row.t >= r.begin && row.t < r.end) return false;
        return true;
    }

    // A term on a column of the tables, of the column's kind.
    condition term() {
        const std::vector<std::string>& ops = ops_of_numbers();
        static const std::vector<std::string> symbols = {"AA", "BB", "CC", "DD"};
        switch (pick(0, f_.where_texts_and_times ? 8 : 3)) {
            case 0:
                return {"d", one_of(ops), pick(-20, 20), ""};
            case 1:
                return {"i", one_of(ops), pick(-30, 30), ""};
            case 2:
                return {"k", one_of(ops), pick(-1, 5), ""};
            case 3:
                return {"s", "=", 0, fmt::format("s{}", pick(0, 6))};
            case 4:
                return {"s", one_of(ops), 0, fmt::format("s{}", pick(0, 6))};
            case 5:
                return {"y", chance(60) ? "=" : "!=", 0, one_of(symbols)};
            case 6:
                return {"b", one_of(ops), 0, fmt::format("b{}", pick(0, 5))};
            case 7: {
                const random_tables::span& sp = one_of(tables_.spans);
                const point at = random_tables::plus_ns(
                    sp.begin, pick(-5'000, sp.length_ns / 1'000'000 + 5'000) * 1'000'000 + pick(0, 3) * 7);
                return {"ts", one_of(ops), 0, "", {}, at};
            }
            default: {
                static const std::vector<std::string> columns = {"d", "i", "s", "y", "b", "ts"};
                return {one_of(columns), chance(50) ? "IS NULL" : "IS NOT NULL", 0, ""};
            }
        }
    }

    // The WHERE of a statement over `from`: clauses of one term or an OR of two, at times under
    // NOT; terms at times written with a FROM table (over one table, with that one), at times one
    // beside an unqualified term on its column; rarely a term on a column no table holds.
    std::vector<clause> where(const std::vector<std::string>& from, bool qualify = true) {
        std::vector<clause> out;
        if (!f_.where_terms || chance(45)) return out;
        const bool several = from.size() > 1;
        qualify = qualify && f_.qualified_where;
        const auto qualified = [&](condition c) {
            if (qualify && chance(several ? 45 : 15)) c.table = one_of(from);
            return c;
        };
        const std::int64_t clauses = pick(1, 2);
        for (std::int64_t n = 0; n < clauses; ++n) {
            clause c = term_clause(qualified(term()));
            if (f_.where_or_not && chance(25)) c.terms.push_back(qualified(term()));
            if (f_.where_or_not && chance(15)) c.negated = true;
            out.push_back(std::move(c));
        }
        // The same column unqualified and written with a table, or with two tables.
        if (qualify && several && chance(25)) {
            condition twin = out[0].terms[0];
            for (int tries = 0; tries < 30; ++tries)
                if (condition other = term(); other.column == twin.column) {
                    twin = std::move(other);
                    break;
                }
            twin.table = out[0].terms[0].table.empty() ? one_of(from) : std::string();
            out.push_back(term_clause(std::move(twin)));
        }
        // Over three tables, at times terms on two of them that keep no row (k is 0 to 4).
        if (qualify && from.size() > 2 && chance(10)) {
            out.clear();
            for (std::size_t n = 1; n < from.size(); ++n)
                out.push_back(term_clause({"k", chance(50) ? ">" : "=", 5, "", from[n]}));
        }
        if (f_.unknown_columns && chance(3)) {
            condition unknown{chance(50) ? "vv" : "zz", one_of(ops_of_numbers()), pick(-3, 3), ""};
            if (qualify && chance(40)) unknown.table = one_of(from);
            out[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(out.size()) - 1))].terms.push_back(
                std::move(unknown));
        }
        return out;
    }
    static const std::vector<std::string>& ops_of_numbers() {
        static const std::vector<std::string> ops = {">", "<", ">=", "<=", "!=", "="};
        return ops;
    }

    item plain_item() {
        if (f_.arithmetic && chance(20)) {
            static const std::vector<std::string> texts = {"d + 1", "i * 2", "d - i"};
            const std::string& t = one_of(texts);
            return {t, "", t};
        }
        static const std::vector<std::string> columns = {"k", "d", "i", "s", "y", "b", "ts"};
        const std::string& c = one_of(columns);
        return {c, "", c};
    }

    bool plain(statement& s) {
        if (!f_.plain_columns) return false;
        s.from.push_back(table());
        const int extra = static_cast<int>(pick(0, 9));
        if (extra == 0 && f_.two_tables) {
            other_tables(s);
        } else if (extra == 1 && f_.asof_join) {
            s.asof = s.from[0] == "t0" ? "t1" : "t0";
        }
        if (chance(70)) s.items.push_back({"$timestamp", "", "$timestamp"});
        const std::int64_t n = pick(1, 4);
        for (std::int64_t c = 0; c < n; ++c) {
            item it = plain_item();
            // A joined or pivoted select takes columns as they are.
            const bool arithmetic = it.column.find(' ') != std::string::npos;
            if (arithmetic && (!s.asof.empty() || extra == 4)) continue;
            if (!s.asof.empty()) it = {s.from[0] + "." + it.column, "", s.from[0] + "." + it.column};
            // Over several tables, at times a column written with one of them.
            if (s.from.size() > 1 && f_.qualified_plain_items && !arithmetic && chance(35)) {
                const std::string column = one_of(s.from) + "." + it.column;
                it = {column, "", column};
            }
            if ((!f_.repeated_items || !s.asof.empty()) && selected(s, it.text)) continue;
            s.items.push_back(it);
        }
        if (!s.asof.empty() && chance(70)) s.items.push_back({s.asof + ".d", "", s.asof + ".d"});
        if (s.items.empty()) return false;  // every drawn item was left out
        const bool sub_selected = extra == 2 && f_.sub_select;
        if (sub_selected) {
            const std::string other = s.from[0] == "t0" ? "t1" : "t0";
            const time_range r = range_of(one_of(tables_.spans), pick(5, 200));
            item m{fmt::format("(SELECT max(d) FROM {} IN RANGE({}, {})) AS m", other,
                               random_tables::time_text(r.begin), random_tables::time_text(r.end)),
                   "", "m"};
            m.sub_table = other;
            m.sub_range = r;
            s.items.push_back(std::move(m));
        }
        s.ranges = ranges(f_.several_ranges);
        if (!s.asof.empty() && !f_.asof_join_before_1970)
            for (const time_range& r : s.ranges)
                if (r.begin.s < 1'000'000) return false;
        // A sub-select's table stands among the statement's tables: its WHERE names none.
        s.where = s.asof.empty() ? where(s.from, !sub_selected) : std::vector<clause>{};
        if (extra == 3 && f_.restrict_to && s.asof.empty()) s.restrict_to = chance(50) ? "max(d)" : "min(i)";
        if (extra == 4 && f_.pivot && s.from.size() == 1 && s.asof.empty() && !selected(s, "k")) {
            s.items.insert(s.items.begin(), {"k", "", "k"});
            s.pivot = "k";
        }
        if (f_.order_by && s.pivot.empty() && chance(30)) {
            const std::string key = s.items.back().text.find('(') == std::string::npos &&
                                            s.items.back().column != "$timestamp" && chance(70)
                                        ? s.items.back().column
                                        : std::string();
            if (!key.empty()) s.order_by.push_back(key + (chance(50) ? " DESC" : ""));
            s.order_by.push_back(chance(50) ? "$timestamp DESC" : "$timestamp");
            // What ORDER BY names must be selected.
            if (s.items[0].column != "$timestamp")
                s.items.insert(s.items.begin(), {"$timestamp", "", "$timestamp"});
        }
        limits(s);
        return true;
    }

    // LIMIT and OFFSET where the order is defined: of rows in no order they may take any.
    void limits(statement& s) {
        if (!f_.limit_offset || !s.ordered() || !chance(25)) return;
        s.limit = static_cast<std::uint64_t>(pick(0, 12));
        s.offset = chance(50) ? static_cast<std::uint64_t>(pick(1, 10)) : 0;
    }

    // An aggregation of a column the function takes, within the switches.
    item aggregation(bool grouped, bool two_tables = false) {
        struct choice {
            const char* function;
            const char* columns;  // letters of the columns it takes
            bool changes;         // sum_of_abs_changes / adjacent_count
            bool point;           // min, max, abs_min, abs_max: a state that ties
        };
        static const std::vector<choice> choices = {
            {"count", "kdist", false, false},
            {"sum", "kdi", false, false},
            {"min", "kdit", false, true},
            {"max", "kdit", false, true},
            {"first", "kdisybt", false, false},
            {"last", "kdisybt", false, false},
            {"avg", "di", false, false},
            {"abs_min", "di", false, true},
            {"abs_max", "di", false, true},
            {"spread", "di", false, false},
            {"distinct_count", "dis", false, false},
            {"sum_of_abs_changes", "di", true, false},
            {"adjacent_count", "dis", true, false},
            {"statistic", "di", false, false},
        };
        static const std::vector<std::string> statistics = {
            "harmonic_mean",       "geometric_mean",    "quadratic_mean",  "sum_of_squares",
            "sum_of_abs",          "product",           "sample_variance", "sample_stddev",
            "population_variance", "population_stddev", "skewness",        "kurtosis"};
        for (;;) {
            choice c = one_of(choices);
            if (std::string(c.function) == "statistic") {
                if (!f_.statistics) continue;
                c.function = one_of(statistics).c_str();
                if (two_tables && !f_.sample_moments_over_tables &&
                    std::string(c.function).rfind("sample_", 0) == 0)
                    continue;
            }
            if (c.changes && !(grouped ? f_.change_aggregations : f_.change_aggregations_ungrouped)) continue;
            // The rows of several tables have no one order to count adjacent changes in: refused.
            if (two_tables && std::string(c.function) == "adjacent_count") continue;
            // abs_min and abs_max of a tie between v and -v show which row won in any shape.
            if (c.point && c.function[0] == 'a' && !f_.tied_points) continue;
            const std::string columns = c.columns;
            std::string column(
                1, columns[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(columns.size()) - 1))]);
            if (column == "t") column = "ts";
            const bool text = column == "s" || column == "y" || column == "b";
            const bool symbol_of_two = two_tables && column == "y" && f_.two_tables_symbol_first_last;
            if (text && (std::string(c.function) == "first" || std::string(c.function) == "last") &&
                !f_.text_first_last && !symbol_of_two)
                continue;
            return {fmt::format("{}({})", c.function, column), c.function, column};
        }
    }

    // SELECT [$timestamp,] k, aggregations FROM t IN RANGE(...) GROUP BY k, duration PIVOT ON k:
    // often several aggregations of one column, a few buckets of the range.
    bool pivoted_groups(statement& s) {
        s.from.push_back(table());
        if (chance(40)) s.items.push_back({"$timestamp", "", "$timestamp"});
        s.items.push_back({"k", "", "k"});
        const std::int64_t n = pick(1, 4);
        for (std::int64_t c = 0; c < n; ++c) {
            item a = c > 0 && chance(50) ? aggregation_of({s.items.back().column}) : aggregation(true);
            if (a.column == "k" || (!f_.repeated_items && selected(s, a.text))) continue;
            s.items.push_back(a);
        }
        if (!s.aggregated()) return false;
        s.group_columns = {"k"};
        s.group_seconds = one_of(std::vector<std::int64_t>{7, 10, 30, 60});
        s.ranges = ranges(false, false);
        const std::int64_t length_s = s.ranges[0].end.s - s.ranges[0].begin.s;
        if (length_s > 300)
            s.group_seconds = std::max<std::int64_t>(7, length_s / pick(2, 40));
        else
            s.ranges[0].end = random_tables::plus_ns(
                s.ranges[0].begin, pick(3, 40) * s.group_seconds * random_tables::ns_per_s / 2);
        s.where = where(s.from);
        s.pivot = "k";
        return true;
    }

    bool grouped(statement& s) {
        if (f_.pivot && f_.pivot_aggregations && chance(15)) return pivoted_groups(s);
        const bool by_key = f_.group_by_key && chance(40);
        const bool by_text = f_.group_by_text && chance(15);
        const bool by_absent = f_.group_by_absent_cells && chance(15);
        const bool by_duration = f_.group_by_duration && (chance(70) || !(by_key || by_text || by_absent));
        if (!by_duration && !by_key && !by_text && !by_absent) return false;
        s.from.push_back(table());
        const bool by_column = by_key || by_text || by_absent;
        // Grouped by columns over two tables, more often with items written with their table.
        const bool keyed_pairs = by_column && f_.qualified_key_and_empty_table;
        if ((by_column ? f_.two_tables_grouped : f_.two_tables_symbol_first_last) &&
            chance(keyed_pairs ? 50 : 35))
            other_tables(s);
        if (by_key) s.group_columns.push_back("k");
        if (by_text) s.group_columns.push_back(chance(50) ? "s" : "y");
        if (by_absent) s.group_columns.push_back(chance(50) ? "ts" : "b");
        if (by_duration) s.group_seconds = one_of(std::vector<std::int64_t>{7, 10, 30, 60});
        if (by_duration && chance(40)) s.items.push_back({"$timestamp", "", "$timestamp"});
        // A GROUP BY column must be selected.
        for (const std::string& c : s.group_columns) s.items.push_back({c, "", c});
        const bool alone = f_.group_by_without_aggregation && !s.group_columns.empty() && chance(15);
        const bool qualified = f_.qualified_items && s.from.size() > 1 &&
                               (!by_column || f_.qualified_items_by_column) && chance(keyed_pairs ? 65 : 50);
        // The table the range holds no row of, that items are often written with.
        const std::string empty_table =
            qualified && keyed_pairs && chance(60) ? one_of(s.from) : std::string();
        if (!alone) {
            const std::int64_t n = pick(1, 4);
            for (std::int64_t c = 0; c < n; ++c) {
                if (qualified && f_.aggregation_pairs && chance(35)) {
                    s.items.push_back(pair_of_aggregations(s));
                    continue;
                }
                // Beside items written with their table, some unqualified ones (the rows of both).
                const bool with_table = qualified && !(f_.qualified_beside_unqualified && chance(30));
                item a = with_table && keyed_pairs && chance(35) ? aggregation_of(s.group_columns)
                                                                 : aggregation(true, s.from.size() > 1);
                if (f_.computed_aggregations_grouped && !with_table && chance(20)) a = computed(a);
                std::string table;
                if (with_table) {
                    table = !empty_table.empty() && chance(60) ? empty_table : one_of(s.from);
                    a.text = fmt::format("{}({}.{})", a.function, table, a.column);
                }
                if (f_.aggregation_arithmetic && chance(20))
                    a = arithmetic_over(a, true, s.from.size() > 1, table);
                if (f_.repeated_items || !selected(s, a.text)) s.items.push_back(a);
                // At times the same aggregation unqualified beside it.
                if (with_table && keyed_pairs && chance(40)) {
                    const item twin{fmt::format("{}({})", a.function, a.column), a.function, a.column};
                    if (f_.repeated_items || !selected(s, twin.text)) s.items.push_back(twin);
                }
            }
        }
        // At times a count of the table the range holds no row of: #0 for every key.
        if (!alone && !empty_table.empty() && chance(40)) {
            const std::string column = one_of(std::vector<std::string>{"k", "d", "i", "s", "ts"});
            s.items.push_back({fmt::format("count({}.{})", empty_table, column), "count", column});
        }
        if (!s.aggregated() && s.group_columns.empty()) return false;
        if (s.from.size() > 1 && !f_.two_tables_symbol_first_last)
            for (const item& i : s.items)
                if (i.column == "y" && (i.function == "first" || i.function == "last")) return false;
        // A duration needs a range: without IN RANGE it is refused.
        s.ranges = ranges(f_.several_ranges_grouped, !by_duration && empty_table.empty());
        if (!empty_table.empty()) {
            s.ranges[0] = gap_in(empty_table, s.ranges[0]);
            // Over three tables, at times a gap of a second table too: one table alone has rows.
            if (s.from.size() > 2 && chance(50))
                for (int tries = 0; tries < 20; ++tries) {
                    const time_range gap = gap_in(empty_table, s.ranges[0]);
                    const std::string& other = one_of(s.from);
                    if (other != empty_table && holds_no_row(other, gap)) {
                        s.ranges[0] = gap;
                        break;
                    }
                }
        }
        if (by_duration) {
            // Over days or centuries, buckets of a length that gives two to forty of them; a
            // range of seconds, begun at a gap or not, a few buckets; a second range forty at most.
            const std::int64_t length_s = s.ranges[0].end.s - s.ranges[0].begin.s;
            if (length_s > 300)
                s.group_seconds = std::max<std::int64_t>(7, length_s / pick(2, 40));
            else if (empty_table.empty())
                s.ranges[0].end = random_tables::plus_ns(
                    s.ranges[0].begin, pick(3, 40) * s.group_seconds * random_tables::ns_per_s / 2);
            if (s.ranges.size() > 1 && s.ranges[1].end.s - s.ranges[1].begin.s > 40 * s.group_seconds)
                s.ranges[1].end = {s.ranges[1].begin.s + pick(1, 40) * s.group_seconds, s.ranges[1].begin.ns};
        }
        // The ranges stay apart and in order.
        if (s.ranges.size() > 1 && s.ranges[1].begin < s.ranges[0].end) s.ranges.pop_back();
        s.where = where(s.from, f_.local_groups_named_where || !local_groups_over_tables(s));
        if (f_.having && s.aggregated() && !qualified && chance(25)) {
            // An aggregation of a GROUP BY column first, when that is on.
            for (const bool key_pass : {true, false})
                for (const item& i : s.items) {
                    const bool over_key = std::find(s.group_columns.begin(), s.group_columns.end(),
                                                    i.column) != s.group_columns.end();
                    const bool counted = i.function == "count" || i.function == "sum" || i.function == "max";
                    if (!counted || !i.operands.empty() || over_key != key_pass || !s.having.empty())
                        continue;
                    if (over_key && !f_.having_over_group_column) continue;
                    s.having = fmt::format("{} > {}", i.text, pick(-5, 10));
                }
            if (f_.having_conditions && chance(60)) s.having = having_condition(s);
        }
        // The language refuses ORDER BY beside an aggregation over a computed value.
        bool computed_operand = false;
        for (const item& i : s.items)
            computed_operand = computed_operand || !i.operands.empty() ||
                               (!i.function.empty() && i.column.find(' ') != std::string::npos);
        // ORDER BY an aggregation, then the bucket's time or the one GROUP BY column: a total order.
        const bool one_key = by_duration ? s.group_columns.empty() : s.group_columns.size() == 1;
        if (f_.order_by_aggregation && one_key && !computed_operand && chance(25)) {
            std::vector<std::string> sortable;
            for (const item& i : s.items)
                if (numeric_aggregation(i) && !statistic(i.function)) sortable.push_back(i.text);
            if (!sortable.empty()) {
                s.order_by.push_back(one_of(sortable) + (chance(50) ? " DESC" : ""));
                const std::string tie = by_duration ? "$timestamp" : s.group_columns[0];
                s.order_by.push_back(tie + (chance(50) ? " DESC" : ""));
                if (by_duration && s.items[0].column != "$timestamp")
                    s.items.insert(s.items.begin(), {"$timestamp", "", "$timestamp"});
            }
        }
        if (f_.order_by && s.order_by.empty() && by_duration && s.group_columns.empty() &&
            !computed_operand && chance(20)) {
            s.order_by.push_back("$timestamp DESC");
            if (s.items[0].column != "$timestamp")
                s.items.insert(s.items.begin(), {"$timestamp", "", "$timestamp"});
        }
        limits(s);
        return true;
    }

    // A HAVING of one or two comparisons of numeric aggregations selected with constants (any of
    // the six operators), joined by AND or OR, at times under NOT; empty where none is selected.
    std::string having_condition(const statement& s) {
        std::vector<std::string> numeric;
        for (const item& i : s.items)
            if (numeric_aggregation(i)) numeric.push_back(i.text);
        if (numeric.empty()) return {};
        const auto comparison = [&] {
            return fmt::format("{} {} {}", one_of(numeric), one_of(ops_of_numbers()), pick(-5, 10));
        };
        std::string out = comparison();
        if (chance(35)) out += (chance(50) ? " AND " : " OR ") + comparison();
        if (chance(15)) out = "NOT (" + out + ")";
        return out;
    }
    // Whether the function is one of the statistics, whose last bits depend on the order of folding.
    static bool statistic(const std::string& f) {
        return f != "avg" && (f.find("mean") != std::string::npos || f.find("var") != std::string::npos ||
                              f.find("std") != std::string::npos || f == "product" || f == "skewness" ||
                              f == "kurtosis" || f == "sum_of_squares" || f == "sum_of_abs");
    }
    // An aggregation giving a number: of a number column, or counting.
    static bool numeric_aggregation(const item& i) {
        if (i.function.empty() || !i.operands.empty()) return false;
        if (i.function == "count" || i.function == "distinct_count" || i.function == "adjacent_count")
            return true;
        return i.column != "ts" && i.column != "s" && i.column != "y" && i.column != "b";
    }

    // An aggregation of one of the columns, when a few draws give one; else the last drawn.
    item aggregation_of(const std::vector<std::string>& columns) {
        item a = aggregation(true, true);
        for (int tries = 0;
             tries < 20 && std::find(columns.begin(), columns.end(), a.column) == columns.end(); ++tries)
            a = aggregation(true, true);
        return a;
    }

    // sum(d) - sum(t0.d), max(t1.i) + max(i): an aggregation unqualified (the rows of both tables)
    // and the same written with one of them, either first.
    item pair_of_aggregations(const statement& s) {
        static const std::vector<std::string> functions = {"sum", "min", "max"};
        const std::string& function = one_of(functions);
        const std::string column = chance(50) ? "d" : "i";
        const item unqualified{fmt::format("{}({})", function, column), function, column, "", {}};
        const item with_table{
            fmt::format("{}({}.{})", function, one_of(s.from), column), function, column, "", {}};
        item out{"", function, column, chance(70) ? "-" : "+", {unqualified, with_table}};
        if (chance(50)) std::swap(out.operands[0], out.operands[1]);
        out.text = fmt::format("{} {} {}", out.operands[0].text, out.op, out.operands[1].text);
        return out;
    }

    // Arithmetic over a numeric aggregation (written with `table` where it is not empty): with a
    // literal, or with another aggregation of its column, either first; `a` where it gives no number.
    item arithmetic_over(const item& a, bool grouped, bool two_tables, const std::string& table) {
        if (!numeric_aggregation(a) || a.column.find(' ') != std::string::npos) return a;
        static const std::vector<std::string> ops = {"+", "-", "*", "*", "/", "%"};
        static const std::vector<std::string> literals = {"1", "2", "3", "10", "0", "0.5", "2.5"};
        item other{"", "", ""};
        for (int tries = 0; tries < 20 && chance(45) && other.function.empty(); ++tries) {
            item b = aggregation(grouped, two_tables);
            // count beside count: a count that may fall below zero
            if (b.column != a.column || !numeric_aggregation(b) ||
                (b.function == "count" && a.function == "count"))
                continue;
            if (!table.empty()) b.text = fmt::format("{}({}.{})", b.function, table, b.column);
            other = b;
        }
        if (other.function.empty()) {
            const std::string& literal = one_of(literals);
            other = {literal, "", literal};
        }
        item out{"", a.function, a.column, one_of(ops), {a, other}};
        if (chance(30)) std::swap(out.operands[0], out.operands[1]);
        out.text = fmt::format("{} {} {}", out.operands[0].text, out.op, out.operands[1].text);
        return out;
    }

    // The aggregation over an arithmetic of its column, where its column takes one.
    item computed(const item& a) {
        std::string column;
        if (a.column == "d") column = chance(50) ? "d + 1" : "d - i";
        if (a.column == "i") column = "i * 2";
        if (column.empty()) return a;
        return {fmt::format("{}({})", a.function, column), a.function, column};
    }

    bool aggregated(statement& s) {
        if (!f_.aggregation_without_group_by) return false;
        s.from.push_back(table());
        if (f_.two_tables_aggregated && chance(20)) {
            other_tables(s);
            if (f_.restrict_to && chance(50)) s.restrict_to = chance(50) ? "max(d)" : "min(i)";
        }
        const bool qualified = f_.qualified_items_ungrouped && s.from.size() > 1 && chance(50);
        const std::int64_t n = pick(1, 4);
        for (std::int64_t c = 0; c < n; ++c) {
            if (qualified && f_.aggregation_pairs && chance(25)) {
                s.items.push_back(pair_of_aggregations(s));
                continue;
            }
            item a = aggregation(false, s.from.size() > 1);
            std::string table;
            if (qualified && chance(60)) {
                table = one_of(s.from);
                a.text = fmt::format("{}({}.{})", a.function, table, a.column);
            } else if (f_.computed_aggregations && chance(30)) {
                a = computed(a);
            }
            if (f_.aggregation_arithmetic && chance(25))
                a = arithmetic_over(a, false, s.from.size() > 1, table);
            // A tie between point states shows in the row's time, which only this shape carries.
            const bool point = a.function == "min" || a.function == "max" || a.function == "abs_min" ||
                               a.function == "abs_max";
            if ((point && !f_.tied_points) || (!f_.repeated_items && selected(s, a.text))) continue;
            s.items.push_back(a);
        }
        if (s.items.empty()) return false;
        if (chance(30)) s.items.insert(s.items.begin(), {"$timestamp", "", "$timestamp"});
        s.ranges = ranges(f_.several_ranges_aggregated);
        s.where = where(s.from);
        return true;
    }

    std::mt19937_64 random_;
    statement_features f_;
    const random_tables::tables& tables_;
};

}  // namespace mvl::road_testing::random_statements
