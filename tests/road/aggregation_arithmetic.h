// Arithmetic over aggregation results as the row model computes it (min(d) * 2, sum(i) + 1,
// max(d) - min(d), 10 - count(i)): the result type of two cells (equal types keep theirs, a double
// beside an integer or a count is a double, an integer beside a count an integer), integer
// operations wrapping and truncating toward zero, a double remainder rounding to the nearest
// multiple, a zero divisor giving null; a null of no value in gives it out, a NaN in (a value that
// is no number) gives NaN out. A result stands at its operands' common time: their time where they
// agree or one has none, else the null time. The literals the generator writes: integers and
// doubles that are not negative.
#pragma once

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_values.h"
#include "tests/road/statement_results.h"
#include "tests/road/statistic_folds.h"

namespace mvl::road_testing::row_model {

using random_statements::literal_number;

// The literal's cell: an integer, or a double where it holds a point.
inline cell literal_cell(const std::string& text) {
    if (text.find('.') != std::string::npos) return cell_of(std::stod(text));
    return cell_of(static_cast<std::int64_t>(std::stoll(text)));
}

// a op b over two result cells; nothing where an operand is no number the model computes with.
inline std::optional<cell> arithmetic_cell(const cell& a, const std::string& op, const cell& b) {
    const auto numeric = [](const cell& c) {
        return c.type == MVL_QUERY_CELL_DOUBLE || c.type == MVL_QUERY_CELL_INT64 ||
               c.type == MVL_QUERY_CELL_COUNT || c.type == MVL_QUERY_CELL_NULL;
    };
    if (!numeric(a) || !numeric(b)) return std::nullopt;
    if (!holds_values(a) || !holds_values(b)) return statement_results::null_cell();
    if (a.type == MVL_QUERY_CELL_NULL || b.type == MVL_QUERY_CELL_NULL) return nan_cell();
    const auto integer = [](const cell& c) {
        return static_cast<std::int64_t>(
            std::stoll(c.type == MVL_QUERY_CELL_COUNT ? c.text.substr(1) : c.text));
    };
    if (a.type == MVL_QUERY_CELL_DOUBLE || b.type == MVL_QUERY_CELL_DOUBLE) {
        const auto real = [&integer](const cell& c) {
            return c.type == MVL_QUERY_CELL_DOUBLE ? c.real : static_cast<double>(integer(c));
        };
        const double x = real(a), y = real(b);
        if ((op == "/" || op == "%") && y == 0) return statement_results::null_cell();
        const double r = op == "+"   ? x + y
                         : op == "-" ? x - y
                         : op == "*" ? x * y
                         : op == "/" ? x / y
                                     : std::remainder(x, y);
        return std::isnan(r) ? nan_cell() : cell_of(r);
    }
    // Integers wrap: computed as unsigned, read back as signed.
    const std::int64_t x = integer(a), y = integer(b);
    const auto ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
    std::int64_t r = 0;
    if (op == "+")
        r = static_cast<std::int64_t>(ux + uy);
    else if (op == "-")
        r = static_cast<std::int64_t>(ux - uy);
    else if (op == "*")
        r = static_cast<std::int64_t>(ux * uy);
    else if (y == 0)
        return statement_results::null_cell();
    else
        r = op == "/" ? x / y : x % y;
    if (a.type == MVL_QUERY_CELL_COUNT && b.type == MVL_QUERY_CELL_COUNT)
        return count_cell(static_cast<std::uint64_t>(r));
    return cell_of(r);
}

// The time a result of two operands stands at: theirs where they agree or one has none (the null
// time), else the null time.
inline std::optional<random_tables::point> common_time(const std::optional<random_tables::point>& a,
                                                       const std::optional<random_tables::point>& b) {
    if (a == b || !b) return a;
    if (!a) return b;
    return std::nullopt;
}

}  // namespace mvl::road_testing::row_model
