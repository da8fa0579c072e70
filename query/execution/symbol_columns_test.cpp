#include "query/execution/symbol_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "client/requests/symbol_name_map.h"

namespace mvl::query {
namespace {

// A received symbol column: codes in integer storage, the last row null, two rows at one time.
timestamped_column received_codes() {
    timestamped_column c(2, 2);
    c.append(mvl::timespec{1, 0}, std::int64_t{7});
    c.append(mvl::timespec{2, 0}, std::int64_t{7});
    c.append(mvl::timespec{2, 0}, std::int64_t{9});
    c.append(mvl::timespec{3, 0}, client::null_symbol_code);
    return c;
}

std::vector<std::string> texts_of(const timestamped_column& c) {
    std::vector<std::string> texts;
    for (const auto& b : c.rows<buffer_rows>().values) texts.emplace_back(b->data(), b->data() + b->size());
    return texts;
}

TEST(SymbolColumns, CollectionPendsEachUnheldCodeOnce) {
    symbol_column_codes codes{"sym", {9}, {}, {}};
    collect_symbol_codes(received_codes(), codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7, client::null_symbol_code}));
    codes.held.insert(client::null_symbol_code);
    codes.pending.clear();
    collect_symbol_codes(received_codes(), codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7}));
}

TEST(SymbolColumns, ResolutionGivesAStringRowPerCodeInOrder) {
    timestamped_column c = received_codes();
    resolve_symbol_column(c, {"sym", {}, {}, {{7, "ALPHA"}, {9, "BETA"}}});
    EXPECT_EQ(c.type(), 5);
    EXPECT_EQ(c.kind(), storage_kind::buffers);
    EXPECT_EQ(texts_of(c), (std::vector<std::string>{"ALPHA", "ALPHA", "BETA", ""}));
    EXPECT_EQ(c.rows<buffer_rows>().times, (std::vector<mvl::timespec>{{1, 0}, {2, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(c.cell_at(3).type, MVL_QUERY_CELL_NULL);
    // Each row holds its own copy of the text.
    EXPECT_NE(c.rows<buffer_rows>().values[0], c.rows<buffer_rows>().values[1]);
}

TEST(SymbolColumns, AnEmptyColumnBecomesAnEmptyStringColumn) {
    timestamped_column c(2, 2);
    resolve_symbol_column(c, {"sym", {}, {}, {}});
    EXPECT_EQ(c.type(), 5);
    EXPECT_EQ(c.kind(), storage_kind::buffers);
    EXPECT_EQ(c.size(), 0u);
}

TEST(SymbolColumns, ACodeTheNamesLackFailsAndLeavesTheColumnAsItWas) {
    timestamped_column c = received_codes();
    try {
        resolve_symbol_column(c, {"sym", {}, {}, {{7, "ALPHA"}}});
        ADD_FAILURE() << "a code without a name was resolved";
    } catch (const api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_ALIAS_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find("9"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("'sym'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(c.type(), 2);
    ASSERT_EQ(c.kind(), storage_kind::int64);
    EXPECT_EQ(c.rows<int64_rows>().values, (std::vector<std::int64_t>{7, 7, 9, client::null_symbol_code}));
}

TEST(SymbolColumns, RowsOutsideIntegerStorageAreRefused) {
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
    c.append_result(int64_point{{1, 0}, 7, 1}, {0, 0}, 0);
    c.append_result(int64_point{{3601, 0}, 9, 1}, {3600, 0}, 0);
    return c;
}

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

TEST(ResultSymbols, FirstOfASymbolColumnBecomesTheTextsAtTheSameTimes) {
    timestamped_column c = first_codes();
    ASSERT_TRUE(holds_result_codes(c));
    symbol_column_codes codes{"sym", {9}, {}, {}};
    collect_result_symbols(c, codes);
    EXPECT_EQ(codes.pending, (client::symbol_code_set{7}));
    codes.names = {{7, "ALPHA"}, {9, "BETA"}};
    resolve_result_symbols(c, codes);
    const std::string text = std::to_string(MVL_QUERY_CELL_STRING) + ":";
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{text + "ALPHA", text + "BETA"}));
    EXPECT_EQ(c.rows<buffer_rows>().times, (std::vector<mvl::timespec>{{0, 0}, {3600, 0}}));
    EXPECT_FALSE(holds_result_codes(c));
}

TEST(ResultSymbols, ACodeWithoutTextLeavesTheColumnAsItWas) {
    timestamped_column c = first_codes();
    symbol_column_codes codes{"sym", {}, {}, {{7, "ALPHA"}}};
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
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{std::to_string(MVL_QUERY_CELL_BLOB) + ":x1"}));
    relabel_string_results(c);
    EXPECT_EQ(cells_of(c), (std::vector<std::string>{std::to_string(MVL_QUERY_CELL_STRING) + ":x1"}));
    EXPECT_FALSE(holds_byte_results(c));
}

}  // namespace
}  // namespace mvl::query
