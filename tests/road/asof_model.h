// The rows a LEFT ASOF JOIN must give, computed from the rows written: one joined row per row of
// the driving table in the ranges, in time order, each at that row's time. Every column, of either
// table, is lined up on the driving rows' times as the nodes send it (the rows of the ranges, null
// markers included; the driving table's columns come with a cell for every row, null where a row
// was written without the column):
//
// - a driving column gives each row its own cell;
// - a column of the joined table gives, at the k-th driving row of a time, the k-th of its non-null
//   cells at that time, else the cell of its last row at or before that time among its non-null
//   rows and the row just before the first driving time (taken whatever its value), else null; the
//   last value reaches every later time (the join carries values forward unless told otherwise).
//
// Rows of one time stand as the nodes keep them: those written with every column before those
// written apart, each in the order written. ORDER BY sorts the joined rows stably, a null first.
//
// Left out (nothing returned): a WHERE, aggregations, GROUP BY, PIVOT, RESTRICT TO, INTERPOLATE and LOOKBACK
// (the generator draws none); rows of the joined table sharing a time where their order changes a cell (which
// of them pairs with which driving row is the nodes' order); a joined table's cells at the last driving time
// outnumbering the driving rows there (the column then holds rows past the driving ones); ORDER BY a double
// column holding a null (a NaN compares equal to every value, so the sort is no order).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::asof_model {

// Whether the row holds a cell of the column: rows written apart hold k, d and i, and the
// columns an UPDATE gave them.
inline bool holds_column(const random_tables::row& r, const std::string& column) {
    return r.holds(column);
}

// The table's rows in the ranges, in the order the nodes keep them.
inline std::vector<const random_tables::row*> rows_as_kept(const random_tables::table& table,
                                                           const random_statements::statement& s) {
    std::vector<const random_tables::row*> out;
    for (const random_tables::row& r : table.rows)
        for (const random_statements::time_range& range : s.ranges)
            if (r.t >= range.begin && r.t < range.end) {
                out.push_back(&r);
                break;
            }
    std::stable_sort(out.begin(), out.end(), [](const random_tables::row* a, const random_tables::row* b) {
        return a->t != b->t ? a->t < b->t : a->whole && !b->whole;
    });
    return out;
}

// One column's rows lined up on the timeline: a value per timeline point, or nothing where the
// column holds more non-null cells at the last point than the timeline has points there.
template <class Value>
std::optional<std::vector<Value>> lined_up(const std::vector<random_tables::point>& timeline,
                                           const std::vector<random_tables::point>& times,
                                           const std::vector<Value>& values) {
    std::vector<Value> out;
    if (timeline.empty()) return out;
    const auto first = static_cast<std::size_t>(
        std::lower_bound(times.begin(), times.end(), timeline.front()) - times.begin());
    // The rows a point may take its value from: the row before the first point, whatever it
    // holds, then the non-null rows from there on.
    std::vector<std::size_t> candidates;
    if (!times.empty()) candidates.push_back(first > 0 ? first - 1 : first);
    for (std::size_t j = first; j < times.size(); ++j)
        if (values[j] != Value{} && j != candidates.front()) candidates.push_back(j);
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const random_tables::point at = timeline[i];
        std::size_t earlier = 0;  // the points before this one at its time
        while (earlier < i && timeline[i - earlier - 1] == at) ++earlier;
        std::vector<std::size_t> here;  // the non-null rows at exactly this time
        for (std::size_t j = first; j < times.size(); ++j)
            if (times[j] == at && values[j] != Value{}) here.push_back(j);
        if (earlier < here.size()) {
            out.push_back(values[here[earlier]]);
            continue;
        }
        std::optional<std::size_t> last;
        for (const std::size_t j : candidates)
            if (!(at < times[j])) last = j;
        out.push_back(last ? values[*last] : Value{});
    }
    std::size_t at_end = 0, points_at_end = 0;
    for (std::size_t j = first; j < times.size(); ++j)
        at_end += times[j] == timeline.back() && values[j] != Value{};
    for (const random_tables::point& p : timeline) points_at_end += p == timeline.back();
    if (at_end > points_at_end) return std::nullopt;
    return out;
}

// The rows of each time in another order: reversed, or turned by one.
inline std::vector<const random_tables::row*> reordered_within_times(
    std::vector<const random_tables::row*> rows, bool reverse) {
    for (std::size_t begin = 0; begin < rows.size();) {
        std::size_t end = begin + 1;
        while (end < rows.size() && rows[end]->t == rows[begin]->t) ++end;
        const auto b = rows.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto e = rows.begin() + static_cast<std::ptrdiff_t>(end);
        if (reverse)
            std::reverse(b, e);
        else
            std::rotate(b, b + 1, e);
        begin = end;
    }
    return rows;
}

