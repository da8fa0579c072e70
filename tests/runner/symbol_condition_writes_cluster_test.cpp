// DELETE and UPDATE whose WHERE compares SYMBOL columns with texts, over three stand-in nodes: the
// rows left and the cells changed, read back on both roads (the nodes' plain read and the
// per-shard read of a WHERE), are what the test computes from the rows it wrote. The nodes
// compare symbol codes: a text the condition leaves as a text matches nothing there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/runner/statement_run_testing.h"

namespace mvl::query::testing {
namespace {

using entries::testing::entry_ring;

struct written {
    std::int64_t second;  // past 2021-03-01T00:00:00
    std::string y;
    std::string z;
    std::int64_t v;
};

// 40 rows 7 s apart over shards of a minute: five shards, every node holds some.
std::vector<written> rows_of_test() {
    static const char* const ys[] = {"A", "B", "C", "D"};
    std::vector<written> out;
    for (std::int64_t i = 0; i < 40; ++i)
        out.push_back({i * 7, ys[(i * 7) % 4 == 3 ? 3 : i % 3], "P", (i * 5) % 11 - 5});
    return out;
}

std::string time_of(std::int64_t second) {
    return fmt::format("2021-03-01T00:{:02}:{:02}", second / 60, second % 60);
}

std::string row_text(const written& w) {
    return fmt::format("{}.000000000 | '{}' | '{}' | {}", time_of(w.second), w.y, w.z, w.v);
}

struct condition_case {
    const char* condition;
    std::function<bool(const written&)> holds;
};

const std::vector<condition_case>& cases() {
    static const std::vector<condition_case> all = {
        {"y = 'A'", [](const written& w) { return w.y == "A"; }},
        {"y != 'B'", [](const written& w) { return w.y != "B"; }},
        {"'C' = y", [](const written& w) { return w.y == "C"; }},
        {"y = 'A' OR y = 'D'", [](const written& w) { return w.y == "A" || w.y == "D"; }},
        {"NOT (y = 'B')", [](const written& w) { return w.y != "B"; }},
        {"y = 'B' AND v > 0", [](const written& w) { return w.y == "B" && w.v > 0; }},
        {"v < -2 OR y = 'D'", [](const written& w) { return w.v < -2 || w.y == "D"; }},
        {"NOT (y = 'A' OR v > 2)", [](const written& w) { return !(w.y == "A" || w.v > 2); }},
    };
    return all;
}

const std::string range = " IN RANGE(2021-03-01, +10min)";

class SymbolConditionWrites : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS); }

    // A fresh table holding the rows of the test.
    void create(const std::string& table) {
        const ran created =
            query(ring, fmt::format("CREATE TABLE {} (y SYMBOL({}_y), z SYMBOL({}_z), v INT64) "
                                    "SHARD_SIZE = 1min",
                                    table, table, table));
        ASSERT_EQ(created.status, MVL_SUCCESS) << created.message;
        std::string text = fmt::format("INSERT INTO {} ($timestamp, y, z, v) VALUES ", table);
        for (std::size_t i = 0; i < rows.size(); ++i)
            text.append(i == 0 ? "" : ", ")
                .append(fmt::format("({}, '{}', '{}', {})", time_of(rows[i].second), rows[i].y, rows[i].z,
                                    rows[i].v));
        const ran inserted = query(ring, text);
        ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
    }

    // The table read as written and through a WHERE that keeps every row.
    void expect_rows(const std::string& table, const std::vector<written>& want) {
        std::vector<std::string> expected;
        for (const written& w : want) expected.push_back(row_text(w));
        for (const char* where : {"", " WHERE v > -100"}) {
            const std::string text =
                fmt::format("SELECT $timestamp, y, z, v FROM {}{}{}", table, range, where);
            SCOPED_TRACE(text);
            const ran got = query(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            EXPECT_EQ(got.rows, expected);
        }
    }

    entry_ring ring{3};
    const std::vector<written> rows = rows_of_test();
};

// What a statement does to the rows a condition holds for: the statement text (table, range and
// condition filled in) and the same change made to the test's own rows.
struct write_kind {
    const char* name;
    const char* statement;
    std::function<void(std::vector<written>&, const condition_case&)> apply;
};

const write_kind write_kinds[] = {
    {"d", "DELETE FROM {}{} WHERE {}",
     [](std::vector<written>& model, const condition_case& k) { std::erase_if(model, k.holds); }},
    {"u", "UPDATE {} SET z = 'Q', v = 99{} WHERE {}",
     [](std::vector<written>& model, const condition_case& k) {
         const std::string changed_z(1, 'Q');  // from a literal, GCC 12 at -O3 misreads the copy
         for (written& w : model)
             if (k.holds(w)) {
                 w.z = changed_z;
                 w.v = 99;
             }
     }},
};

TEST_F(SymbolConditionWrites, DeleteAndUpdateChangeTheRowsTheConditionHoldsFor) {
    for (const write_kind& kind : write_kinds) {
        for (std::size_t c = 0; c < cases().size(); ++c) {
            const condition_case& k = cases()[c];
            const std::string table = fmt::format("{}{}", kind.name, c);
            const std::string text = fmt::format(fmt::runtime(kind.statement), table, range, k.condition);
            SCOPED_TRACE(text);
            create(table);
            // The fixture gives every case rows to change.
            ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), k.holds));
            std::vector<written> model = rows;
            kind.apply(model, k);
            const ran done = query(ring, text);
            ASSERT_EQ(done.status, MVL_SUCCESS) << done.message;
            expect_rows(table, model);
        }
    }
}

// A text the symbol table does not hold is refused as a SELECT refuses it, and nothing changes.
TEST_F(SymbolConditionWrites, AnUnknownSymbolTextIsRefusedAndChangesNothing) {
    create("x");
    const std::string refusal = "Could not resolve symbol literal 'E' with deduced symtable 'x_y'.";
    for (const std::string& text : {fmt::format("SELECT $timestamp, y, z, v FROM x{} WHERE y = 'E'", range),
                                    fmt::format("DELETE FROM x{} WHERE y = 'E'", range),
                                    fmt::format("UPDATE x SET v = 1{} WHERE y = 'E' OR v > 0", range)}) {
        SCOPED_TRACE(text);
        const ran r = query(ring, text);
        EXPECT_EQ(r.status, MVL_E_INVALID_QUERY);
        EXPECT_NE(r.message.find(refusal), std::string::npos) << r.message;
    }
    expect_rows("x", rows);
}

}  // namespace
}  // namespace mvl::query::testing
