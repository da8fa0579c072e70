// The names of a generated statement's result columns, computed from its items as the language
// prints them: a column by its name ("d"), written with its table ("t0.d") where tables are shown,
// arithmetic in parentheses without spaces ("(d+1)"), an aggregation as its function over its
// operand printed so ("sum((d+1))"), two aggregations joined as "(sum(d)-sum(t0.d))", an
// aggregation and a literal as "(min(d)*2)" (a double literal with six places: "(max(d)*0.500000)"), a
// sub-select by its alias. Tables are shown in an ASOF join and over several FROM tables outside
// PIVOT. Items printed alike share one column, named once where the first of them stands.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/road/random_statements.h"

namespace mvl::road_testing::output_names {

using random_statements::item;
using random_statements::statement;

inline bool tables_shown(const statement& s) {
    return !s.asof.empty() || (s.from.size() > 1 && s.pivot.empty());
}

// "t0.d" as printed: with its table where tables are shown, else the column alone.
inline std::string column_name(const std::string& column, bool shown) {
    const std::size_t dot = column.find('.');
    return dot == std::string::npos || shown ? column : column.substr(dot + 1);
}

// "d + 1" as printed: "(d+1)"; a column as column_name prints it.
inline std::string operand_name(const std::string& operand, bool shown) {
    const std::size_t space = operand.find(' ');
    if (space == std::string::npos) return column_name(operand, shown);
    return "(" + column_name(operand.substr(0, space), shown) + operand.substr(space + 1, 1) +
           column_name(operand.substr(space + 3), shown) + ")";
}

inline std::string item_name(const item& i, bool shown) {
    if (i.column == "m") return "m";
    if (!i.operands.empty())
        return "(" + item_name(i.operands[0], shown) + i.op + item_name(i.operands[1], shown) + ")";
    if (i.function.empty())
        return random_statements::literal_number(i.column) ? random_statements::literal_name(i.column)
                                                           : operand_name(i.column, shown);
    // The operand as written in the text: "sum(t0.d)" holds "t0.d", "sum(d + 1)" "d + 1". avg is
    // named by the aggregation it stands for.
    const std::size_t open = i.text.find('(');
    const std::string function = i.function == "avg" ? "arithmetic_mean" : i.function;
    return function + "(" + operand_name(i.text.substr(open + 1, i.text.size() - open - 2), shown) + ")";
}

// The first item of each distinct name, in item order.
inline std::vector<std::size_t> distinct_items(const statement& s) {
    std::vector<std::size_t> out;
    std::set<std::string> seen;
    for (std::size_t n = 0; n < s.items.size(); ++n)
        if (seen.insert(item_name(s.items[n], tables_shown(s))).second) out.push_back(n);
    return out;
}

// The result's column names, PIVOT aside.
inline std::vector<std::string> names(const statement& s) {
    std::vector<std::string> out;
    for (const std::size_t n : distinct_items(s)) out.push_back(item_name(s.items[n], tables_shown(s)));
    return out;
}

}  // namespace mvl::road_testing::output_names
