// The rows a statement must give, computed from the rows written, over one, two or three FROM
// tables, in its ranges (of seconds to centuries, the default range from 1970 to 5000 without IN
// RANGE) and the rows each table keeps of its WHERE (row_conditions.h): plain selects (columns,
// arithmetic, several ranges, ORDER BY a column and $timestamp, RESTRICT TO over one table, LIMIT
// and OFFSET; the rows of several tables one table after the other, by name; a table gives rows
// where an item reads one of its columns, a column written with another table null in them),
// aggregations without GROUP BY (first, last, min, max, abs_min and abs_max at the time of the row
// they pick, the others at the null time; over several ranges each range's rows as that range
// alone gives them, an aggregation without a value there null in the range's row at the null
// time; over several tables the unqualified aggregations and those of each table written with it
// make rows apart), and GROUP BY a duration, columns or both, with count, sum, min, max,
// abs_min, abs_max, first, last, spread, distinct_count, sum_of_abs_changes, adjacent_count and
// the statistics of statistic_folds.h (avg, the other means, variances and the like; unqualified:
// the rows of every table; written with their table: that table's rows), or columns
// without aggregation. Over several ranges each range is grouped apart. Buckets begin at their
// range's begin, the last one cut at its end; a bucket that holds no row is a row (count 0) only when
// a count is selected, and a bucket whose every aggregation is null is no row. GROUP BY a column
// gives a row per value (null, for null and absent cells, included) that some row of the range
// holds. Folds run over the non-null values in time order; min, max, abs_min and abs_max keep the
// earlier of rows that tie (v and -v of one table at one time tie in an order the model leaves
// out). Items printed alike give one column (output_names.h), each row once. HAVING keeps the rows
// whose item exceeds its constant. Statements outside this are not modelled (`expected` gives
// nothing) and meet only the differential checks.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "tests/road/aggregation_arithmetic.h"
#include "tests/road/asof_model.h"
#include "tests/road/output_names.h"
#include "tests/road/pivot_model.h"
#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_conditions.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/statistic_folds.h"

