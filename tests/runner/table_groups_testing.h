// Test support for the SELECTs over several FROM tables that the grouping tests compare with what
// they compute from the rows they wrote: the rows of tables a, b and c (some keys and hours shared,
// others of one table alone), written through mvl_query, and a statement run on the four roads that
// must all give the same rows.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/runner/standin_model.h"

namespace mvl::testing::table_groups {

using standin_model::day0;
using standin_model::entry_ring;
using standin_model::ns_per_s;
using standin_model::time_text;

inline constexpr std::int64_t hour_ns = 3600 * ns_per_s;

struct written_row {
    std::string table;
    std::int64_t t = 0;  // nanoseconds since the epoch
    std::int64_t k = 0;
    double v = 0;
    std::string y;
};

// a: every 7 minutes over hours 0 to 2, keys 0 to 2, symbols AA to CC; b: every 11 minutes and
// 31 s over hours 1 to 3, keys 1 to 3, symbols BB to DD. No two rows share a time, so first and
// last never meet a tie.
inline std::vector<written_row> rows_of_a_and_b() {
    static const char* const symbols[] = {"AA", "BB", "CC", "DD"};
    std::vector<written_row> out;
    for (std::int64_t i = 0; i * 7 * 60 < 3 * 3600; ++i)
        out.push_back({"a", day0 + i * 7 * 60 * ns_per_s, i % 3, static_cast<double>(i * 13 % 40) * 0.25,
                       symbols[i % 3]});
    for (std::int64_t i = 0; 3600 + i * 11 * 60 + 31 < 4 * 3600; ++i)
        out.push_back({"b", day0 + (3600 + i * 11 * 60 + 31) * ns_per_s, 1 + i % 3,
                       static_cast<double>(i * 7 % 30) * 0.5, symbols[1 + (i * 2) % 3]});
    return out;
}

// c: every 17 minutes and 43 s over hours 2 and 3, keys 0 to `keys` - 1, the values moved by
// `shift`, every symbol AA. Its times meet none of a's or b's.
inline std::vector<written_row> rows_of_c(std::int64_t keys, double shift) {
    std::vector<written_row> out;
    for (std::int64_t i = 0; 2 * 3600 + i * 17 * 60 + 43 < 4 * 3600; ++i)
        out.push_back({"c", day0 + (2 * 3600 + i * 17 * 60 + 43) * ns_per_s, i % keys,
                       static_cast<double>(i * 5 % 17) * 0.25 + shift, "AA"});
    return out;
}

// Creates the tables a, b and c, of 1 h shards, each with k INT64 and v DOUBLE, and a SYMBOL y
// where `with_symbols`, and writes each table its rows of `rows` in one INSERT.
inline void write_tables(entry_ring& ring, const std::vector<written_row>& rows, bool with_symbols) {
    ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
    for (const char* table : {"a", "b", "c"}) {
        const auto created = mvl::query::testing::query(
            ring, fmt::format("CREATE TABLE {} (k INT64, v DOUBLE{}) SHARD_SIZE = 1h", table,
                              with_symbols ? ", y SYMBOL(syms)" : ""));
        ASSERT_EQ(created.status, MVL_SUCCESS) << created.message;
        std::string text =
            fmt::format("INSERT INTO {} ($timestamp, k, v{}) VALUES ", table, with_symbols ? ", y" : "");
        bool first = true;
        for (const written_row& r : rows)
            if (r.table == table) {
                text.append(first ? "" : ", ")
                    .append(with_symbols ? fmt::format("({}, {}, {}, '{}')", time_text(r.t), r.k, r.v, r.y)
                                         : fmt::format("({}, {}, {})", time_text(r.t), r.k, r.v));
                first = false;
            }
        const auto inserted = mvl::query::testing::query(ring, text);
        ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
    }
}

// The four roads a statement runs on, which must all give the same rows: as written (the nodes
// group), with a WHERE that keeps every row, with computed operands, and with a RESTRICT TO that
// keeps every row (the client groups the fetched rows).
struct road {
    const char* where;
    bool computed;  // the operands computed from their columns
};
inline constexpr road roads[] = {
    {"", false}, {" WHERE k >= 0", false}, {"", true}, {" RESTRICT TO max(k)", false}};

// The operand of `column` on the road.
inline std::string operand(const road& r, const char* column) {
    return r.computed ? std::string(column) + " * 1" : std::string(column);
}

// `text` with its operands {v}, {i} and {d} as the road writes them.
inline std::string with_operands(const road& r, const std::string& text) {
    return fmt::format(fmt::runtime(text), fmt::arg("v", operand(r, "v")), fmt::arg("i", operand(r, "i")),
                       fmt::arg("d", operand(r, "d")));
}

// The statement `select` + `from` + `tail` on every road. `select` names the operand {v}; `from`
// is the FROM and its range. Each road's rows are `expected`, in any order unless `ordered`.
inline void expect_every_road(entry_ring& ring, const std::string& select, const std::string& from,
                              const std::string& tail, std::vector<std::string> expected, bool ordered) {
    if (!ordered) std::sort(expected.begin(), expected.end());
    for (const road& r : roads) {
        const std::string text = with_operands(r, select) + from + r.where + tail;
        SCOPED_TRACE(text);
        mvl::query::testing::ran got = mvl::query::testing::query(ring, text);
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        if (!ordered) std::sort(got.rows.begin(), got.rows.end());
        EXPECT_EQ(got.rows, expected);
    }
}

// The rows of a group that belong to `table`; every row of the group when null.
template <class Row>
std::vector<const Row*> rows_of(const std::vector<const Row*>& group, const char* table) {
    std::vector<const Row*> out;
    for (const Row* r : group)
        if (table == nullptr || r->table == table) out.push_back(r);
    return out;
}

// One cell of a group's row, from the group's rows.
template <class Row>
using cell_of = std::function<std::string(const std::vector<const Row*>&)>;

// count() over the group's rows of `table` (every row when null): #0 where it has none.
template <class Row>
cell_of<Row> count_of(const char* table) {
    return [=](const std::vector<const Row*>& group) {
        return fmt::format("#{}", rows_of(group, table).size());
    };
}

}  // namespace mvl::testing::table_groups
