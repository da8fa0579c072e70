// Test support: a table of every column type written through mvl_query on three stand-in nodes,
// beside a model of its rows (days of rows, nulls, shared times, shard boundaries), and reads
// compared with what the model computes, on both roads: as written (the nodes' own reads and
// aggregations) and with a WHERE that keeps every row (the per-shard fetch).
#pragma once

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace mvl::testing::standin_model {

using mvl::entries::testing::entry_ring;
using mvl::query::testing::ran;

constexpr std::int64_t ns_per_s = 1'000'000'000;

struct model_row {
    std::int64_t t = 0;  // nanoseconds since the epoch
    std::int64_t k = 0;
    std::optional<double> d;
    std::optional<std::int64_t> i;
    std::optional<std::string> s;
    std::string y;
    std::optional<std::string> b;
    std::optional<std::int64_t> ts;
    std::optional<double> p;  // near 1, for products and the geometric and harmonic means
};

inline std::string time_text(std::int64_t ns) {
    const std::chrono::sys_seconds at{std::chrono::seconds(ns / ns_per_s)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:09}", at, ns % ns_per_s);
}

inline const std::int64_t day0 =
    std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::sys_days{std::chrono::year{2021} / 3 / 1}.time_since_epoch())
        .count();

// Rows 43 s apart over six days, every tenth sharing the time of the one before it.
inline std::vector<model_row> model_rows(std::size_t n) {
    static const char* const symbols[] = {"AA", "BB", "CC"};
    std::vector<model_row> rows;
    std::int64_t t = day0;
    for (std::size_t r = 0; r < n; ++r) {
        if (r % 10 != 9)
            t = day0 + static_cast<std::int64_t>(r) * 43 * ns_per_s + static_cast<std::int64_t>(r % 7) * 1000;
        model_row m;
        m.t = t;
        m.k = static_cast<std::int64_t>(r % 4);
        if (r % 11 != 0) m.d = static_cast<double>(static_cast<std::int64_t>(r * 37 % 1000)) * 0.25 - 50;
        if (r % 13 != 0) m.i = static_cast<std::int64_t>(r * 7919 % 100000) - 5000;
        if (r % 9 != 0) m.s = fmt::format("s{}", r % 17);
        m.y = symbols[r % 3];
        if (r % 5 != 0) m.b = fmt::format("b{}", r % 6);
        if (r % 8 != 0) m.ts = t + 1000 * ns_per_s;
        if (r % 7 != 0) m.p = 1 + static_cast<double>(r % 5) * 0.01;
        rows.push_back(std::move(m));
    }
    return rows;
}

inline std::string insert_values(const model_row& m) {
    const auto text = [](const std::optional<std::string>& v) {
        return v ? "'" + *v + "'" : std::string("NULL");
    };
    return fmt::format("({}, {}, {}, {}, {}, '{}', {}, {}, {})", time_text(m.t), m.k,
                       m.d ? fmt::format("{}", *m.d) : "NULL", m.i ? std::to_string(*m.i) : "NULL", text(m.s),
                       m.y, text(m.b), m.ts ? time_text(*m.ts) : "NULL",
                       m.p ? fmt::format("{}", *m.p) : "NULL");
}

inline std::string cell(const std::optional<double>& v) {
    return v ? fmt::format("d:{}", *v) : "NULL";
}
inline std::string cell(const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : "NULL";
}
inline std::string text_cell(const std::optional<std::string>& v) {
    return v ? "'" + *v + "'" : "NULL";
}
inline std::string blob_cell(const std::optional<std::string>& v) {
    if (!v) return "NULL";
    std::string hex = "x'";
    for (const char c : *v) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return hex + "'";
}

// A row as `SELECT $timestamp, k, d, i, s, y, b, ts, p` shows it.
inline std::string row_text(const model_row& m) {
    return fmt::format("{} | {} | {} | {} | {} | '{}' | {} | {} | {}", time_text(m.t), m.k, cell(m.d),
                       cell(m.i), text_cell(m.s), m.y, blob_cell(m.b), m.ts ? time_text(*m.ts) : "NULL",
                       cell(m.p));
}

class standin_model_test : public ::testing::Test {
protected:
    static constexpr std::size_t row_count = 12'000;
    static constexpr const char* create_table =
        "CREATE TABLE m (k INT64, d DOUBLE, i INT64, s STRING, y SYMBOL(msyms), b BLOB, ts "
        "TIMESTAMP, p DOUBLE) SHARD_SIZE = 6h";

    void SetUp() override {
        // Each statement reads thousands of rows on three nodes: a loaded machine must not turn
        // that into a time-out.
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        ASSERT_EQ(mvl::query::testing::query(ring, create_table).status, MVL_SUCCESS);
        insert(rows);
    }

    void insert(const std::vector<model_row>& written) {
        for (std::size_t first = 0; first < written.size(); first += 400) {
            std::string text = "INSERT INTO m ($timestamp, k, d, i, s, y, b, ts, p) VALUES ";
            for (std::size_t r = first; r < std::min(written.size(), first + 400); ++r)
                text.append(r == first ? "" : ", ").append(insert_values(written[r]));
            const ran inserted = mvl::query::testing::query(ring, text);
            ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
        }
    }

    // The statement on both roads: as written, and with a WHERE keeping every row.
    void expect_both_roads(const std::string& select, const std::string& rest,
                           std::vector<std::string> expected, bool any_order = false) {
        for (const std::string& where : {std::string(), std::string(" WHERE k >= 0")}) {
            const std::string text = select + where + rest;
            SCOPED_TRACE(text);
            ran got = mvl::query::testing::query(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            if (any_order) {
                std::sort(got.rows.begin(), got.rows.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(got.rows.size(), expected.size());
            // Small results whole; long ones from their first difference.
            if (got.rows.size() <= 24 && got.rows != expected)
                ADD_FAILURE() << "got:\n"
                              << fmt::format("{}", fmt::join(got.rows, "\n")) << "\nexpected:\n"
                              << fmt::format("{}", fmt::join(expected, "\n"));
            else
                for (std::size_t i = 0; i < std::min(got.rows.size(), expected.size()); ++i)
                    if (got.rows[i] != expected[i]) {
                        ADD_FAILURE()
                            << "row " << i << ": got " << got.rows[i] << ", expected " << expected[i];
                        break;
                    }
        }
    }

    std::vector<model_row> rows = model_rows(row_count);
    // An unaligned range over four days, crossing shard boundaries.
    const std::int64_t from = day0 + (1 * 3600 + 37 * 60 + 13) * ns_per_s;
    const std::int64_t to = day0 + ((4 * 24 + 5) * 3600 + 11 * 60) * ns_per_s;
    const std::string range = fmt::format(" IN RANGE({}, {})", time_text(from), time_text(to));
    entry_ring ring{3};
};

}  // namespace mvl::testing::standin_model
