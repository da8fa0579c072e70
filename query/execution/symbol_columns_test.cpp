/*
 * Checks the change from symbol codes to texts on columns made by hand, first for received rows,
 * then for aggregation results. The tests collect and resolve against a symbol_column_codes
 * context and compare the rows, times or cells that come out; the cases with a missing text also
 * check that the column still holds its codes. The context is brace-initialised in the order
 * table, held, pending, names, so {"sym", {9}, {}, {}} holds code 9 and has no texts yet.
 */
#include "query/execution/symbol_columns.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::query {
namespace {

// A received symbol column: codes in integer storage, the last row null, two rows at one time.
timestamped_column received_codes() {
    // The column starts as type 2 in int64 storage; the failure test below checks for exactly this
    // state afterwards.
    timestamped_column c(2, 2);
    // Code 7 comes twice so that collection has a duplicate to merge, while resolution must still
    // give two rows for it.
    c.append(mvl::timespec{1, 0}, std::int64_t{7});
    c.append(mvl::timespec{2, 0}, std::int64_t{7});
    c.append(mvl::timespec{2, 0}, std::int64_t{9});
    c.append(mvl::timespec{3, 0}, client::null_symbol_code);
    return c;
}

std::vector<std::string> texts_of(const timestamped_column& c) {
    std::vector<std::string> texts;
    // Each buffer pointer is dereferenced, so the row of a null code must hold an empty buffer,
    // not a null pointer. The length comes from size(), not from a terminating zero.
    for (const auto& b : c.rows<buffer_rows>().values) texts.emplace_back(b->data(), b->data() + b->size());
    return texts;
}

TEST(SymbolColumns, CollectionPendsEachUnheldCodeOnce) {
    // With 9 held, the rows 7, 7, 9 and null leave 7 and the null code pending: the null code is
    // collected like any other until it is held.
    symbol_column_codes codes{"sym", {9}, {}, {}};
    collect_symbol_codes(received_codes(), codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7, client::null_symbol_code}));
    codes.held.insert(client::null_symbol_code);
    // Collection only adds to the pending set, so without this the null code of the first pass
    // would still be there and the next comparison would fail.
    codes.pending.clear();
    collect_symbol_codes(received_codes(), codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7}));
}

TEST(SymbolColumns, ResolutionGivesAStringRowPerCodeInOrder) {
    timestamped_column c = received_codes();
    // The names have no entry for the null code, and it must resolve without one.
    resolve_symbol_column(c, {"sym", {}, {}, {{7, "ALPHA"}, {9, "BETA"}}});
    EXPECT_EQ(c.type(), 5);
    EXPECT_EQ(c.kind(), storage_kind::buffers);
    EXPECT_EQ(texts_of(c), (std::vector<std::string>{"ALPHA", "ALPHA", "BETA", ""}));
    EXPECT_EQ(c.rows<buffer_rows>().times, (std::vector<mvl::timespec>{{1, 0}, {2, 0}, {2, 0}, {3, 0}}));
    // An empty buffer in a string column reads back as a null cell, not as an empty string.
    EXPECT_EQ(c.cell_at(3).type, MVL_QUERY_CELL_NULL);
    // Each row holds its own copy of the text.
    EXPECT_NE(c.rows<buffer_rows>().values[0], c.rows<buffer_rows>().values[1]);
}

TEST(SymbolColumns, AnEmptyColumnBecomesAnEmptyStringColumn) {
    // No row triggers any work here, so the change of type and storage must not depend on there
    // being rows.
    timestamped_column c(2, 2);
    resolve_symbol_column(c, {"sym", {}, {}, {}});
    EXPECT_EQ(c.type(), 5);
    EXPECT_EQ(c.kind(), storage_kind::buffers);
    EXPECT_EQ(c.size(), 0u);
}

TEST(SymbolColumns, ACodeTheNamesLackFailsAndLeavesTheColumnAsItWas) {
    timestamped_column c = received_codes();
    // Caught by hand because the status and message are checked too: the message has to name the
    // code and the table.
    try {
        resolve_symbol_column(c, {"sym", {}, {}, {{7, "ALPHA"}}});
        ADD_FAILURE() << "a code without a name was resolved";
    } catch (const api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_ALIAS_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find("9"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("'sym'"), std::string::npos) << e.what();
    }
    // Both rows of code 7 have a text before 9 fails, so a conversion done in place would already
    // have changed them.
    EXPECT_EQ(c.type(), 2);
    ASSERT_EQ(c.kind(), storage_kind::int64);
    EXPECT_EQ(c.rows<int64_rows>().values, (std::vector<std::int64_t>{7, 7, 9, client::null_symbol_code}));
}