namespace mvl::road_testing::row_model {

using output_names::distinct_items;
using random_statements::item;
using random_statements::statement;
using random_tables::point;
using statement_results::cell;

using random_statements::default_range;

// The statement's ranges, the default one where it names none.
inline std::vector<random_statements::time_range> ranges_read(const statement& s) {
    return s.ranges.empty() ? std::vector<random_statements::time_range>{default_range()} : s.ranges;
}

// The rows of the statement's tables that its ranges and WHERE keep, in time order.
inline std::vector<const random_tables::row*> kept_rows(const statement& s, const random_tables::tables& t) {
    std::vector<const random_tables::row*> out;
    const std::vector<random_statements::time_range> ranges = ranges_read(s);
    for (const random_tables::table& table : t.all) {
        if (std::find(s.from.begin(), s.from.end(), table.name) == s.from.end()) continue;
        for (const random_tables::row& r : table.rows) {
            bool in_range = false;
            for (const random_statements::time_range& range : ranges)
                in_range = in_range || (r.t >= range.begin && r.t < range.end);
            if (in_range && kept_by(r, table.name, s.from.size() > 1, s.where)) out.push_back(&r);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const random_tables::row* a, const random_tables::row* b) { return a->t < b->t; });
    return out;
}

// Whether two of the rows share a time: which of them a RESTRICT TO keeps, and the order a fold
// over several tables meets them in, are then outside the model.
inline bool times_shared(const std::vector<const random_tables::row*>& rows) {
    for (std::size_t n = 1; n < rows.size(); ++n)
        if (!(rows[n - 1]->t < rows[n]->t)) return true;
    return false;
}

// The cell of a fold whose result the model cannot tell; a statement holding one is left out.
inline cell untold_cell() {
    return {-2, "not modelled", 0};
}
inline bool untold(const cell& c) {
    return c.type == untold_cell().type;
}

// Whether x is of smaller magnitude than y, two values of one type: a number's absolute value, a
// time's seconds and nanoseconds each taken absolute, compared in turn.
inline bool smaller_magnitude(const value& x, const value& y) {
    if (std::holds_alternative<double>(x))
        return std::fabs(std::get<double>(x)) < std::fabs(std::get<double>(y));
    if (std::holds_alternative<std::int64_t>(x))
        return std::abs(std::get<std::int64_t>(x)) < std::abs(std::get<std::int64_t>(y));
    const point& p = std::get<point>(x);
    const point& q = std::get<point>(y);
    return point{std::abs(p.s), std::abs(p.ns)} < point{std::abs(q.s), std::abs(q.ns)};
}

// Whether x takes the place of the value kept so far by min, max, abs_min or abs_max: only a
// strictly better one does, so that of equals the earlier row stays.
inline bool replaces(const std::string& function, const value& x, const value& kept) {
    if (function == "min") return x < kept;
    if (function == "max") return kept < x;
    if (function == "abs_min") return smaller_magnitude(x, kept);
    if (function == "abs_max") return smaller_magnitude(kept, x);
    return false;
}

// The row a picking aggregation takes among rows in time order: the first or the last with a
// value, or the earliest of those holding the least or the greatest value or magnitude; null when
// no row has a value.
inline const random_tables::row* picked_row(const item& a,
                                            const std::vector<const random_tables::row*>& rows) {
    const random_tables::row* picked = nullptr;
    value kept;
    for (const random_tables::row* r : rows) {
        value x = value_of(*r, a.column);
        if (std::holds_alternative<std::monostate>(x)) continue;
        if (picked == nullptr || a.function == "last" || replaces(a.function, x, kept))
            picked = r, kept = std::move(x);
    }
    return picked;
}

// abs_min or abs_max over the rows in time order: the first row of the winning magnitude, or
// nothing when a row of another value ties with it at its own time, whose order the nodes keep.
inline std::optional<const random_tables::row*> magnitude_pick(
    const item& a, const std::vector<const random_tables::row*>& rows) {
    const random_tables::row* picked = picked_row(a, rows);
    if (picked == nullptr) return picked;
    const value kept = value_of(*picked, a.column);
    for (const random_tables::row* r : rows) {
        if (r->t != picked->t) continue;
        const value x = value_of(*r, a.column);
        if (std::holds_alternative<std::monostate>(x) || x == kept) continue;
        if (!smaller_magnitude(x, kept) && !smaller_magnitude(kept, x)) return std::nullopt;
    }
    return picked;
}

// One aggregation folded over a group's rows in time order.
inline cell fold(const item& a, const std::vector<const random_tables::row*>& rows) {
    std::vector<value> v;
    for (const random_tables::row* r : rows) {
        value x = value_of(*r, a.column);
        if (!std::holds_alternative<std::monostate>(x)) v.push_back(std::move(x));
    }
    if (a.function == "count") return count_cell(v.size());
    // Only count gives a value for no value.
    if (v.empty()) return statement_results::null_cell();
    if (a.function == "distinct_count") return count_cell(std::set<value>(v.begin(), v.end()).size());
    if (v.empty()) return statement_results::null_cell();
    if (a.function == "adjacent_count") {
        std::uint64_t n = 0;
        for (std::size_t k = 1; k < v.size(); ++k) n += v[k] == v[k - 1] ? 0 : 1;
        return count_cell(n);
    }
    if (a.function == "first") return cell_of(v.front());
    if (a.function == "last") return cell_of(v.back());
    if (a.function == "min") return cell_of(*std::min_element(v.begin(), v.end()));
    if (a.function == "max") return cell_of(*std::max_element(v.begin(), v.end()));
    if (a.function == "abs_min" || a.function == "abs_max") {
        const auto picked = magnitude_pick(a, rows);
        return picked ? cell_of(value_of(**picked, a.column)) : untold_cell();
    }
    if (statistic_function(a.function)) {
        const std::optional<cell> c = statistic(a.function, v);
        return c ? *c : untold_cell();
    }
    const bool real = std::holds_alternative<double>(v[0]);
    const auto number = [real](const value& x) {
        return real ? std::get<double>(x) : static_cast<double>(std::get<std::int64_t>(x));
    };
    const auto as_type = [real](double x) {
        return real ? cell_of(x) : cell_of(static_cast<std::int64_t>(x));
    };
    if (a.function == "spread") {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return as_type(number(*high) - number(*low));
    }
    double sum = 0;
    if (a.function == "sum")
        for (const value& x : v) sum += number(x);
    else if (a.function == "sum_of_abs_changes")
        for (std::size_t k = 1; k < v.size(); ++k) sum += std::fabs(number(v[k]) - number(v[k - 1]));
    else
        return untold_cell();
    return as_type(sum);
}

inline bool modelled_function(const std::string& f) {
    return f == "count" || f == "sum" || f == "min" || f == "max" || f == "first" || f == "last" ||
           f == "spread" || f == "distinct_count" || f == "sum_of_abs_changes" || f == "adjacent_count" ||
           f == "abs_min" || f == "abs_max" || statistic_function(f);
}

inline std::vector<statement_results::row> limited(std::vector<statement_results::row> rows,
                                                   const statement& s) {
    const std::size_t skip = std::min<std::size_t>(rows.size(), s.offset);
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(skip));
    if (s.limit != 0 && rows.size() > s.limit) rows.resize(s.limit);
    return rows;
}

// Whether the aggregation stands at the row it picks (first, last, min, max, abs_min, abs_max)
// rather than at the null time.
inline bool picks_a_row(const std::string& f) {
    return f == "first" || f == "last" || f == "min" || f == "max" || f == "abs_min" || f == "abs_max";
}

// The time of the row a picking aggregation takes among rows in time order, one at least with a
// value.
inline point picked_time(const item& a, const std::vector<const random_tables::row*>& rows) {
    return picked_row(a, rows)->t;
}

