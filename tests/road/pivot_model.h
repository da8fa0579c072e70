// The rows and column names of SELECT [$timestamp,] k, aggregations FROM t IN RANGE(...) GROUP BY
// k, duration PIVOT ON k, computed from the rows kept: a column per value of k that a kept row
// holds, aggregated column and aggregation of it, after $timestamp when it is selected; the values
// in ascending order, a value's columns by name, a column's aggregations in the order selected
// (each once), named "max(2.d)" (avg as arithmetic_mean). A bucket is a row where a kept row of any
// value falls in it, or, with a count selected, every bucket of the range (none without a kept row); each
// cell folds its value's rows of the bucket (count 0 and nulls for none). The rows' order is left out.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing::pivot_model {

using random_statements::item;
using random_statements::statement;
using rows_of = std::vector<const random_tables::row*>;

// Whether the statement is of the shape above.
inline bool grouped_pivot(const statement& s) {
    if (s.pivot != "k" || s.from.size() != 1 || !s.asof.empty() ||
        s.group_columns != std::vector<std::string>{"k"} || s.group_seconds == 0 || s.ranges.size() != 1 ||
        !s.having.empty() || !s.order_by.empty() || s.limit != 0 || s.offset != 0 || !s.restrict_to.empty())
        return false;
    for (const item& i : s.items) {
        if (i.function.empty()) {
            if (i.column != "k" && i.column != "$timestamp") return false;
        } else if (!i.operands.empty() || i.column == "k" ||
                   i.column.find_first_of(" .") != std::string::npos ||
                   i.text.find('.') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// Each aggregated column (by name) with its aggregations, each once, in the order selected.
inline std::map<std::string, std::vector<const item*>> aggregations_by_column(const statement& s) {
    std::map<std::string, std::vector<const item*>> out;
    for (const item& i : s.items) {
        if (i.function.empty()) continue;
        std::vector<const item*>& of = out[i.column];
        if (std::none_of(of.begin(), of.end(), [&i](const item* a) { return a->function == i.function; }))
            of.push_back(&i);
    }
    return out;
}

inline bool timestamp_selected(const statement& s) {
    return std::any_of(s.items.begin(), s.items.end(), [](const item& i) { return i.text == "$timestamp"; });
}

inline std::set<std::int64_t> values_of(const rows_of& rows) {
    std::set<std::int64_t> out;
    for (const random_tables::row* r : rows) out.insert(r->k);
    return out;
}

inline std::vector<std::string> names(const statement& s, const rows_of& rows) {
    std::vector<std::string> out;
    if (timestamp_selected(s)) out.push_back("$timestamp");
    const auto by_column = aggregations_by_column(s);
    for (const std::int64_t v : values_of(rows))
        for (const auto& [column, aggregations] : by_column)
            for (const item* a : aggregations)
                out.push_back(fmt::format("{}({}.{})", a->function == "avg" ? "arithmetic_mean" : a->function,
                                          v, column));
    return out;
}

// The rows; nothing where a fold is outside the model (`fold` gives nothing).
inline std::optional<std::vector<statement_results::row>> rows(
    const statement& s, const rows_of& kept,
    const std::function<std::optional<statement_results::cell>(const item&, const rows_of&)>& fold) {
    const random_statements::time_range& range = s.ranges[0];
    const std::int64_t bucket_ns = s.group_seconds * random_tables::ns_per_s;
    std::map<std::int64_t, rows_of> buckets;
    const bool counted =
        std::any_of(s.items.begin(), s.items.end(), [](const item& i) { return i.function == "count"; });
    if (counted)
        for (std::int64_t b = 0;
             static_cast<__int128>(b) * bucket_ns < random_tables::ns_between(range.begin, range.end); ++b)
            buckets[b];
    for (const random_tables::row* r : kept)
        buckets[static_cast<std::int64_t>(random_tables::ns_between(range.begin, r->t) / bucket_ns)]
            .push_back(r);
    // Without a kept row there is no column, so no row either.
    const std::set<std::int64_t> values = values_of(kept);
    if (values.empty()) return std::vector<statement_results::row>{};
    const auto by_column = aggregations_by_column(s);
    // The pivoted column alone leaves no column to show, so no row either.
    if (by_column.empty() && !timestamp_selected(s)) return std::vector<statement_results::row>{};
    std::vector<statement_results::row> out;
    for (const auto& [bucket, members] : buckets) {
        statement_results::row cells;
        if (timestamp_selected(s))
            cells.push_back(row_model::cell_of(
                random_tables::plus_wide_ns(range.begin, static_cast<__int128>(bucket) * bucket_ns)));
        for (const std::int64_t v : values) {
            rows_of own;
            for (const random_tables::row* r : members)
                if (r->k == v) own.push_back(r);
            for (const auto& [column, aggregations] : by_column)
                for (const item* a : aggregations) {
                    const std::optional<statement_results::cell> c = fold(*a, own);
                    if (!c) return std::nullopt;
                    cells.push_back(*c);
                }
        }
        out.push_back(std::move(cells));
    }
    return out;
}

}  // namespace mvl::road_testing::pivot_model
