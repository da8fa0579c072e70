/*
 * Runs the NUKE BUCKET grammar on its own and checks the value, the characters consumed and, for
 * bad input, the step named and its position. It tells apart a match, a soft failure and a hard
 * failure with a report.
 */
#include "query/grammar/nuke_bucket_parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_nuke;
using std::chrono::milliseconds;

auto run(const std::string& text) {
    return statement_testing::run_statement<nuke_bucket_parser, parsed_nuke>(text);
}

struct record_case {
    std::string text;
    parsed_nuke expected;
};

TEST(NukeBucketGrammar, ByIdOrByOffsetAndTable) {
    // The expected fields are id, table and offset; those of the form not written stay empty or
    // zero. The last two rows are the ends of the signed 64-bit range, the first of them with
    // leading zeros.
    const record_case cases[] = {
        {"nuke bucket with id 'b1'", {"b1", "", milliseconds(0)}},
        {"NUKE BUCKET WITH ID ''", {"", "", milliseconds(0)}},
        {"NUKE BUCKET WITH OFFSET 3600000 FROM TABLE t", {"", "t", milliseconds(3600000)}},
        {"NUKE BUCKET WITH OFFSET -5 FROM TABLE t", {"", "t", milliseconds(-5)}},
        {"Nuke\nBucket With Offset +5 from table \"my t\"", {"", "my t", milliseconds(5)}},
        {"NUKE BUCKET WITH OFFSET 0009223372036854775807 FROM TABLE t",
         {"", "t", milliseconds(std::numeric_limits<std::int64_t>::max())}},
        {"NUKE BUCKET WITH OFFSET -9223372036854775808 FROM TABLE t",
         {"", "t", milliseconds(std::numeric_limits<std::int64_t>::min())}},
    };
    for (const auto& c : cases) {
        const auto out = run(c.text);
        // A match alone is not enough, since the grammar may stop before the end of the text.
        ASSERT_TRUE(out.matched && out.consumed == c.text.size()) << c.text << ": " << out.message;
        EXPECT_EQ(out.value, c.expected) << c.text;
    }
    const auto rest = run("NUKE BUCKET WITH ID 'b1' FROM TABLE t");
    ASSERT_TRUE(rest.matched) << rest.message;
    // The ID form takes no table, so parsing stops at FROM: the statement has 24 characters and
    // the blank after it is consumed too.
    EXPECT_EQ(rest.consumed, 25u);
    EXPECT_EQ(rest.value, (parsed_nuke{"b1", "", milliseconds(0)}));
    // The keyword needs a word end after NUKE; a letter or an underscore there denies it, which is
    // a soft failure.
    for (const std::string text : {"NUKEBUCKET WITH ID 'b1'", "NUKE_BUCKET WITH ID 'b1'"}) {
        const auto out = run(text);
        EXPECT_FALSE(out.matched || out.hard_failure) << text;
    }
}

TEST(NukeBucketGrammar, FailuresNameTheStep) {
    // The number is the zero-based offset of the failure, after skipped blanks: a missing FROM is
    // reported at 26, where TABLE begins.
    const statement_testing::failure_case cases[] = {
        {"NUKE", "BUCKET", 4},
        {"NUKE BUCKETS WITH ID 'b1'", "BUCKET", 5},
        {"NUKE BUCKET", "WITH", 11},
        {"NUKE BUCKET FROM TABLE t WITH ID 'b1'", "WITH", 12},
        {"NUKE BUCKET WITH NAME 'b'", "ID or OFFSET", 17},
        {"NUKE BUCKET WITH ID b1", "id", 20},
        {"NUKE BUCKET WITH OFFSET - 5 FROM TABLE t", "offset", 24},
        {"NUKE BUCKET WITH OFFSET 9223372036854775808 FROM TABLE t", "offset", 24},
        {"NUKE BUCKET WITH OFFSET -9223372036854775809 FROM TABLE t", "offset", 24},
        {"NUKE BUCKET WITH OFFSET x FROM TABLE t", "offset", 24},
        {"NUKE BUCKET WITH OFFSET 5 TABLE t", "FROM", 26},
        {"NUKE BUCKET WITH OFFSET 5 FROM t", "TABLE", 31},
        {"NUKE BUCKET WITH OFFSET 5 FROM TABLE", "table_name", 36},
    };
    statement_testing::expect_reports<nuke_bucket_parser, parsed_nuke>(cases);
}

}  // namespace
