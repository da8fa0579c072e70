// Tables of a few rows placed by hand, in the shape of the generated ones (random_tables.h), for
// the road tests whose point is where the rows stand: every row is written apart (only k, d and i
// present) with k 1, so that the condition k >= 0 keeps every row; and the check of a statement's
// rows over them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/road/random_tables.h"
#include "tests/road/statement_results.h"

namespace mvl::road_testing {

struct apart_row {
    random_tables::point t;
    std::optional<double> d;
    std::optional<std::int64_t> i;
};

struct apart_table {
    std::string name;
    std::vector<apart_row> rows;  // in time order
};

inline random_tables::tables apart_tables(const std::vector<apart_table>& written) {
    random_tables::tables out;
    for (const apart_table& w : written) {
        random_tables::table t{w.name, {}};
        for (const apart_row& a : w.rows) {
            random_tables::row r;
            r.t = a.t;
            r.k = 1;
            r.d = a.d;
            r.i = a.i;
            r.whole = false;
            t.rows.push_back(r);
        }
        out.all.push_back(std::move(t));
    }
    return out;
}

// Runs the statement and expects its rows to be `rows`, in that order where `ordered`, as a
// multiset otherwise; the column names are not compared.
inline void expect_rows(mvl_handle_t h, const std::string& text, std::vector<statement_results::row> rows,
                        bool ordered) {
    const statement_results::outcome got = statement_results::run(h, text);
    ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
    statement_results::outcome want;
    want.rows = std::move(rows);
    EXPECT_EQ(statement_results::difference(want, got, ordered, false), "")
        << "got " << statement_results::outcome_text(got) << "\nexpected "
        << statement_results::outcome_text(want);
}

}  // namespace mvl::road_testing