// The table an aggregation is written with (sum(t0.d)), or empty for an unqualified one, which
// folds the rows of every FROM table; of arithmetic, the table its aggregations share, or nothing
// where they differ (sum(d) - sum(t0.d)).
inline std::optional<std::string> shared_table(const item& i);
inline std::string table_of_item(const item& i) {
    if (!i.operands.empty()) return shared_table(i).value_or("?");
    const std::size_t open = i.text.find('(');
    const std::string operand = open == std::string::npos ? std::string() : i.text.substr(open + 1);
    const std::string tail = "." + i.column + ")";
    if (i.function.empty() || operand.size() <= tail.size() ||
        operand.compare(operand.size() - tail.size(), tail.size(), tail) != 0)
        return {};
    return operand.substr(0, operand.size() - tail.size());
}

inline std::optional<std::string> shared_table(const item& i) {
    std::optional<std::string> out;
    for (const item& a : i.operands) {
        if (a.function.empty() && a.operands.empty()) continue;  // a literal
        const std::string table = table_of_item(a);
        if (out && *out != table) return std::nullopt;
        out = table;
    }
    return out.value_or(std::string());
}

// Whether the row is one of the named table's.
inline bool row_of(const random_tables::row* r, const random_tables::tables& t, const std::string& name) {
    for (const random_tables::table& table : t.all)
        if (table.name == name && !table.rows.empty())
            return r >= table.rows.data() && r < table.rows.data() + table.rows.size();
    return false;
}

// An aggregation's cell over rows in time order, or arithmetic over aggregations and literals,
// with the time it stands at (a null of a zero divisor too); `valued` where every aggregation in it
// has a value (arithmetic with one that has none gives no row, as that aggregation alone). Nothing
// where the model cannot tell it.
struct placed_cell {
    cell value;
    std::optional<point> at;
    bool valued = false;
};
inline std::optional<placed_cell> placed(const item& i, const std::vector<const random_tables::row*>& rows) {
    if (i.operands.empty() && i.function.empty() && literal_number(i.column))
        return placed_cell{literal_cell(i.column), std::nullopt, true};
    if (i.operands.empty()) {
        if (!modelled_function(i.function)) return std::nullopt;
        const cell c = fold(i, rows);
        if (untold(c)) return std::nullopt;
        const bool valued = holds_values(c);
        return placed_cell{
            c, valued && picks_a_row(i.function) ? std::optional<point>(picked_time(i, rows)) : std::nullopt,
            valued};
    }
    const auto a = placed(i.operands[0], rows), b = placed(i.operands[1], rows);
    if (!a || !b) return std::nullopt;
    const auto c = arithmetic_cell(a->value, i.op, b->value);
    if (!c) return std::nullopt;
    return placed_cell{*c, common_time(a->at, b->at), a->valued && b->valued};
}

// The aggregations of the rows, each at its own time: those that pick a row at that row's, the
// others at the null time; aggregations at one time share a row (the null time first), a row is
// padded with nulls and its plain items hold its time. An aggregation without a value gives no
// row, or, when `null_held`, holds its null in the row at the null time.
inline std::optional<std::vector<statement_results::row>> rows_by_time(
    const statement& s, const std::vector<const random_tables::row*>& rows, bool null_held,
    const std::function<bool(const item&)>& folds = [](const item&) { return true; }) {
    std::map<std::optional<point>, statement_results::row> at;
    const auto row_at = [&](const std::optional<point>& time) -> statement_results::row& {
        statement_results::row& r = at[time];
        if (r.empty()) r.assign(s.items.size(), statement_results::null_cell());
        return r;
    };
    for (std::size_t n = 0; n < s.items.size(); ++n) {
        const item& i = s.items[n];
        if (i.function.empty() || !folds(i)) continue;
        const std::optional<placed_cell> c = placed(i, rows);
        if (!c) return std::nullopt;
        if (!c->valued && !null_held) continue;
        row_at(c->valued ? c->at : std::nullopt)[n] = c->value;
    }
    std::vector<statement_results::row> out;
    for (auto& [time, cells] : at) {
        for (std::size_t n = 0; n < s.items.size(); ++n)
            if (s.items[n].function.empty())
                cells[n] = time ? cell_of(*time) : statement_results::null_cell();
        out.push_back(std::move(cells));
    }
    return out;
}

// An aggregation without GROUP BY: over one range its aggregations by time; over several each
// range's rows as that range alone gives them, except that an aggregation without a value in the
// range holds its null in the range's row at the null time, so that every range keeps its row
// there. Over several FROM tables the unqualified aggregations (over every table's rows) and those
// written with each table (over its rows) make rows apart, each set as if it were selected alone,
// null in the others' columns.
inline std::optional<std::vector<statement_results::row>> ungrouped_rows(
    const statement& s, const random_tables::tables& t, const std::vector<const random_tables::row*>& rows) {
    std::set<std::string> sets;
    for (const item& i : s.items)
        if (!i.function.empty()) sets.insert(table_of_item(i));
    std::vector<statement_results::row> out;
    for (const std::string& table : sets) {
        std::vector<const random_tables::row*> own;
        for (const random_tables::row* r : rows)
            if (table.empty() || row_of(r, t, table)) own.push_back(r);
        const auto folds = [&table](const item& i) { return table_of_item(i) == table; };
        for (const random_statements::time_range& range : s.ranges) {
            std::vector<const random_tables::row*> within;
            for (const random_tables::row* r : own)
                if (s.ranges.size() == 1 || (r->t >= range.begin && r->t < range.end)) within.push_back(r);
            auto range_out = rows_by_time(s, within, s.ranges.size() > 1, folds);
            if (!range_out) return std::nullopt;
            out.insert(out.end(), range_out->begin(), range_out->end());
        }
    }
    return out;
}

