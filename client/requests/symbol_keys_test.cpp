/*
 * Checks the key layout, the parsing of codes and the escaping of names on plain values, and the
 * insertion rules of a symbol cache that is filled by hand. The rows sit on the edges of the
 * 64-bit and printable ranges, where a changed comparison shows first.
 */
#include "client/requests/symbol_keys.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/requests/symbol_cache.h"
#include "client/requests/symbol_name_map.h"

namespace {

using namespace mvl::client;

TEST(SymbolKeys, LayOutTheTableInEntries) {
    EXPECT_EQ(symbol_index_key("T"), "$mvl.symbols.index.T");
    EXPECT_EQ(symbol_sym_keys("T", {"x"}), std::vector<std::string>{"$mvl.symbols.sym.T.x"});
    EXPECT_EQ(symbol_code_keys("T", {-5}), std::vector<std::string>{"$mvl.symbols.code.T.-5"});
    EXPECT_EQ(symbol_code_keys("T", {std::numeric_limits<std::int64_t>::min()}),
              std::vector<std::string>{"$mvl.symbols.code.T.-9223372036854775808"});
    // The space ends the hex escape, so the literal is four bytes: 'a', 0xE9, a space and 'b'.
    // They must reach the key unchanged although they are not valid UTF-8.
    const std::string with_nul_free_bytes("a\xE9 b", 4);
    EXPECT_EQ(symbol_sym_keys("T", {with_nul_free_bytes}).front(),
              "$mvl.symbols.sym.T." + with_nul_free_bytes);

    const std::vector<std::string> keys = symbol_code_keys("T", {1, 2, 3});
    const std::vector<batch_operation> ops = make_operations(keys, batch_types::blob_get);
    ASSERT_EQ(ops.size(), 3u);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        // This compares addresses, not text: a record has to point into the key vector itself.
        EXPECT_EQ(ops[i].alias, keys[i].c_str());
        EXPECT_EQ(ops[i].type, batch_types::blob_get);
        EXPECT_EQ(ops[i].error, MVL_E_UNINITIALIZED);
    }
}

TEST(SymbolKeys, ParsesOnlyWholeSignedCodes) {
    struct row {
        const char* text;
        std::optional<std::int64_t> code;
    };
    const row rows[] = {
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"12x", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(parse_symbol_code(r.text), r.code) << r.text;
}

TEST(SymbolKeys, EscapesNamesForLogLines) {
    // The length is given because a view made from the bare literal would end at the NUL.
    EXPECT_EQ(fmt::format("{}", escaped_symbol_name{std::string_view("a\0b", 3)}), "a\\0b");
    // 0xFF reads as -1 and the tab as 9, while '~' (0x7E) and the space (0x20) are the two ends of
    // the range left as it is.
    EXPECT_EQ(fmt::format("{:s}", escaped_symbol_name{"\xFF\t~ "}), "\\-1\\9~ ");
    EXPECT_EQ(fmt::format("{}", escaped_symbol_name{"\xE9\x7F"}), "\\-23\\127");
    // fmt::runtime moves the check of the format string to run time; checked during compilation,
    // "{:d}" would not build.
    EXPECT_THROW((void)fmt::format(fmt::runtime("{:d}"), escaped_symbol_name{"a"}), fmt::format_error);
}

// The result of insert() tells whether the name was new, not the code: "b" is accepted with code 1
// although "a" holds it, and code 1 goes on naming "a".
TEST(SymbolCache, KeepsTheFirstCodeOfANameAndTheFirstNameOfACode) {
    symbol_cache cache("T");
    EXPECT_TRUE(cache.insert("a", 1));
    EXPECT_FALSE(cache.insert("a", 2));
    EXPECT_TRUE(cache.insert("b", 1));
    EXPECT_EQ(cache.code_of("a"), 1);
    EXPECT_EQ(cache.code_of("b"), 1);
    EXPECT_EQ(cache.name_of(1), "a");
    EXPECT_FALSE(cache.name_of(2));
    EXPECT_EQ(cache.name_count(), 2u);
    EXPECT_EQ(cache.known_codes(), 1u);
    cache.mark_absent({1, 5});
    EXPECT_TRUE(cache.knows_code(5));
    EXPECT_EQ(cache.known_codes(), 2u);  // a held code is not also absent
}

}  // namespace
