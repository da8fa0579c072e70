// Shrinks a statement or a change that shows a difference: drops select items, WHERE clauses and
// terms, ranges, assignments, tables and clauses one at a time, lifts a NOT and a table from a
// term, and halves ranges, keeping each smaller one that still differs, until none does (or the
// budget of tries is spent).
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/road/random_changes.h"
#include "tests/road/random_statements.h"

namespace mvl::road_testing::statement_shrinker {

using random_statements::change;
using random_statements::clause;
using random_statements::statement;
using random_statements::time_range;

// Every WHERE one step smaller than `where`.
inline std::vector<std::vector<clause>> smaller_where(const std::vector<clause>& where) {
    std::vector<std::vector<clause>> out;
    const auto with = [&](auto change) {
        std::vector<clause> c = where;
        change(c);
        out.push_back(std::move(c));
    };
    for (std::size_t n = 0; n < where.size(); ++n) {
        with([n](std::vector<clause>& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(n)); });
        if (where[n].negated) with([n](std::vector<clause>& c) { c[n].negated = false; });
        for (std::size_t t = 0; where[n].terms.size() > 1 && t < where[n].terms.size(); ++t)
            with([n, t](std::vector<clause>& c) {
                c[n].terms.erase(c[n].terms.begin() + static_cast<std::ptrdiff_t>(t));
            });
        for (std::size_t t = 0; t < where[n].terms.size(); ++t)
            if (!where[n].terms[t].table.empty())
                with([n, t](std::vector<clause>& c) { c[n].terms[t].table.clear(); });
    }
    return out;
}

// Every list of ranges one step smaller: a range dropped (one stays), or halved.
inline std::vector<std::vector<time_range>> smaller_ranges(const std::vector<time_range>& ranges) {
    std::vector<std::vector<time_range>> out;
    for (std::size_t n = 0; ranges.size() > 1 && n < ranges.size(); ++n) {
        out.push_back(ranges);
        out.back().erase(out.back().begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t n = 0; n < ranges.size(); ++n) {
        const __int128 half = random_tables::ns_between(ranges[n].begin, ranges[n].end) / 2;
        if (half < random_tables::ns_per_s) continue;
        const random_tables::point middle = random_tables::plus_wide_ns(ranges[n].begin, half);
        out.push_back(ranges);
        out.back()[n].end = middle;
        out.push_back(ranges);
        out.back()[n].begin = middle;
    }
    return out;
}

// Copies of a statement or a change, each made one step smaller by one edit.
template <class Shrunk>
struct one_step {
    const Shrunk& from;
    std::vector<Shrunk> out = {};

    template <class Edit>
    void operator()(Edit edit) {
        Shrunk c = from;
        edit(c);
        out.push_back(std::move(c));
    }
    // Its WHERE and its ranges one step smaller each.
    void where_and_ranges() {
        for (std::vector<clause>& where : smaller_where(from.where))
            (*this)([&where](Shrunk& c) { c.where = std::move(where); });
        for (std::vector<time_range>& ranges : smaller_ranges(from.ranges))
            (*this)([&ranges](Shrunk& c) { c.ranges = std::move(ranges); });
    }
};

// Every statement one step smaller than s.
inline std::vector<statement> smaller(const statement& s) {
    one_step<statement> with{s};
    if (s.limit != 0) with([](statement& c) { c.limit = 0; });
    if (s.offset != 0) with([](statement& c) { c.offset = 0; });
    if (!s.having.empty()) with([](statement& c) { c.having.clear(); });
    if (!s.order_by.empty()) with([](statement& c) { c.order_by.clear(); });
    if (!s.restrict_to.empty()) with([](statement& c) { c.restrict_to.clear(); });
    if (!s.pivot.empty()) with([](statement& c) { c.pivot.clear(); });
    if (s.from.size() > 1) with([](statement& c) { c.from.pop_back(); });
    if (s.group_seconds != 0) with([](statement& c) { c.group_seconds = 0; });
    // A GROUP BY column goes with its select item, which stays while the column groups; so does
    // the aggregation HAVING names.
    const auto groups_by = [&s](const std::string& column) {
        return std::find(s.group_columns.begin(), s.group_columns.end(), column) != s.group_columns.end();
    };
    for (std::size_t n = 0; n < s.group_columns.size(); ++n)
        with([n](statement& c) {
            const std::string column = c.group_columns[n];
            c.group_columns.erase(c.group_columns.begin() + static_cast<std::ptrdiff_t>(n));
            std::erase_if(c.items, [&column](const random_statements::item& i) { return i.text == column; });
        });
    for (std::size_t n = 0; s.items.size() > 1 && n < s.items.size(); ++n)
        if (!groups_by(s.items[n].text) && s.having.rfind(s.items[n].text, 0) != 0)
            with([n](statement& c) { c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(n)); });
    with.where_and_ranges();
    return std::move(with.out);
}

// Every change one step smaller than c (a DELETE keeps a range: it takes none).
inline std::vector<change> smaller(const change& c) {
    one_step<change> with{c};
    if (c.tables.size() > 1) with([](change& d) { d.tables.pop_back(); });
    for (std::size_t n = 0; c.sets.size() > 1 && n < c.sets.size(); ++n)
        with([n](change& d) { d.sets.erase(d.sets.begin() + static_cast<std::ptrdiff_t>(n)); });
    with.where_and_ranges();
    return std::move(with.out);
}

// The smallest statement (or change) reached from s for which `differs` still holds.
template <class Shrunk>
Shrunk shrink(Shrunk s, const std::function<bool(const Shrunk&)>& differs, int tries = 300) {
    for (bool smaller_found = true; smaller_found && tries > 0;) {
        smaller_found = false;
        for (const Shrunk& c : smaller(s)) {
            if (--tries < 0) break;
            if (differs(c)) {
                s = c;
                smaller_found = true;
                break;
            }
        }
    }
    return s;
}

}  // namespace mvl::road_testing::statement_shrinker