// The rows computed with a cell per item, narrowed to a cell per distinct item name.
inline std::vector<statement_results::row> distinct_columns(std::vector<statement_results::row> rows,
                                                            const statement& s) {
    const std::vector<std::size_t> kept = distinct_items(s);
    if (kept.size() == s.items.size()) return rows;
    for (statement_results::row& r : rows) {
        statement_results::row narrowed;
        for (const std::size_t n : kept) narrowed.push_back(r[n]);
        r = std::move(narrowed);
    }
    return rows;
}

// GROUP BY a duration, columns or both, over one FROM table or two: groups keyed by (bucket,
// key values), a bucket's index or 0 without a duration, a GROUP BY column's value (null for a
// null or absent cell) each. A group that rows of both tables hold is one row; an unqualified
// aggregation folds the rows of both, one written with its table that table's rows alone (count
// 0 and nulls where it has none). Two aggregations joined (sum(d) - sum(t0.d)) each fold their
// rows, and the bucket is a row when either has a value.
inline std::optional<std::vector<statement_results::row>> grouped_rows(
    const statement& s, const random_tables::tables& t, const std::vector<const random_tables::row*>& rows) {
    for (const item& i : s.items)
        for (const item& a : i.operands.empty() ? std::vector<item>{i} : i.operands) {
            const std::string table = table_of_item(a);
            if (!a.function.empty() && !modelled_function(a.function)) return std::nullopt;
            if (!table.empty() && std::find(s.from.begin(), s.from.end(), table) == s.from.end())
                return std::nullopt;
        }
    const bool by_columns = !s.group_columns.empty();
    const std::int64_t bucket_ns = s.group_seconds * random_tables::ns_per_s;
    // Each range is grouped apart: (range, bucket of that range, key values).
    struct key {
        std::size_t range;
        std::int64_t bucket;
        std::vector<value> values;
        auto operator<=>(const key&) const = default;
    };
    std::map<key, std::vector<const random_tables::row*>> groups;
    // The buckets that no row fills are rows only when an aggregation gives a value for none
    // (the counts); a null for none leaves the bucket out.
    bool counted = false;
    for (const item& i : s.items)
        for (const item& a : i.operands.empty() ? std::vector<item>{i} : i.operands)
            counted = counted || a.function == "count";
    for (std::size_t n = 0; n < s.ranges.size() && s.group_seconds != 0 && !by_columns && counted; ++n) {
        const __int128 length = random_tables::ns_between(s.ranges[n].begin, s.ranges[n].end);
        for (std::int64_t b = 0; static_cast<__int128>(b) * bucket_ns < length; ++b) groups[{n, b, {}}];
    }
    for (const random_tables::row* r : rows) {
        std::size_t n = 0;
        while (!(r->t >= s.ranges[n].begin && r->t < s.ranges[n].end)) ++n;
        std::vector<value> values;
        for (const std::string& c : s.group_columns) values.push_back(value_of(*r, c));
        const auto bucket = static_cast<std::int64_t>(
            s.group_seconds == 0 ? 0 : random_tables::ns_between(s.ranges[n].begin, r->t) / bucket_ns);
        groups[{n, bucket, std::move(values)}].push_back(r);
    }
    // An aggregation folds the rows of its table, or of every table when it is written without one.
    const auto folded = [&t](const item& a, const std::vector<const random_tables::row*>& members) {
        const std::string table = table_of_item(a);
        if (table.empty()) return fold(a, members);
        std::vector<const random_tables::row*> own;
        for (const random_tables::row* r : members)
            if (row_of(r, t, table)) own.push_back(r);
        return fold(a, own);
    };
    std::vector<statement_results::row> out;
    for (const auto& [at, members] : groups) {
        statement_results::row cells;
        // A bucket whose every aggregation is null for it is no row; a key's group is.
        bool valued = by_columns;
        for (std::size_t n = 0; n < s.items.size(); ++n) {
            const item& i = s.items[n];
            const auto column = std::find(s.group_columns.begin(), s.group_columns.end(), i.column);
            if (i.column == "$timestamp" && i.function.empty()) {
                // Without a duration the groups have no bucket: not modelled.
                if (s.group_seconds == 0) return std::nullopt;
                cells.push_back(cell_of(random_tables::plus_wide_ns(
                    s.ranges[at.range].begin, static_cast<__int128>(at.bucket) * bucket_ns)));
            } else if (i.function.empty()) {
                if (column == s.group_columns.end()) return std::nullopt;
                cells.push_back(
                    cell_of(at.values[static_cast<std::size_t>(column - s.group_columns.begin())]));
            } else if (!i.operands.empty()) {
                // A literal counts for no value of the bucket.
                const auto operand = [&, &group = members](const item& a) -> std::optional<cell> {
                    if (a.function.empty()) return literal_cell(a.column);
                    const cell c = folded(a, group);
                    if (untold(c)) return std::nullopt;
                    valued = valued || holds_values(c);
                    return c;
                };
                const auto a = operand(i.operands[0]), b = operand(i.operands[1]);
                const auto c = a && b ? arithmetic_cell(*a, i.op, *b) : std::nullopt;
                if (!c) return std::nullopt;
                cells.push_back(*c);
            } else {
                cells.push_back(folded(i, members));
                if (untold(cells.back())) return std::nullopt;
                valued = valued || holds_values(cells.back());
            }
        }
        if (valued) out.push_back(std::move(cells));
    }
    return out;
}

