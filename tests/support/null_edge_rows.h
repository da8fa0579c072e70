// Rows for the copy programs' tests, one value of a double, an int64 and a blob column each:
// rows of nothing but nulls first, last and between values, and points before 1970, before
// year 0 and after year 9999, all within the signed 64-bit milliseconds that reads reach.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/api.h"

namespace mvl::testing {

struct null_edge_row {
    mvl_timespec_t time;
    double d;        // NaN is null
    std::int64_t i;  // the smallest value is null
    std::string b;   // "" is null
};

inline std::vector<null_edge_row> null_edge_rows() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t year_s = 31'556'952;
    return {
        {{-998'000 * year_s, 0}, nan, null_int, ""},  // the first row: nothing but nulls
        {{-2'470 * year_s, 7}, 1.5, null_int, "x"},   // before year 0
        {{-10 * year_s, 0}, nan, null_int, ""},       // 1960, nothing but nulls
        {{10, 0}, 2.5, 3, "y"},
        {{11, 0}, nan, null_int, ""},
        {{20, 5}, nan, 5, ""},
        {{10'030 * year_s, 0}, 3.5, 6, "z"},         // year 12000
        {{998'030 * year_s, 1}, nan, null_int, ""},  // the last row: nothing but nulls
    };
}

}  // namespace mvl::testing
