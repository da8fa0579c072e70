/*
 * Feeds read_csv well-formed texts with the rows expected of each, then malformed ones that must
 * give no value: a quote inside a plain field, a quote left open, and text after a closing quote.
 */
#include "tests/storage_fixtures/csv_reader.h"

#include <gtest/gtest.h>

namespace mvl::persistence::fixtures::csv_reader_test {
namespace {

TEST(CsvReader, QuotedAndPlainFields) {
    using rows = std::vector<csv_row>;
    const std::pair<std::string, rows> cases[] = {
        {"a,b\n", {{"a", "b"}}},
        {"a,\"b,c\"\nd,e", {{"a", "b,c"}, {"d", "e"}}},
        {"\"say \"\"hi\"\"\",2\r\n", {{"say \"hi\"", "2"}}},
        {"\"two\nlines\",x\n", {{"two\nlines", "x"}}},
        {"a,\n", {{"a", ""}}},
        {"a,", {{"a", ""}}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        const auto read = read_csv(text);
        // Stops here on failure, since an empty optional must not be dereferenced below.
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, expected) << text;
    }
    for (const char* bad : {"a\"b,c\n", "\"open,c\n", "\"closed\"x,c\n"})
        EXPECT_FALSE(read_csv(bad).has_value()) << bad;
}

}  // namespace
}  // namespace mvl::persistence::fixtures::csv_reader_test