// Whether two rows of one table share a time: the nodes keep such rows in an order of their own,
// which a plain select shows and first and last fold in.
inline bool times_shared_in_a_table(const std::vector<const random_tables::row*>& rows,
                                    const random_tables::tables& t) {
    for (const random_tables::table& table : t.all) {
        std::vector<const random_tables::row*> own;
        for (const random_tables::row* r : rows)
            if (row_of(r, t, table.name)) own.push_back(r);
        if (times_shared(own)) return true;
    }
    return false;
}

// Whether the rows show the order the nodes keep rows of one table at one time in: a plain select
// in time order or cut by LIMIT and OFFSET, a RESTRICT TO, and the folds that meet rows in order
// (first, last, the changes); counts, sums, min and max and the other folds do not.
inline bool order_at_one_time_shows(const statement& s) {
    if (!s.aggregated() && !s.grouped()) return s.ordered() || s.limit != 0 || s.offset != 0;
    if (!s.restrict_to.empty()) return true;
    for (const item& i : s.items)
        for (const item& a : i.operands.empty() ? std::vector<item>{i} : i.operands)
            if (a.function == "first" || a.function == "last" || a.function == "sum_of_abs_changes" ||
                a.function == "adjacent_count")
                return true;
    return false;
}

// The rows HAVING keeps: one or two comparisons of a selected item with a constant, joined by AND
// or OR, at times under NOT. A cell compares as a number, a null one as NaN (so that only != holds
// of it, and NOT turns the others true); a count as its number. A time or a text against a number
// is no comparison the language makes, null, so its row goes under the one form the generator
// writes of them ("max(ts) > c"). A double within the comparison's tolerance of its constant is
// left out: the nodes' order of folding may put it on either side.
inline std::optional<std::vector<statement_results::row>> having_kept(
    std::vector<statement_results::row> rows, const statement& s) {
    if (s.having.empty()) return rows;
    std::string text = s.having;
    const bool negated = text.rfind("NOT (", 0) == 0;
    if (negated) text = text.substr(5, text.size() - 6);
    struct comparison {
        std::size_t column;
        std::string op;
        double bound;
    };
    std::vector<comparison> terms;
    bool any = false;  // joined by OR
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t a = text.find(" AND ", at), o = text.find(" OR ", at);
        const std::size_t end = std::min(a, o);
        const std::string term = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end != std::string::npos) any = end == o;
        at = end == std::string::npos ? end : end + (end == o ? 4 : 5);
        std::size_t op_at = std::string::npos, op_length = 0;
        for (const char* op : {" >= ", " <= ", " != ", " > ", " < ", " = "})
            if (const std::size_t p = term.rfind(op); p != std::string::npos && op_at == std::string::npos)
                op_at = p, op_length = std::char_traits<char>::length(op);
        if (op_at == std::string::npos) return std::nullopt;
        const std::string name = term.substr(0, op_at);
        std::size_t column = s.items.size();
        for (std::size_t n = 0; n < s.items.size() && column == s.items.size(); ++n)
            if (s.items[n].text == name) column = n;
        if (column == s.items.size()) return std::nullopt;
        terms.push_back(
            {column, term.substr(op_at + 1, op_length - 2), std::stod(term.substr(op_at + op_length))});
    }
    const bool plain_greater = !negated && terms.size() == 1 && terms[0].op == ">";
    bool untold_row = false;
    std::erase_if(rows, [&](const statement_results::row& r) {
        std::optional<bool> kept;
        for (const comparison& c : terms) {
            const cell& x = r[c.column];
            double v = std::numeric_limits<double>::quiet_NaN();
            if (x.type == MVL_QUERY_CELL_DOUBLE) {
                v = x.real;
                if (std::fabs(v - c.bound) <= 1e-9 * std::max(1.0, std::fabs(v))) untold_row = true;
            } else if (x.type == MVL_QUERY_CELL_COUNT) {
                v = std::stod(x.text.substr(1));
            } else if (x.type == MVL_QUERY_CELL_INT64) {
                v = static_cast<double>(std::stoll(x.text));
            } else if (x.type != MVL_QUERY_CELL_NULL && !plain_greater) {
                untold_row = true;
            }
            const bool holds = c.op == ">"    ? v > c.bound
                               : c.op == "<"  ? v < c.bound
                               : c.op == ">=" ? v >= c.bound
                               : c.op == "<=" ? v <= c.bound
                               : c.op == "="  ? v == c.bound
                                              : v != c.bound;
            kept = !kept ? holds : any ? (*kept || holds) : (*kept && holds);
        }
        return kept.value_or(false) == negated;
    });
    if (untold_row) return std::nullopt;
    return rows;
}

