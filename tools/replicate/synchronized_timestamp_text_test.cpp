/*
 * Checks the timestamp text in both directions, then the odd texts the reader tolerates, then the
 * place each failure points at. Each test walks a table of rows, and most checks print the row's
 * text so that a failing row can be told from the others.
 */
#include "tools/replicate/synchronized_timestamp_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {
namespace {

// The last row puts both limits of the signed 64-bit range through, with the lowest in the
// nanoseconds, so a sign is kept there too.
TEST(SynchronizedTimestampText, WrittenAndReadBack) {
    constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    const std::vector<std::pair<mvl::timespec, std::string>> rows = {
        {{12, 5}, "12.5"},
        {{0, 0}, "0.0"},
        {{1'700'000'000, 999'999'999}, "1700000000.999999999"},
        {{-3, 7}, "-3.7"},
        {{max64, min64}, "9223372036854775807.-9223372036854775808"},
    };
    for (const auto& [t, text] : rows) {
        EXPECT_EQ(format_synchronized_timestamp(t), text);
        EXPECT_EQ(read_synchronized_timestamp_text(text), t) << text;
    }
}

TEST(SynchronizedTimestampText, ToleratedTexts) {
    const std::vector<std::pair<std::string, mvl::timespec>> rows = {
        {"12.5x", {12, 5}},  // what follows the nanoseconds is ignored
        {"12.5.6", {12, 5}},
        {"12.0000000005", {12, 5}},              // leading zeros are digits like any other
        {"12.2000000000", {12, 2'000'000'000}},  // nanoseconds are not range-checked
    };
    for (const auto& [text, t] : rows) EXPECT_EQ(read_synchronized_timestamp_text(text), t) << text;
}

// A number that cannot be read is marked at its start, not at the offending character: "-.5" gives
// 0, and the nanoseconds too large for 64 bits give 2, just after the dot.
TEST(SynchronizedTimestampText, FailuresPointAtTheStop) {
    // Each row: the text and the index of the character the caret stands under.
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"12", 2},
        {"", 0},
        {"x.5", 0},
        {"+12.5", 0},
        {" 12.5", 0},
        {"12,5", 2},
        {"12.", 3},
        {"12.x", 3},
        {"12.+5", 3},
        {"-.5", 0},
        {"9223372036854775808.0", 0},
        {"1.99999999999999999999", 2},
    };
    for (const auto& [text, at] : rows) {
        const std::string expected =
            "expected '<sec>.<nsec>', got '" + text + "'.\n" + text + "\n" + std::string(at, ' ') + "^";
        const auto parsed = parse_synchronized_timestamp(text);
        // Must end the test on a mismatch: std::get below would throw if the variant held a time
        // point.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << text;
        EXPECT_EQ(std::get<std::string>(parsed), expected);
        try {
            read_synchronized_timestamp_text(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const corruption_error& e) {
            // The thrown error carries the parser's exact text, caret line included, behind the
            // entry's name.
            EXPECT_EQ(e.what(), "Corrupted entry $mvl.replication_logs.synchronized_timestamp: " + expected);
        }
    }
}

}  // namespace
}  // namespace mvl::replicate
