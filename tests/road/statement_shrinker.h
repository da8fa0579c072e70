// Shrinks a statement that shows a difference: drops select items, WHERE terms, ranges and
// clauses one at a time, and halves ranges, keeping each smaller statement that still differs,
// until none does (or the budget of tries is spent).
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/road/random_statements.h"

namespace mvl::road_testing::statement_shrinker {

using random_statements::statement;

// Every statement one step smaller than s.
inline std::vector<statement> smaller(const statement& s) {
    std::vector<statement> out;
    const auto with = [&](auto change) {
        statement c = s;
        change(c);
        out.push_back(std::move(c));
    };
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
    for (std::size_t n = 0; n < s.where.size(); ++n)
        with([n](statement& c) { c.where.erase(c.where.begin() + static_cast<std::ptrdiff_t>(n)); });
    for (std::size_t n = 0; s.items.size() > 1 && n < s.items.size(); ++n)
        if (!groups_by(s.items[n].text) && s.having.rfind(s.items[n].text, 0) != 0)
            with([n](statement& c) { c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(n)); });
    for (std::size_t n = 0; s.ranges.size() > 1 && n < s.ranges.size(); ++n)
        with([n](statement& c) { c.ranges.erase(c.ranges.begin() + static_cast<std::ptrdiff_t>(n)); });
    for (std::size_t n = 0; n < s.ranges.size(); ++n) {
        const std::int64_t half = random_tables::ns_between(s.ranges[n].begin, s.ranges[n].end) / 2;
        if (half < random_tables::ns_per_s) continue;
        with([n, half](statement& c) { c.ranges[n].end = random_tables::plus_ns(c.ranges[n].begin, half); });
        with(
            [n, half](statement& c) { c.ranges[n].begin = random_tables::plus_ns(c.ranges[n].begin, half); });
    }
    return out;
}

// The smallest statement reached from s for which `differs` still holds.
inline statement shrink(statement s, const std::function<bool(const statement&)>& differs, int tries = 300) {
    for (bool smaller_found = true; smaller_found && tries > 0;) {
        smaller_found = false;
        for (const statement& c : smaller(s)) {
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