// The name of the table the row is one of.
inline std::string table_of_row(const random_tables::row* r, const random_tables::tables& t) {
    for (const random_tables::table& table : t.all)
        if (row_of(r, t, table.name)) return table.name;
    return {};
}

// A plain item's value in a row of `table`: a column written with another table is null there.
inline value plain_value(const random_tables::row& r, const std::string& table, const std::string& column) {
    const std::size_t dot = column.find('.');
    if (dot == std::string::npos) return value_of(r, column);
    return column.compare(0, dot, table) == 0 ? value_of(r, column.substr(dot + 1)) : value();
}

// An item as written without its table: t0.i as i, sum(t0.d) as sum(d).
inline std::string unqualified_text(const item& i) {
    if (i.function.empty()) {
        const std::size_t dot = i.column.find('.');
        return dot == std::string::npos ? i.text : i.column.substr(dot + 1);
    }
    const std::string table = table_of_item(i);
    std::string out = i.text;
    if (!table.empty()) out.erase(out.find(table + "."), table.size() + 1);
    return out;
}

// An ORDER BY key: the item it sorts by (the first that matches it) and its direction; nothing
// when no item matches. An item matches when written as the key is, or, for a key of an
// unqualified column or aggregation of one, when it is the same column or aggregation written
// with any table: ORDER BY i beside t0.i, i sorts by t0.i.
struct order_key {
    std::size_t item = 0;
    bool descending = false;
};
inline std::optional<order_key> order_key_of(const statement& s, const std::string& written) {
    const bool descending = written.size() > 5 && written.compare(written.size() - 5, 5, " DESC") == 0;
    const std::string key = descending ? written.substr(0, written.size() - 5) : written;
    const auto own =
        std::find_if(s.items.begin(), s.items.end(), [&](const item& i) { return i.text == key; });
    const bool any_table = own != s.items.end() && own->operands.empty() &&
                           own->column.find_first_of(" .") == std::string::npos &&
                           table_of_item(*own).empty();
    for (std::size_t n = 0; n < s.items.size(); ++n) {
        const item& i = s.items[n];
        if (i.text == key ||
            (any_table && i.operands.empty() && i.function == own->function && unqualified_text(i) == key))
            return order_key{n, descending};
    }
    return std::nullopt;
}

// The statement's ORDER BY keys in turn; nothing when one matches no item.
inline std::optional<std::vector<order_key>> order_keys(const statement& s) {
    std::vector<order_key> keys;
    for (const std::string& k : s.order_by) {
        const std::optional<order_key> key = order_key_of(s, k);
        if (!key) return std::nullopt;
        keys.push_back(*key);
    }
    return keys;
}

// The rows of a plain select in ORDER BY order: keys compared in turn, a null before every value
// (so last where the key is DESC), and rows equal on every key in the order they come, those of
// the first FROM table (by name) before the second's. Nothing for a key no item matches.
inline std::optional<std::vector<const random_tables::row*>> order_by_sorted(
    std::vector<const random_tables::row*> rows, const statement& s, const random_tables::tables& t) {
    const std::optional<std::vector<order_key>> keys = order_keys(s);
    if (!keys) return std::nullopt;
    std::stable_sort(rows.begin(), rows.end(), [&](const random_tables::row* a, const random_tables::row* b) {
        for (const order_key& k : *keys) {
            const std::string& column = s.items[k.item].column;
            const value x = plain_value(*a, table_of_row(a, t), column);
            const value y = plain_value(*b, table_of_row(b, t), column);
            if (x != y) return k.descending ? y < x : x < y;
        }
        return false;
    });
    return rows;
}

// A plain select's rows, a cell per item; nothing for a sub-select's m (expected() takes it
// out and puts its cell back). The rows are those of each FROM table in turn (by name), then put
// in ORDER BY order. A table gives rows where an item reads a column of it (unqualified, or written with
// it), or where no item reads a column at all ($timestamp alone); a column written with another
// table is null in its rows.
inline std::optional<std::vector<statement_results::row>> plain_rows(
    const statement& s, const random_tables::tables& t, const std::vector<const random_tables::row*>& rows) {
    std::set<std::string> reading;  // the tables items read, "" for every one
    for (const item& i : s.items) {
        if (i.column == "m") return std::nullopt;
        if (i.column == "$timestamp") continue;
        const std::size_t dot = i.column.find('.');
        reading.insert(dot == std::string::npos ? std::string() : i.column.substr(0, dot));
    }
    std::vector<const random_tables::row*> in_tables;
    for (const random_tables::table& table : t.all) {
        if (!reading.empty() && reading.count("") == 0 && reading.count(table.name) == 0) continue;
        for (const random_tables::row* r : rows)
            if (row_of(r, t, table.name)) in_tables.push_back(r);
    }
    const auto sorted = order_by_sorted(std::move(in_tables), s, t);
    if (!sorted) return std::nullopt;
    std::vector<statement_results::row> out;
    for (const random_tables::row* r : *sorted) {
        statement_results::row cells;
        const std::string table = table_of_row(r, t);
        for (const item& i : s.items) cells.push_back(cell_of(plain_value(*r, table, i.column)));
        out.push_back(std::move(cells));
    }
    return out;
}

