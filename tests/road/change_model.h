// What a DELETE or an UPDATE does to the rows written, computed from them: the statement's
// outcome, and the tables as the change leaves them.
//
// - A WHERE naming a column no table holds refuses the statement as a SELECT's WHERE does
//   (row_conditions.h); an UPDATE whose assignment names a column the table lacks, sets one
//   twice, or gives a value the column's type does not take is refused with that message and
//   "Could not update table 't'." (the first table fails: the tables share their columns). A
//   refusal changes nothing.
// - Otherwise each table loses (DELETE) or has its columns set (UPDATE) in the rows of the ranges
//   (the default range without IN RANGE) that the WHERE keeps. An integer set to a DOUBLE column
//   is its double; NULL stores the column's null. A row written apart that is given a cell of a
//   column it lacked holds that column from then on.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/random_changes.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_conditions.h"

namespace mvl::road_testing::row_model {

using random_statements::assignment;
using random_statements::change;

// The refusal of an assignment to a column of the generated tables, or nothing when it is taken.
inline std::optional<std::string> assignment_refusal(const assignment& a) {
    using kind = assignment::kind;
    struct typed {
        const char* column;
        const char* type;
        const char* takes;
        kind of;
    };
    static const typed columns[] = {
        {"k", "INT64", "integers", kind::integer},     {"d", "DOUBLE", "numbers", kind::real},
        {"i", "INT64", "integers", kind::integer},     {"s", "STRING", "strings", kind::text},
        {"y", "SYMBOL", "symbols", kind::text},        {"b", "BLOB", "blobs", kind::text},
        {"ts", "TIMESTAMP", "timestamps", kind::time},
    };
    for (const typed& c : columns) {
        if (a.column != c.column) continue;
        if (a.of == kind::null || a.of == c.of || (c.of == kind::real && a.of == kind::integer))
            return std::nullopt;
        return fmt::format("Column '{}' of type {} can only accept {}.", a.column, c.type, c.takes);
    }
    return std::nullopt;  // unknown: refused by the caller
}

// The refusal of the change, or nothing when it goes through.
inline std::optional<refusal> change_refusal(const change& c) {
    if (auto r = where_refusal(c.where)) return r;
    std::vector<std::string> set;
    for (const assignment& a : c.sets) {
        std::optional<std::string> why;
        if (!known_column(a.column))
            why = fmt::format("Table '{}' does not contain column '{}'.", c.tables[0], a.column);
        else if (std::find(set.begin(), set.end(), a.column) != set.end())
            why = fmt::format("Column '{}' must not be repeated in UPDATE query.", a.column);
        else
            why = assignment_refusal(a);
        set.push_back(a.column);
        if (why)
            return refusal{MVL_E_INVALID_QUERY,
                           fmt::format("{}\nCould not update table '{}'.", *why, c.tables[0])};
    }
    return std::nullopt;
}

inline void assign(random_tables::row& r, const assignment& a) {
    using kind = assignment::kind;
    const bool null = a.of == kind::null;
    if (a.column == "k") r.k = a.integer;
    if (a.column == "d")
        r.d = null ? std::nullopt
                   : std::optional<double>(a.of == kind::real ? a.real : static_cast<double>(a.integer));
    if (a.column == "i") r.i = null ? std::nullopt : std::optional<std::int64_t>(a.integer);
    if (a.column == "s") r.s = null ? std::nullopt : std::optional<std::string>(a.text);
    if (a.column == "y") r.y = null ? std::nullopt : std::optional<std::string>(a.text);
    if (a.column == "b") r.b = null ? std::nullopt : std::optional<std::string>(a.text);
    if (a.column == "ts") r.ts = null ? std::nullopt : std::optional<random_tables::point>(a.time);
    for (std::size_t n = 0; n < std::size(random_tables::apart_columns); ++n)
        if (!r.whole && a.column == random_tables::apart_columns[n])
            r.gained |= static_cast<std::uint8_t>(1u << n);
}

// Applies the change to the tables unless it is refused; its refusal, or nothing.
inline std::optional<refusal> apply_change(const change& c, random_tables::tables& t) {
    if (auto r = change_refusal(c)) return r;
    const std::vector<random_statements::time_range> ranges =
        c.ranges.empty() ? std::vector<random_statements::time_range>{random_statements::default_range()}
                         : c.ranges;
    for (random_tables::table& table : t.all) {
        if (std::find(c.tables.begin(), c.tables.end(), table.name) == c.tables.end()) continue;
        const auto acted_on = [&](const random_tables::row& r) {
            const bool in_range = std::any_of(
                ranges.begin(), ranges.end(),
                [&r](const random_statements::time_range& x) { return r.t >= x.begin && r.t < x.end; });
            return in_range && kept_by(r, table.name, c.tables.size() > 1, c.where);
        };
        if (!c.update()) {
            std::erase_if(table.rows, acted_on);
            continue;
        }
        for (random_tables::row& r : table.rows)
            if (acted_on(r))
                for (const assignment& a : c.sets) assign(r, a);
    }
    return std::nullopt;
}

}  // namespace mvl::road_testing::row_model
