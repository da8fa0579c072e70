// Which rows a WHERE keeps, computed from the rows written, and the refusal a WHERE naming an
// unknown column draws.
//
// A term compares the stored values, null markers included: a null integer is the least int64
// (below every constant), a null double is NaN (only != holds), a null text or blob is the empty
// text (below every other, compared as unsigned bytes), a null time the least time, a null symbol
// equal to no text; IS NULL holds of null and absent cells alike. NOT and OR over them are plain
// logic: no term is unknown.
//
// Over several FROM tables each table's rows meet only the terms about that table: the
// unqualified ones and those written with its name. A clause keeps the terms about the table (an
// OR of the rest, under its NOT), and a clause with none of them does not restrict the table at
// all; a table that no term names keeps every row of the ranges. Over one table every term is
// about it.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "tests/road/row_values.h"
#include "tests/road/where_clauses.h"

namespace mvl::road_testing::row_model {

using random_statements::clause;
using random_statements::condition;

inline bool known_column(const std::string& column) {
    return column == "k" || column == "d" || column == "i" || column == "s" || column == "y" ||
           column == "b" || column == "ts";
}

template <class T>
bool compared(const std::string& op, const T& x, const T& y) {
    if (op == ">") return x > y;
    if (op == "<") return x < y;
    if (op == ">=") return x >= y;
    if (op == "<=") return x <= y;
    if (op == "!=") return x != y;
    return x == y;
}

inline bool meets(const random_tables::row& r, const condition& c) {
    const value v = value_of(r, c.column);
    if (c.op == "IS NULL") return std::holds_alternative<std::monostate>(v);
    if (c.op == "IS NOT NULL") return !std::holds_alternative<std::monostate>(v);
    if (c.column == "y") {
        const bool equal =
            std::holds_alternative<std::string>(v) && std::get<std::string>(v) == c.text_constant;
        return c.op == "=" ? equal : !equal;
    }
    if (c.column == "s" || c.column == "b") {
        std::string text;
        if (const auto* s = std::get_if<std::string>(&v)) text = *s;
        if (const auto* b = std::get_if<blob>(&v)) text = b->bytes;
        // Unsigned bytes: std::string compares through char_traits<char>, which compares as
        // unsigned char.
        return compared(c.op, text, c.text_constant);
    }
    if (c.column == "ts") {
        constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
        const point p = std::holds_alternative<point>(v) ? std::get<point>(v) : point{least, least};
        return compared(c.op, p, *c.time_constant);
    }
    if (c.column == "d")
        return compared(c.op, std::holds_alternative<double>(v) ? std::get<double>(v) : std::nan(""),
                        static_cast<double>(c.constant));
    return compared(c.op,
                    std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v)
                                                            : std::numeric_limits<std::int64_t>::min(),
                    c.constant);
}

// Whether a row of `table` meets the WHERE; `several` when the statement has several FROM tables.
inline bool kept_by(const random_tables::row& r, const std::string& table, bool several,
                    const std::vector<clause>& where) {
    for (const clause& c : where) {
        bool about = false, holds = false;
        for (const condition& t : c.terms) {
            if (several && !t.table.empty() && t.table != table) continue;
            about = true;
            holds = holds || meets(r, t);
        }
        if (about && holds == c.negated) return false;
    }
    return true;
}

struct refusal {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
};

// The refusal of a WHERE that names a column no table holds: a term written with its table fails
// that table's lookup, which the typing of the tables' parts meets before the names no table has
// are gathered, wherever it stands; else every unqualified unknown name, in byte order.
inline std::optional<refusal> where_refusal(const std::vector<clause>& where) {
    std::set<std::string> unknown;
    for (const clause& c : where)
        for (const condition& t : c.terms) {
            if (known_column(t.column)) continue;
            if (!t.table.empty())
                return refusal{MVL_E_COLUMN_NOT_FOUND,
                               fmt::format("Cannot find column '{}' in table '{}'.", t.column, t.table)};
            unknown.insert(t.column);
        }
    if (unknown.empty()) return std::nullopt;
    return refusal{MVL_E_COLUMN_NOT_FOUND, fmt::format("Got unknown columns '{}' in the (PRE)WHERE clause.",
                                                       fmt::join(unknown, ", "))};
}

// A column reference as written: (table or empty, column).
using column_reference = std::pair<std::string, std::string>;

// The references a term reads once the tables are known: over several tables an unqualified
// SYMBOL column compared with a text stands for that column of every FROM table, each compared
// with its own table's code (under NOT too).
inline std::set<column_reference> term_references(const condition& t, const std::vector<std::string>& from) {
    if (t.table.empty() && t.column == "y" && !t.null_test() && from.size() > 1) {
        std::set<column_reference> out;
        for (const std::string& table : from) out.insert({table, "y"});
        return out;
    }
    return {{t.table, t.column}};
}

// The refusal of a WHERE over several tables that names them unevenly (its references are not all
// written with one same table, or all without one) when it cannot be cut into pieces that each
// read one column: the pieces are the largest parts reading one reference (the clauses joined by
// AND from the first, left to right; a clause's terms by OR), and one reference may stand in one
// piece only.
inline std::optional<refusal> cut_refusal(const std::vector<std::string>& from,
                                          const std::vector<clause>& where) {
    if (from.size() < 2 || where.empty()) return std::nullopt;
    std::set<std::string> qualifiers;
    for (const clause& c : where)
        for (const condition& t : c.terms) qualifiers.insert(t.table);
    if (qualifiers.size() < 2) return std::nullopt;
    // A part of the tree as the split meets it: its references and the parts below it.
    struct part {
        std::set<column_reference> references;
        std::vector<part> below;
    };
    const auto joined = [](part left, part right) {
        part out;
        out.references = left.references;
        out.references.insert(right.references.begin(), right.references.end());
        out.below = {std::move(left), std::move(right)};
        return out;
    };
    std::optional<part> tree;
    for (const clause& c : where) {
        std::optional<part> inner;
        for (const condition& t : c.terms) {
            part leaf{term_references(t, from), {}};
            // A symbol comparison cut by tables: each table's comparison is a part of its own.
            if (leaf.references.size() > 1)
                for (const column_reference& r : leaf.references) leaf.below.push_back({{r}, {}});
            inner = inner ? joined(std::move(*inner), std::move(leaf)) : std::move(leaf);
        }
        tree = tree ? joined(std::move(*tree), std::move(*inner)) : std::move(*inner);
    }
    std::set<column_reference> pieces;
    bool twice = false;
    std::vector<const part*> work = {&*tree};
    while (!work.empty()) {
        const part* p = work.back();
        work.pop_back();
        if (p->references.size() == 1) {
            twice = twice || !pieces.insert(*p->references.begin()).second;
            continue;
        }
        for (const part& b : p->below) work.push_back(&b);
    }
    if (!twice) return std::nullopt;
    return refusal{MVL_E_NOT_IMPLEMENTED, "Cannot cut the WHERE condition into per-column restrictions."};
}

// Whether the WHERE restricts one column both unqualified and written with a table: a statement
// the language may refuse as one it cannot cut, or take with both terms holding.
inline bool column_named_both_ways(const std::vector<clause>& where) {
    std::set<column_reference> seen;
    for (const clause& c : where)
        for (const condition& t : c.terms) seen.insert({t.table, t.column});
    for (const auto& [table, column] : seen)
        if (!table.empty() && seen.count({std::string(), column}) != 0) return true;
    return false;
}

}  // namespace mvl::road_testing::row_model