// A plain select of one table PIVOT ON k: a column per value of k that a kept row holds and
// selected column (a column selected twice once), after $timestamp when it is selected (the
// columns that stay take the first places, whatever their place in the selection). The columns go
// by value in ascending order, a value's columns in name order. A value's columns stand as a
// table's do, so each kept row is a row of its value's cells, null in the other values' columns
// (the rows go value after value, the values in the byte order of their texts: unordered here).
inline std::optional<std::vector<statement_results::row>> pivoted_rows(const statement& s,
                                                                       const random_tables::tables& t) {
    if (s.from.size() != 1 || !s.asof.empty() || s.aggregated() || s.grouped() || !s.restrict_to.empty() ||
        !s.order_by.empty() || s.limit != 0 || s.offset != 0 || s.pivot != "k")
        return std::nullopt;
    bool timestamp = false;
    std::set<std::string> columns;
    for (const item& i : s.items) {
        const std::string& c = i.column;
        if (c.find_first_of(" .") != std::string::npos || c == "m") return std::nullopt;
        if (c == "$timestamp")
            timestamp = true;
        else if (c != "k")
            columns.insert(c);
    }
    for (const random_statements::time_range& range : s.ranges)
        if (range.end < range.begin) return std::nullopt;
    // Without a value column no column holds a row, so there is none.
    if (columns.empty()) return std::vector<statement_results::row>{};
    std::map<std::int64_t, std::vector<const random_tables::row*>> by_value;
    for (const random_tables::row* r : kept_rows(s, t)) by_value[r->k].push_back(r);
    std::vector<statement_results::row> out;
    std::size_t before = 0;  // the cells of the values before this one
    for (const auto& [k, own] : by_value) {
        for (const random_tables::row* r : own) {
            statement_results::row cells(before, statement_results::null_cell());
            if (timestamp) cells.insert(cells.begin(), cell_of(r->t));
            for (const std::string& c : columns) cells.push_back(cell_of(value_of(*r, c)));
            cells.resize((timestamp ? 1 : 0) + by_value.size() * columns.size(),
                         statement_results::null_cell());
            out.push_back(std::move(cells));
        }
        before += columns.size();
    }
    return out;
}

// Whether cell x goes before y in ascending order: a null first, then by value.
inline bool cell_before(const cell& x, const cell& y) {
    if (x.type == MVL_QUERY_CELL_NULL || y.type == MVL_QUERY_CELL_NULL)
        return x.type == MVL_QUERY_CELL_NULL && y.type != MVL_QUERY_CELL_NULL;
    if (x.type == MVL_QUERY_CELL_DOUBLE) return x.real < y.real;
    if (x.type == MVL_QUERY_CELL_INT64) return std::stoll(x.text) < std::stoll(y.text);
    if (x.type == MVL_QUERY_CELL_COUNT) return std::stoull(x.text.substr(1)) < std::stoull(y.text.substr(1));
    // Times of four-digit years and quoted texts sort as their texts do.
    return x.text < y.text;
}

// Aggregated rows in ORDER BY order: each key an item selected ($timestamp, a GROUP BY column, an
// aggregation), DESC reversing it (nulls last); nothing for a key the items do not hold.
inline std::optional<std::vector<statement_results::row>> aggregated_sorted(
    std::vector<statement_results::row> rows, const statement& s) {
    const std::optional<std::vector<order_key>> keys = order_keys(s);
    if (!keys) return std::nullopt;
    std::stable_sort(rows.begin(), rows.end(),
                     [&keys](const statement_results::row& a, const statement_results::row& b) {
                         for (const order_key& k : *keys) {
                             if (cell_before(a[k.item], b[k.item])) return !k.descending;
                             if (cell_before(b[k.item], a[k.item])) return k.descending;
                         }
                         return false;
                     });
    return rows;
}

// The statement with its plain $timestamp moved in front of the other items, where every result
// shows it; nothing when it stands there already.
inline std::optional<statement> timestamp_first(const statement& s) {
    for (std::size_t n = 1; n < s.items.size(); ++n)
        if (s.items[n].text == "$timestamp" && s.items[0].text != "$timestamp") {
            statement moved = s;
            std::rotate(moved.items.begin(), moved.items.begin() + static_cast<std::ptrdiff_t>(n),
                        moved.items.begin() + static_cast<std::ptrdiff_t>(n) + 1);
            return moved;
        }
    return std::nullopt;
}

// A sub-select's cell: max(d) of its table's rows in its range, whatever the row it stands in.
inline cell sub_select_cell(const item& m, const random_tables::tables& t) {
    std::vector<const random_tables::row*> rows;
    for (const random_tables::table& table : t.all)
        if (table.name == m.sub_table)
            for (const random_tables::row& r : table.rows)
                if (r.t >= m.sub_range.begin && r.t < m.sub_range.end) rows.push_back(&r);
    return fold({"max(d)", "max", "d"}, rows);
}

