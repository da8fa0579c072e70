/*
 * Feeds hand-written bytes to the readers of a table-info body and of a column description, then
 * checks the decoded fields or the refusal. Table-info cases go through read_body, while
 * column-description cases build their own stream. Bodies come in two layouts: after a versioned
 * header with a symbol table name per column, or legacy without one. Numbers are varints, so E8 07
 * is 0x68 + 7 * 128 = 1000.
 */
#include "client/wire/table_info_body.h"

#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"

namespace {

using namespace mvl::serialization::testing;
using mvl::query::table_info_reply;

// A ten-byte varint, then the version in two bytes, low byte first; the version cases below change
// only those last two.
constexpr const char* header_v1 = "94 F6 FF FF FF FF FF FF FF 01  01 00";

// The record comes back even when the code is an error, and exceptions pass through to the caller.
// Unread bytes are not checked.
std::pair<boost::system::error_code, table_info_reply> read_body(const bytes& b) {
    mvl::serialization::input_stream in(b.data(), b.size());
    table_info_reply r;
    const auto ec = mvl::serialization::read_table_info_body(in, r);
    return {ec, r};
}

TEST(TableInfoBody, VersionOneCarriesSymbolTablesAndLegacyBodiesDoNot) {
    // first value 7, shard 1000 ms, two columns: "a\0" double 0 no table; "s" symbol 1 "sy".
    const bytes v1 = hex(cat({header_v1, "07 E8 07 02", "02 61 00 00 00 00", "01 73 05 01 02 73 79"}));
    auto [ec, r] = read_body(v1);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(r.first_value, 7u);
    EXPECT_EQ(r.shard_size, 1000);
    ASSERT_EQ(r.columns.size(), 2u);
    // The length is explicit because a plain literal would end at the zero byte. The record keeps
    // that terminator; column_name drops it.
    EXPECT_EQ(r.columns[0].name, std::string_view("a\0", 2));
    EXPECT_EQ(mvl::query::column_name(r.columns[0].name), "a");
    EXPECT_EQ(r.columns[1].type, 5);
    EXPECT_EQ(r.columns[1].index, 1);
    EXPECT_EQ(r.columns[1].symbol_table, "sy");

    // Without a header the body is legacy: name, type, index only.
    const bytes legacy_body = hex("00 64 01 01 62 02 09");
    auto [legacy_ec, legacy] = read_body(legacy_body);
    ASSERT_FALSE(legacy_ec);
    EXPECT_EQ(legacy.shard_size, 100);
    ASSERT_EQ(legacy.columns.size(), 1u);
    EXPECT_EQ(legacy.columns[0].name, "b");
    EXPECT_EQ(legacy.columns[0].index, 9);
    EXPECT_TRUE(legacy.columns[0].symbol_table.empty());
    // Header version 0 is the legacy layout too.
    EXPECT_FALSE(read_body(hex(cat({"94 F6 FF FF FF FF FF FF FF 01 00 00", "00 64 01 01 62 02 09"}))).first);
}

// 0B claims 11 columns with no byte left to hold them, and 80 80 80 80 10 is 0x10 << 28 = 2^32,
// far beyond what ten more bytes can back. The cut column promises two name bytes and has one.
TEST(TableInfoBody, RefusesUnknownVersionsOversizedCountsAndLegacySymbols) {
    const auto unsupported = mvl::serialization::unsupported_type();
    const struct {
        const char* name;
        std::string body;
        boost::system::error_code expected;
    } cases[] = {
        {"version 2", cat({"94 F6 FF FF FF FF FF FF FF 01 02 00", "00 64 00"}), unsupported},
        {"count above ten per byte left", cat({header_v1, "00 64 0B"}), short_input},
        {"count of 2^32", cat({header_v1, "00 64 80 80 80 80 10", "00 00 00 00 00 00 00 00 00 00"}),
         short_input},
        {"column cut short", cat({header_v1, "00 64 01 02 61"}), short_input},
        {"symbol table missing", cat({header_v1, "00 64 01 01 61 05 00"}), short_input},
        {"empty body", "", short_input},
    };
    for (const auto& c : cases) EXPECT_EQ(read_body(hex(c.body)).first, c.expected) << c.name;

    // A type 5 column needs a symbol table, which the legacy layout has no field for. This
    // surfaces as an exception, not as a returned code.
    const bytes legacy_symbol = hex("00 64 01 01 62 05 00");
    EXPECT_THROW(read_body(legacy_symbol), mvl::query::legacy_symbol_column);
}

// The name is optional after shard size, type and index: 03 73 79 00 counts the zero byte in its
// length and yields "sy", while no bytes or a lone 00 leave it unset.
TEST(ColumnDescriptionReply, SymbolTableNameOnlyWhenBytesRemain) {
    const struct {
        const char* body;
        std::optional<std::string> table;
    } cases[] = {
        {"E8 07 02 03", std::nullopt},
        {"E8 07 05 03 03 73 79 00", std::string("sy")},
        {"E8 07 02 03 00", std::nullopt},
    };
    for (const auto& c : cases) {
        const bytes b = hex(c.body);
        mvl::serialization::input_stream in(b.data(), b.size());
        mvl::query::column_description_reply r;
        ASSERT_FALSE(mvl::query::read_column_description(in, r)) << c.body;
        EXPECT_EQ(r.shard_size, 1000);
        EXPECT_EQ(r.index, 3);
        EXPECT_EQ(r.symbol_table.has_value(), c.table.has_value()) << c.body;
        if (c.table) {
            EXPECT_EQ(*r.symbol_table, *c.table);
        }
    }
    const bytes cut = hex("E8 07 05");
    mvl::serialization::input_stream in(cut.data(), cut.size());
    mvl::query::column_description_reply r;
    EXPECT_EQ(mvl::query::read_column_description(in, r), short_input);
}

}  // namespace
