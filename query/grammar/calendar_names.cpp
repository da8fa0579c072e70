/*
 * Maps month and weekday names to numbers and offers the same two arrays both as spans and as
 * symbol tables built on first use. A small helper puts two times of day in ascending order.
 */
#include <array>

#include "query/grammar/calendar_range_parsers.h"

namespace mvl::query {
namespace {

// Twelve full names and eleven short ones, since may is both; a size above the entry count would
// add empty names with value 0.
constexpr std::array<std::pair<std::string_view, int>, 23> months{{
    {"january", 1}, {"jan", 1},       {"february", 2}, {"feb", 2},       {"march", 3}, {"mar", 3},
    {"april", 4},   {"apr", 4},       {"may", 5},      {"june", 6},      {"jun", 6},   {"july", 7},
    {"jul", 7},     {"august", 8},    {"aug", 8},      {"september", 9}, {"sep", 9},   {"october", 10},
    {"oct", 10},    {"november", 11}, {"nov", 11},     {"december", 12}, {"dec", 12},
}};

constexpr std::array<std::pair<std::string_view, int>, 14> weekdays{{
    {"monday", 1},
    {"mon", 1},
    {"tuesday", 2},
    {"tue", 2},
    {"wednesday", 3},
    {"wed", 3},
    {"thursday", 4},
    {"thu", 4},
    {"friday", 5},
    {"fri", 5},
    {"saturday", 6},
    {"sat", 6},
    {"sunday", 0},
    {"sun", 0},
}};

}  // namespace

const std::span<const std::pair<std::string_view, int>> month_names{months};
const std::span<const std::pair<std::string_view, int>> weekday_names{weekdays};

const lex::ascii_symbols_parser<int>& month_symbols() {
    static const auto table = lex::symbols_of<int>(months);
    return table;
}
const lex::ascii_symbols_parser<int>& weekday_symbols() {
    static const auto table = lex::symbols_of<int>(weekdays);
    return table;
}

time::time_of_day_interval make_time_of_day_interval(std::int64_t a, std::int64_t b) noexcept {
    // With a at 9h and b at 8h this gives {8h, 9h}; nothing is wrapped or clamped.
    return b < a ? time::time_of_day_interval{b, a} : time::time_of_day_interval{a, b};
}

}  // namespace mvl::query