TEST(SymbolColumns, RowsOutsideIntegerStorageAreRefused) {
    // A type 5 column keeps its rows in buffers, so asking it for int64_rows throws in both
    // passes.
    timestamped_column c(2, 5);
    c.append(mvl::timespec{1, 0}, mvl::make_shared_buffer());
    symbol_column_codes codes{"sym", {}, {}, {}};
    EXPECT_THROW(collect_symbol_codes(c, codes), std::bad_variant_access);
    EXPECT_THROW(resolve_symbol_column(c, codes), std::bad_variant_access);
}

}  // namespace
}  // namespace mvl::query

namespace mvl::query {
namespace {

// first(y) per bucket over a symbol column: each row a code, its state the point that holds it.
timestamped_column first_codes() {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::first);
    // The point has its own time, 1 or 3601, while the row is placed at its bucket's start, 0 or
    // 3600. The resolution test expects the bucket times, so rows made again must not take the
    // point's time.
    c.append_result(int64_point{{1, 0}, 7, 1}, {0, 0}, 0);
    c.append_result(int64_point{{3601, 0}, 9, 1}, {3600, 0}, 0);
    return c;
}

// Each cell is written as type:payload, so the integer 7 and the text "7" do not compare equal.
// Cells that are neither string nor blob show their int64 value.
std::vector<std::string> cells_of(const timestamped_column& c) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const mvl_query_cell_t cell = c.cell_at(i);
        texts.push_back(
            std::to_string(cell.type) + ":" +
            (cell.type == MVL_QUERY_CELL_STRING || cell.type == MVL_QUERY_CELL_BLOB
                 ? std::string(static_cast<const char*>(cell.value.bytes.data), cell.value.bytes.length)
                 : std::to_string(cell.value.int64_value)));
    }
    return texts;
}

// cells_of() with a null cell's payload read as 0, whatever the storage's null marker holds.
std::vector<std::string> null_cells_zeroed(const timestamped_column& c) {
    std::vector<std::string> texts = cells_of(c);
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c.cell_at(i).type == MVL_QUERY_CELL_NULL) texts[i] = std::to_string(MVL_QUERY_CELL_NULL) + ":0";
    return texts;
}

TEST(ResultSymbols, FirstOfASymbolColumnBecomesTheTextsAtTheSameTimes) {
    timestamped_column c = first_codes();
    ASSERT_TRUE(holds_result_codes(c));
    symbol_column_codes codes{"sym", {9}, {}, {}};
    collect_result_symbols(c, codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7}));
    // Set by hand in place of a fetch between the passes. Code 9 needs its text as well: being
    // held only keeps it out of pending, and resolution looks at the names alone.
    codes.names = {{7, "ALPHA"}, {9, "BETA"}};
    resolve_result_symbols(c, codes);
    const std::string text = std::to_string(MVL_QUERY_CELL_STRING) + ":";
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{text + "ALPHA", text + "BETA"}));
    EXPECT_EQ(c.rows<buffer_rows>().times, (std::vector<mvl::timespec>{{0, 0}, {3600, 0}}));
    // The states were rewritten together with the rows, so the column no longer counts as one with
    // codes to resolve.
    EXPECT_FALSE(holds_result_codes(c));
}

TEST(ResultSymbols, ACodeWithoutTextLeavesTheColumnAsItWas) {
    timestamped_column c = first_codes();
    symbol_column_codes codes{"sym", {}, {}, {{7, "ALPHA"}}};
    // 7 has a text and 9 has none, so 9 is reported; resolution makes the same check before it
    // builds any row.
    EXPECT_EQ(unnamed_result_code(c, codes), std::optional<std::int64_t>{9});
    EXPECT_THROW(resolve_result_symbols(c, codes), api_exception);
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{std::to_string(MVL_QUERY_CELL_INT64) + ":7",
                                                     std::to_string(MVL_QUERY_CELL_INT64) + ":9"}));
}

