/*
 * Checks SHOW TABLES on its own: the count read, where reading stops, and whether a refusal is
 * soft or hard. Texts of other SHOW statements must fail softly, so that another grammar can still
 * take them, while a bad count after LIMIT must fail hard.
 */
#include "query/grammar/show_tables_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/statement_testing.h"

namespace {

using namespace mvl::query;
using ast::parsed_show_tables;

auto run(const std::string& text) {
    return statement_testing::run_statement<show_tables_parser, parsed_show_tables>(text);
}

TEST(ShowTablesGrammar, OptionalLimit) {
    struct row {
        std::string text;
        std::uint64_t max_count;
        std::size_t consumed;
    };
    // The largest count is 2^64 - 1, the last value that fits. The 12 of the LIMIT10 row is the 11
    // characters of SHOW TABLES and the blank after them.
    const row rows[] = {
        {"show tables", 0, 11},
        {"SHOW TABLES LIMIT 007", 7, 21},
        {"Show\tTables\nLimit 18446744073709551615", 18446744073709551615u, 38},
        {"SHOW TABLES LIMIT10", 0, 12},  // no keyword LIMIT: the statement ends before it
    };
    for (const auto& r : rows) {
        const auto out = run(r.text);
        ASSERT_TRUE(out.matched) << r.text << ": " << out.message;
        EXPECT_EQ(out.value.max_count, r.max_count) << r.text;
        EXPECT_EQ(out.consumed, r.consumed) << r.text;
    }
}

TEST(ShowTablesGrammar, OtherShowStatementsFailSoftlyNamingAllFour) {
    for (const std::string text : {"SHOW TABLE t", "SHOW TABLESX", "SHOW GRANTS t", "SHOW"}) {
        expectation_slot slot;
        show_tables_parser grammar(&slot);
        const auto out = run_top_rule<parsed_show_tables>(grammar.start, slot, text);
        EXPECT_FALSE(out.matched || out.hard_failure) << text;
        EXPECT_EQ(slot, "DISK_USAGE ON, GRANTS ON, TABLE or TABLES") << text;
    }
    // The slot is not checked here: SHOW must be a distinct word, so the step that records the
    // text is not reached.
    EXPECT_FALSE(run("SHOWTABLES").matched);
}

TEST(ShowTablesGrammar, LimitNeedsAnUnsigned64BitCount) {
    // The caret marks the start of the count, even for 18446744073709551616, where only the last
    // digit makes it one too large.
    const statement_testing::failure_case cases[] = {
        {"SHOW TABLES LIMIT -1", "max_count", 18},
        {"SHOW TABLES LIMIT +1", "max_count", 18},
        {"SHOW TABLES LIMIT", "max_count", 17},
        {"SHOW TABLES LIMIT x", "max_count", 18},
        {"SHOW TABLES LIMIT 18446744073709551616", "max_count", 18},
    };
    statement_testing::expect_reports<show_tables_parser, parsed_show_tables>(cases);
}

}  // namespace
