/*
 * Tests the CREATE TABLE grammar through the shared statement_testing helpers. One group compares
 * whole parsed records and shard sizes, and another checks which expectation text is reported and
 * at which character offset. The last test covers input that is only partly read and statements
 * that do not match at all.
 */
#include "query/grammar/create_table_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_create_table;
using mvl::kernel::column_type;

// The failure tests compare the reported text with this one, so it has to follow the wording that
// the column grammar records.
const std::string column_type_text =
    "column_type (one of BINARY, BLOB, FLOAT, DOUBLE, BIGINT, INT64, STRING, TIMESTAMP or SYMBOL)";
const std::string shard_size_text = "shard_size (with duration unit)";

// Describes a column without the extra name that SYMBOL(...) carries, which is the third member.
column_description column(const std::string& name, column_type type) {
    return {name, type, std::nullopt};
}
parsed_create_table parse(const std::string& text) {
    return statement_testing::parse_statement<create_table_parser, parsed_create_table>(text);
}
// Gives the whole outcome, so that a test can look at matched, message and consumed besides the
// value.
auto run(const std::string& text) {
    return statement_testing::run_statement<create_table_parser, parsed_create_table>(text);
}

TEST(CreateTableGrammar, RecordsWithTheirDefaults) {
    struct record_case {
        std::string text;
        parsed_create_table expected;
    };
    // The grammar keeps what is written: two columns named a, repeated tags and an empty tag all
    // come through unchanged. The default size of one day is 24 x 3600 x 1000 = 86,400,000 ms.
    const record_case cases[] = {
        {"CREATE TABLE t (a INT64)", {false, "t", {column("a", column_type::int64)}, 86'400'000, {}}},
        {"CREATE TABLE IF NOT EXISTS \"x\" (type SYMBOL(coinbase_orders),price DOUBLE) SHARD_SIZE = 5min",
         {true,
          "x",
          {{"type", column_type::symbol, "coinbase_orders"}, column("price", column_type::double_)},
          300'000,
          {}}},
        {"create table if not exists t (a INT64, b DOUBLE) shard_size = 1h with tags = ['x', 'y']",
         {true,
          "t",
          {column("a", column_type::int64), column("b", column_type::double_)},
          3'600'000,
          {"x", "y"}}},
        {"CREATE TABLE t(a INT64)SHARD_SIZE=1h",
         {false, "t", {column("a", column_type::int64)}, 3'600'000, {}}},
        {"CREATETABLE t (a INT64)", {false, "t", {column("a", column_type::int64)}, 86'400'000, {}}},
        {"CREATE TABLE IF NOT EXISTS if (a INT64)",
         {true, "if", {column("a", column_type::int64)}, 86'400'000, {}}},
        {"CREATE TABLE iffy (a INT64, a INT64)",
         {false, "iffy", {column("a", column_type::int64), column("a", column_type::int64)}, 86'400'000, {}}},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['a', 'a', '']",
         {false, "t", {column("a", column_type::int64)}, 86'400'000, {"a", "a", ""}}},
        {"CREATE TABLE t (a INT64) WITH TAGS = [ 'a b' ]",
         {false, "t", {column("a", column_type::int64)}, 86'400'000, {"a b"}}},
        {"CREATE TABLE t (a INT64) WITH TAGS = []",
         {false, "t", {column("a", column_type::int64)}, 86'400'000, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.expected) << c.text;
}

TEST(CreateTableGrammar, ShardSizes) {
    struct size_case {
        std::string clause;
        std::int64_t milliseconds;
    };
    // A year counts as 31,556,952 seconds (365.2425 days) and a month as a twelfth of it,
    // 2,629,746 seconds. Fractions of a millisecond are dropped, so 1500us gives 1. INFINITE is
    // the largest signed 64-bit value.
    const size_case cases[] = {
        {"", 86'400'000},
        {" SHARD_SIZE 1d", 86'400'000},
        {" SHARD_SIZE = 1d", 86'400'000},
        {" SHARD_SIZE = 1mon", 2'629'746'000},
        {" SHARD_SIZE = 1y", 31'556'952'000},
        {" SHARD_SIZE = 2w", 1'209'600'000},
        {" SHARD_SIZE = 1d 12h", 129'600'000},
        {" SHARD_SIZE = 1500us", 1},
        {" SHARD_SIZE = INFINITE", 9'223'372'036'854'775'807},
        {" shard_size infinite", 9'223'372'036'854'775'807},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse("CREATE TABLE t (a INT64)" + c.clause).shard_size, c.milliseconds) << c.clause;
}

TEST(CreateTableGrammar, ShardSizesThatGiveNoShardFailAtTheDuration) {
    const std::string head = "CREATE TABLE t (a INT64) SHARD_SIZE = ";
    std::vector<statement_testing::failure_case> cases;
    // Because head ends with a space, head.size() is the offset of the first character of the
    // size. 999us is below one millisecond, and 300y is about 9.47e18 ns, above the 64-bit limit
    // of about 9.22e18. INFINITEX is not the keyword, and the second '=' in the last entry cannot
    // begin a duration.
    for (const std::string size : {"0s", "-1d", "999us", "300y", "-5min", "10", "INFINITEX", "= 1d"})
        cases.push_back({head + size, shard_size_text, head.size()});
    // Nothing follows the keyword here, so the failure lies at the end of the text: 24 characters
    // up to the ')' plus 11 for the space and SHARD_SIZE.
    cases.push_back({"CREATE TABLE t (a INT64) SHARD_SIZE", shard_size_text, 35});
    statement_testing::expect_reports<create_table_parser, parsed_create_table>(cases);
}

TEST(CreateTableGrammar, FailuresNameTheStep) {
    // Each entry holds the text, the expectation reported and its offset. A missing separator or
    // ')' is reported at 16, where the column list starts, but a missing column after a comma at
    // its own place, 24. The unclosed quote in the last entry is reported at the end of the text,
    // 40, under the text recorded before the tag.
    const statement_testing::failure_case cases[] = {
        {"CREATED TABLE t (a INT64)", "TABLE", 6},
        {"CREATE TABLEt (a INT64)", "TABLE", 7},
        {"CREATE TABLE if (a INT64)", "NOT", 16},
        {"CREATE TABLE IF EXISTS t (a INT64)", "NOT", 16},
        {"CREATE TABLE IF NOT t (a INT64)", "EXISTS", 20},
        {"CREATE TABLE (a INT64)", "[IF NOT EXISTS] table_name", 13},
        {"CREATE TABLE IF NOT EXISTS (a INT64)", "table_name", 27},
        {"CREATE TABLE t a INT64", "(column_name column_type, ...)", 15},
        {"CREATE TABLE t (a INT64 b DOUBLE)", "',' or ')'", 16},
        {"CREATE TABLE t (a INT64", "',' or ')'", 16},
        {"CREATE TABLE t ()", "column_name", 16},
        {"CREATE TABLE t (a INT64,)", "column_name", 24},
        {"CREATE TABLE t (a)", column_type_text, 17},
        {"CREATE TABLE t (a INT64) WITH TAGS ['a']", "'='", 35},
        {"CREATE TABLE t (a INT64) WITH TAGS = 'a'", "'['", 37},
        {"CREATE TABLE t (a INT64) WITH TAG = ['a']", "TAGS", 30},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['a',]", "quoted_tag_name", 42},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['a' 'b']", "',' or ']'", 42},
        {"CREATE TABLE t (a INT64) WITH TAGS = [,]", "quoted_tag_name or ']'", 38},
        {"CREATE TABLE t (a INT64) WITH TAGS = ['a", "quoted_tag_name or ']'", 40},
    };
    statement_testing::expect_reports<create_table_parser, parsed_create_table>(cases);
}

TEST(CreateTableGrammar, ClausesOutOfOrderAreLeftOver) {
    const std::string text = "CREATE TABLE t (a INT64) WITH TAGS = ['a'] SHARD_SIZE = 1d";
    const auto out = run(text);
    ASSERT_TRUE(out.matched) << out.message;
    // The statement takes 42 characters and the space after it is consumed too, so reading stops
    // right at SHARD_SIZE.
    EXPECT_EQ(out.consumed, 43u);
    EXPECT_EQ(out.value.tags, std::vector<std::string>{"a"});
    // This is the default of one day. The unread clause asks for the same length, so the consumed
    // count is what shows that it was left alone.
    EXPECT_EQ(out.value.shard_size, 86'400'000);
    // CREATE is the first element of the chain, so a different first word means no match and not a
    // reported error.
    const std::string not_create[] = {"CREAT TABLE t (a INT64)", "DROP TABLE t"};
    statement_testing::expect_no_match<create_table_parser, parsed_create_table>(not_create);
}

}  // namespace