TEST(ResultSymbols, ByteFirstsOfAStringColumnBecomeStrings) {
    timestamped_column c(3);
    c.set_aggregation(aggregation_type::last);
    c.append_result(blob_point{{1, 0}, mvl::make_shared_buffer("x1", 2), 1}, {0, 0}, 0);
    ASSERT_TRUE(holds_byte_results(c));
    // The bytes stay the same and only the cell type differs: a blob before relabelling, a string
    // after.
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{std::to_string(MVL_QUERY_CELL_BLOB) + ":x1"}));
    relabel_string_results(c);
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{std::to_string(MVL_QUERY_CELL_STRING) + ":x1"}));
    EXPECT_FALSE(holds_byte_results(c));
}

// first() per group of a GROUP BY column: every group's row at the null time, rank pairing the
// columns' rows. A group without a value keeps its null row through the second finalisation, or
// the texts of the groups after it move up a row.
TEST(ResultSymbols, GroupsWithoutAValueKeepTheirNullRowsWherePlaced) {
    struct placement {
        const char* name;
        std::vector<bool> valued;  // per group, in rank order
    };
    // The place of the null group decides how a lost row would show. With {false, true, true} G1
    // would move up to rank 0; with {true, true, false} no text moves and only the row count gives
    // it away.
    const placement placements[] = {
        {"first", {false, true, true}},
        {"middle", {true, false, true}},
        {"last", {true, true, false}},
        {"first, middle and last", {false, true, false, true, false}},
    };
    // A group without a value can carry either of two states, no_partial_result or a default-made
    // aggregation_state; both must keep their row.
    const aggregation_state nulls[] = {no_partial_result{}, aggregation_state{}};
    const std::string string_cell = std::to_string(MVL_QUERY_CELL_STRING) + ":";
    const std::string null_cell = std::to_string(MVL_QUERY_CELL_NULL) + ":0";
    for (const placement& p : placements) {
        for (const aggregation_state& null : nulls) {
            SCOPED_TRACE(fmt::format("{}, null state {}", p.name, null.index()));
            symbol_column_codes codes{"sym", {}, {}, {}};
            timestamped_column symbols(3), strings(3);
            symbols.set_aggregation(aggregation_type::first);
            strings.set_aggregation(aggregation_type::first);
            std::vector<std::string> want;
            for (std::size_t g = 0; g < p.valued.size(); ++g) {
                const std::string text = fmt::format("G{}", g);
                // Code and text both follow from the rank: group 2 has code 102 and text G2, so a
                // shifted row shows up as the wrong text.
                const auto code = static_cast<std::int64_t>(100 + g);
                const mvl::timespec at{static_cast<std::int64_t>(g), 0};
                if (p.valued[g]) {
                    // Only groups with a value get a name, so a null row that was wrongly looked
                    // up would make the resolution throw.
                    codes.names.emplace(code, text);
                    symbols.append_result(int64_point{at, code, 1}, mvl::timespec::null(), 0, true);
                    strings.append_result(
                        blob_point{at, mvl::make_shared_buffer(text.data(), text.size()), 1},
                        mvl::timespec::null(), 0, true);
                } else {
                    symbols.append_result(null, mvl::timespec::null(), 0, true);
                    strings.append_result(null, mvl::timespec::null(), 0, true);
                }
                // {true, false, true} expects G0, null, G2: the text after the gap keeps its own
                // rank.
                want.push_back(p.valued[g] ? string_cell + text : null_cell);
            }
            // Makes sure the null rows survived the first finalisation, so that a row missing
            // later was lost in the second.
            ASSERT_EQ(symbols.size(), p.valued.size());
            // Holds despite the null states: it takes one row per state and at least one state
            // with a code, and each placement has a group with a value.
            ASSERT_TRUE(holds_result_codes(symbols));
            resolve_result_symbols(symbols, codes);
            EXPECT_EQ(null_cells_zeroed(symbols), want);
            ASSERT_TRUE(holds_byte_results(strings));
            // The string column goes through the same rebuild but needs no names, since its states
            // already hold the text's bytes.
            relabel_string_results(strings);
            EXPECT_EQ(null_cells_zeroed(strings), want);
        }
    }
}

}  // namespace
}  // namespace mvl::query
