/*
 * Checks which texts parse_literal_text accepts as a time point and how it reports the rest. The
 * first test compares parsed seconds and nanoseconds and shows that a bare year stays an integer;
 * the second tells failures that name an expected item from those that give only a general
 * message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "query/grammar/grammar_texts.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

// A cell value read as a time point: bare, or in the DATETIME(...) form.
TEST(LiteralTimePoints, BareAndDatetimeForms) {
    // Expected values are UTC epoch seconds: 2021-01-05 is 1609804800, and 10:30:15 adds 37815 to
    // give 1609842615.
    const std::vector<std::pair<std::string, std::int64_t>> rows = {
        {"datetime(2021)", 1'609'459'200},
        {"datetime(2021-01-05)", 1'609'804'800},
        {"DATETIME(2021-01-05)", 1'609'804'800},
        {"DateTime ( 2021-01-05 )", 1'609'804'800},
        {"datetime(2021-01-05T10:30:15)", 1'609'842'615},
        {"datetime(epoch)", 0},
        {"datetime(epoch())", 0},
        {"2021-06-01", 1'622'505'600},
    };
    for (const auto& [text, seconds] : rows) {
        point_value value;
        std::string message;
        ASSERT_FALSE(parse_literal_text(text, value, message)) << text << ": " << message;
        // Alternative 3 is the time point; the index is asserted first because std::get throws on
        // any other alternative.
        ASSERT_EQ(value.index(), 3u) << text;
        EXPECT_EQ(std::get<3>(value).seconds, seconds) << text;
        EXPECT_EQ(std::get<3>(value).nanoseconds, 0) << text;
    }
    // Four digits alone are the integer 2021; only the keyword form makes them the start of that
    // year.
    point_value year;
    std::string message;
    ASSERT_FALSE(parse_literal_text("2021", year, message));
    EXPECT_EQ(year, point_value(std::int64_t{2021}));
}

TEST(LiteralTimePoints, DatetimeFormFailures) {
    const std::string expected_close = "At line 1: expected \")\".";
    // Once '(' follows the keyword, the time point and ')' are expected.
    for (const std::string text : {"datetime(2021-02-29)", "datetime(2021-01-05 10:30)",
                                   "datetime(2021-01-05", "datetime()", "datetime(x)"}) {
        point_value value;
        std::string message;
        EXPECT_EQ(parse_literal_text(text, value, message), make_error(query_error::malformed)) << text;
        EXPECT_EQ(message.rfind("At line 1: expected ", 0), 0u) << text << ": " << message;
    }
    point_value value;
    std::string message;
    parse_literal_text("datetime(2021-02-29)", value, message);
    // An impossible day is reported as a missing ')'; only the first line of the message is
    // compared.
    EXPECT_EQ(message.substr(0, message.find('\n')), expected_close);
    // Without '(' the keyword is no form at all: a soft failure.
    for (const std::string text : {"datetimes(2021)", "datetime 2021-01-05", "datetime"}) {
        EXPECT_EQ(parse_literal_text(text, value, message), make_error(query_error::malformed)) << text;
        EXPECT_EQ(message, "invalid query string") << text;
    }
}

}  // namespace
}  // namespace mvl::query
