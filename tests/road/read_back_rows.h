// The rows of a table of k, d and i cells (rows written apart) as they read back through a
// SELECT, and as the test wrote them, in one text per row: the write tests compare the two.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing {

// Each row of the table in 2021-01-01's first hour as it reads back: time, k, d and i.
inline std::vector<std::string> read_back(mvl_handle_t h, const std::string& table) {
    const statement_results::outcome got = statement_results::run(
        h, fmt::format("SELECT $timestamp, k, d, i FROM {} IN RANGE(2021-01-01, +1h)", table));
    std::vector<std::string> out;
    if (got.status != MVL_SUCCESS)
        out.push_back(fmt::format("status {:#x} {}", static_cast<std::uint32_t>(got.status), got.message));
    for (const statement_results::row& r : got.rows) {
        std::string line;
        for (const statement_results::cell& c : r) line += c.text + " ";
        out.push_back(line);
    }
    return out;
}

inline std::vector<std::string> as_written(const random_tables::table& t) {
    std::vector<std::string> out;
    for (const random_tables::row& r : t.rows)
        out.push_back(fmt::format("{} {} d:{} {} ", random_tables::time_text(r.t), r.k, *r.d, *r.i));
    return out;
}

}  // namespace mvl::road_testing
