/*
 * Checks each conversion against literal pairs, then the two against each other. The round trip
 * builds its counts with days_from_civil, which parsing uses too, so it is the literal rows that
 * tie the dates to fixed numbers.
 */
#include "runtime/time/timestamp_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "runtime/time/civil_days.h"

namespace {

TEST(TimestampText, Format) {
    struct row {
        std::int64_t seconds;
        const char* text;
    };
    // The rows around year 0 and year 9999 sit one second apart, on either side of the point where
    // a sign or a fifth year digit appears. The negative millisecond row is INT64_MIN / 1000
    // rounded down, hence its ending 776 against 775 in the positive one.
    const row rows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1'629'195'072, "2021-08-17T10:11:12Z"},
        {951'868'799, "2000-02-29T23:59:59Z"},
        {-62'167'219'200, "0000-01-01T00:00:00Z"},
        {-62'167'219'201, "-0001-12-31T23:59:59Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        {253'402'300'800, "10000-01-01T00:00:00Z"},
        {1'045'486'915'200, "35100-03-01T00:00:00Z"},          // past 16-bit years
        {9'223'372'036'854'775, "292278994-08-17T07:12:55Z"},  // the largest millisecond count
        {-9'223'372'036'854'776, "-292275055-05-16T16:47:04Z"},
        // The ends of the 64-bit range, their day counts beyond 32 bits.
        {std::numeric_limits<std::int64_t>::min(), "-292277022657-01-27T08:29:52Z"},
        {std::numeric_limits<std::int64_t>::max(), "292277026596-12-04T15:30:07Z"},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::time::format_timestamp(r.seconds), r.text) << r.seconds;
}

TEST(TimestampText, Parse) {
    struct row {
        const char* text;
        std::int64_t seconds;
    };
    // In 20210-08-17 the year takes 2021 and the next character is 0 where a hyphen must stand.
    // Hour 34 of the 16th is 10 o'clock on the 17th. The rows that fail to match expect the same 0
    // as the epoch row, so the result alone does not tell them apart.
    const row rows[] = {
        {"2021-08-17T10:11:12.123456Z", 1'629'195'072},
        {"2021-08-17T10:11:12", 1'629'195'072},
        {"2021-08-17T10:11:12+02:00", 1'629'195'072},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"+2021-08-17T10:11:12Z", 1'629'195'072},
        {"2021-08-16T34:11:12Z", 1'629'195'072},  // hours are not range-checked
        {"2021-13-01T00:00:00Z", 1'640'995'200},  // month 13 is January of the next year
        {"2021-8-17T10:11:12", 0},                // one-digit month
        {"21-08-17T10:11:12", 0},
        {"20210-08-17T10:11:12", 0},
        {"2021-08-17 10:11:12", 0},
        {"2021-08-17T10:11", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::time::parse_timestamp(r.text), r.seconds) << r.text;
}

// Years 0 to 9999 print as four digits without a sign; from 10000 on the text has a fifth digit,
// which parsing does not accept.
TEST(TimestampText, RoundTripOverYears) {
    for (int year = 0; year <= 9999; ++year) {
        // 12:34:56 on 19 July: 12 x 3,600 + 34 x 60 + 56 = 45,296.
        const std::int64_t seconds =
            static_cast<std::int64_t>(mvl::time::days_from_civil(year, 7, 19)) * 86'400 + 45'296;
        const std::string text = mvl::time::format_timestamp(seconds);
        ASSERT_EQ(mvl::time::parse_timestamp(text), seconds) << text;
    }
}

}  // namespace