// The rows the statement must give, or nothing when it is outside the model.
inline std::optional<std::vector<statement_results::row>> expected(const statement& s,
                                                                   const random_tables::tables& t) {
    if (s.ranges.empty()) {
        statement ranged = s;
        ranged.ranges = {default_range()};
        return expected(ranged, t);
    }
    if (const auto moved = timestamp_first(s)) return expected(*moved, t);
    // The table a row is filed under is left to the comparison of the roads.
    for (const item& i : s.items)
        if (i.column == "$table") return std::nullopt;
    // A sub-select takes no part in which rows there are: they are the statement's without it,
    // each with the sub-select's cell in its column.
    for (std::size_t at = 0; at < s.items.size(); ++at) {
        if (s.items[at].column != "m") continue;
        statement outer = s;
        outer.items.erase(outer.items.begin() + static_cast<std::ptrdiff_t>(at));
        auto rows = expected(outer, t);
        if (!rows) return std::nullopt;
        const std::vector<std::size_t> shown = distinct_items(s);
        const auto column = std::find(shown.begin(), shown.end(), at) - shown.begin();
        const cell m = sub_select_cell(s.items[at], t);
        for (statement_results::row& r : *rows) r.insert(r.begin() + column, m);
        return rows;
    }
    if (!s.asof.empty()) return asof_model::joined_rows(s, t, value_of, cell_of);
    if (!s.pivot.empty() && !s.grouped()) return pivoted_rows(s, t);
    if (!s.pivot.empty() && !pivot_model::grouped_pivot(s)) return std::nullopt;
    const bool several = s.from.size() > 1;
    const bool plain = !s.aggregated() && !s.grouped();
    // Over one table RESTRICT TO keeps every row of distinct times; over several so does a
    // RESTRICT TO of aggregations without GROUP BY that meets no shared time.
    if (!s.restrict_to.empty() && several && (plain || s.grouped())) return std::nullopt;
    // Without GROUP BY two aggregations of different tables joined are left out, and so is, over one table,
    // an item written with its table (the same entry as the item unqualified).
    for (const item& i : s.items)
        if ((!s.grouped() && !i.operands.empty() && !shared_table(i)) ||
            (!several && !table_of_item(i).empty()))
            return std::nullopt;
    // A range that ends before it begins is read with its bounds swapped: left out.
    for (const random_statements::time_range& range : s.ranges)
        if (range.end < range.begin) return std::nullopt;
    const std::vector<const random_tables::row*> rows = kept_rows(s, t);
    // Rows of two tables at one time: which a RESTRICT TO keeps, and the order a fold meets them in,
    // are left out; a plain select gives them table after table. Rows of one table at one time are
    // left out where their order shows.
    if ((several && !plain && times_shared(rows)) ||
        (order_at_one_time_shows(s) && times_shared_in_a_table(rows, t)))
        return std::nullopt;
    if (!s.pivot.empty())
        return pivot_model::rows(
            s, rows, [](const item& a, const std::vector<const random_tables::row*>& own) {
                const cell c = fold(a, own);
                return untold(c) || !modelled_function(a.function) ? std::nullopt : std::optional<cell>(c);
            });
    std::vector<statement_results::row> out;
    if (plain) {
        auto selected = plain_rows(s, t, rows);
        if (!selected) return std::nullopt;
        out = std::move(*selected);
    } else if (!s.grouped()) {
        auto ungrouped = ungrouped_rows(s, t, rows);
        if (!ungrouped) return std::nullopt;
        out = std::move(*ungrouped);
    } else {
        auto grouped = grouped_rows(s, t, rows);
        if (!grouped) return std::nullopt;
        out = std::move(*grouped);
    }
    auto kept = having_kept(std::move(out), s);
    if (!kept) return std::nullopt;
    out = std::move(*kept);
    if (!plain) {
        auto sorted = aggregated_sorted(std::move(out), s);
        if (!sorted) return std::nullopt;
        out = std::move(*sorted);
    }
    return limited(distinct_columns(std::move(out), s), s);
}

// The result's column names, or nothing where they are outside the model (a PIVOT without a value
// column).
inline std::optional<std::vector<std::string>> expected_names(const statement& s,
                                                              const random_tables::tables& t) {
    if (const auto moved = timestamp_first(s)) return expected_names(*moved, t);
    if (s.pivot.empty()) return output_names::names(s);
    if (s.grouped()) {
        if (!pivot_model::grouped_pivot(s)) return std::nullopt;
        return pivot_model::names(s, kept_rows(s, t));
    }
    statement ranged = s;
    if (ranged.ranges.empty()) ranged.ranges = {default_range()};
    std::set<std::int64_t> values;
    for (const random_tables::row* r : kept_rows(ranged, t)) values.insert(r->k);
    std::set<std::string> columns;
    std::vector<std::string> out;
    for (const item& i : s.items)
        if (i.column == "$timestamp")
            out = {"$timestamp"};
        else if (i.column != "k")
            columns.insert(i.column);
    if (columns.empty()) return std::nullopt;
    for (const std::int64_t v : values)
        for (const std::string& c : columns) out.push_back(fmt::format("{}.{}", v, c));
    return out;
}

}  // namespace mvl::road_testing::row_model
