// The WHERE of the generated statements: clauses joined by AND, each one term or two joined by OR,
// either of them under NOT. A term compares a column, unqualified or written with its table, with
// a constant of the column's kind (a number, a text, a time) or tests it for NULL.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"

namespace mvl::road_testing::random_statements {

using random_tables::point;

// [table.]column op constant, or [table.]column IS [NOT] NULL.
struct condition {
    std::string column;
    std::string op;  // >, <, >=, <=, !=, =, "IS NULL", "IS NOT NULL"
    std::int64_t constant = 0;
    std::string text_constant;                // for s, y and b
    std::string table = {};                   // empty: unqualified
    std::optional<point> time_constant = {};  // for ts

    bool null_test() const { return op == "IS NULL" || op == "IS NOT NULL"; }
    std::string column_text() const { return table.empty() ? column : table + "." + column; }
    std::string text() const {
        if (null_test()) return fmt::format("{} {}", column_text(), op);
        if (time_constant)
            return fmt::format("{} {} DATETIME({})", column_text(), op,
                               random_tables::time_text(*time_constant));
        if (column == "s" || column == "y" || column == "b")
            return fmt::format("{} {} '{}'", column_text(), op, text_constant);
        return fmt::format("{} {} {}", column_text(), op, constant);
    }
};

// One term, or two or more joined by OR; NOT over it when negated.
struct clause {
    std::vector<condition> terms;
    bool negated = false;

    std::string text() const {
        std::string inner;
        for (std::size_t n = 0; n < terms.size(); ++n) inner += (n == 0 ? "" : " OR ") + terms[n].text();
        if (negated) return "NOT (" + inner + ")";
        return terms.size() > 1 ? "(" + inner + ")" : inner;
    }
};

inline clause term_clause(condition c) {
    return {{std::move(c)}, false};
}

// " WHERE a AND (b OR c) AND NOT (d)", or nothing for no clause.
inline std::string where_text(const std::vector<clause>& where) {
    std::string out;
    for (std::size_t n = 0; n < where.size(); ++n) out += (n == 0 ? " WHERE " : " AND ") + where[n].text();
    return out;
}

}  // namespace mvl::road_testing::random_statements