// The joined rows of `s`, a cell per item; `value_of` reads a written row's value of a column (a
// default-constructed value is null, and sorts first), `cell_of` makes a result cell of it.
template <class ValueOf, class CellOf>
std::optional<std::vector<statement_results::row>> joined_rows(const random_statements::statement& s,
                                                               const random_tables::tables& t,
                                                               ValueOf value_of, CellOf cell_of) {
    using value = decltype(value_of(std::declval<const random_tables::row&>(), std::string()));
    if (s.from.size() != 1 || !s.where.empty() || s.grouped() || s.aggregated() || !s.pivot.empty() ||
        !s.restrict_to.empty())
        return std::nullopt;
    for (const random_statements::time_range& range : s.ranges)
        if (range.end < range.begin) return std::nullopt;
    const random_tables::table *driving = nullptr, *joined = nullptr;
    for (const random_tables::table& table : t.all) {
        if (table.name == s.from[0]) driving = &table;
        if (table.name == s.asof) joined = &table;
    }
    if (driving == nullptr || joined == nullptr) return std::nullopt;

    const std::vector<const random_tables::row*> drivers = rows_as_kept(*driving, s);
    std::vector<random_tables::point> timeline;
    for (const random_tables::row* r : drivers) timeline.push_back(r->t);

    // A column of the joined table lined up on the timeline; nothing where that is outside the model.
    const auto joined_column = [&](const std::vector<const random_tables::row*>& rows,
                                   const std::string& column) -> std::optional<std::vector<value>> {
        std::vector<random_tables::point> times;
        std::vector<value> values;
        for (const random_tables::row* r : rows)
            if (holds_column(*r, column)) times.push_back(r->t), values.push_back(value_of(*r, column));
        return lined_up(timeline, times, values);
    };

    // Per item, its value at each driving row.
    std::vector<std::vector<value>> columns;
    for (const random_statements::item& i : s.items) {
        if (!i.function.empty()) return std::nullopt;
        // $timestamp is the driving row's time.
        const std::size_t dot = i.column.find('.');
        if (dot == std::string::npos && i.column != "$timestamp") return std::nullopt;
        const std::string table = dot == std::string::npos ? driving->name : i.column.substr(0, dot);
        const std::string column = dot == std::string::npos ? i.column : i.column.substr(dot + 1);
        if (table == driving->name) {
            columns.emplace_back();
            for (const random_tables::row* r : drivers) columns.back().push_back(value_of(*r, column));
        } else if (table == joined->name) {
            const std::vector<const random_tables::row*> rows = rows_as_kept(*joined, s);
            auto c = joined_column(rows, column);
            // Which of the joined rows of one time a driving row meets is the nodes' order: the
            // cells must not change when those rows come in another order.
            for (const bool reverse : {true, false})
                if (c && c != joined_column(reordered_within_times(rows, reverse), column)) c.reset();
            if (!c) return std::nullopt;
            columns.push_back(std::move(*c));
        } else {
            return std::nullopt;
        }
    }

    // ORDER BY keys, by item: its column and whether it is descending.
    struct key {
        std::size_t item;
        bool descending;
    };
    std::vector<key> keys;
    for (const std::string& k : s.order_by) {
        const bool descending = k.size() > 5 && k.compare(k.size() - 5, 5, " DESC") == 0;
        const std::string name = descending ? k.substr(0, k.size() - 5) : k;
        std::size_t n = 0;
        while (n < s.items.size() && s.items[n].column != name) ++n;
        if (n == s.items.size()) return std::nullopt;
        for (std::size_t r = 0; r < drivers.size(); ++r) {
            const bool real_column = name.size() > 2 && name.compare(name.size() - 2, 2, ".d") == 0;
            if (real_column && columns[n][r] == value{}) return std::nullopt;
        }
        keys.push_back({n, descending});
    }
    std::vector<std::size_t> order(drivers.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        for (const key& k : keys) {
            const value& x = columns[k.item][a];
            const value& y = columns[k.item][b];
            if (x != y) return k.descending ? y < x : x < y;
        }
        return false;
    });

    std::vector<statement_results::row> out;
    for (const std::size_t r : order) {
        statement_results::row cells;
        for (const std::vector<value>& c : columns) cells.push_back(cell_of(c[r]));
        out.push_back(std::move(cells));
    }
    const std::size_t skip = std::min<std::size_t>(out.size(), s.offset);
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
    if (s.limit != 0 && out.size() > s.limit) out.resize(s.limit);
    return out;
}

}  // namespace mvl::road_testing::asof_model
