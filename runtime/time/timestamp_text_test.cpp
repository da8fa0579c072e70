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
    const row rows[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {1'629'195'072, "2021-08-17T10:11:12Z"},
        {951'868'799, "2000-02-29T23:59:59Z"},
        {-62'167'219'200, "0000-01-01T00:00:00Z"},
        {-62'167'219'201, "-0001-12-31T23:59:59Z"},
        {253'402'300'799, "9999-12-31T23:59:59Z"},
        // The ends of the 64-bit range format without overflow (day wrapped to 32 bits, year to 16).
        {std::numeric_limits<std::int64_t>::min(), "-10484-10-16T08:29:52Z"},
        {std::numeric_limits<std::int64_t>::max(), "14423-03-17T15:30:07Z"},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::time::format_timestamp(r.seconds), r.text) << r.seconds;
}

TEST(TimestampText, Parse) {
    struct row {
        const char* text;
        std::int64_t seconds;
    };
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

TEST(TimestampText, RoundTripOverYears) {
    for (int year = 0; year <= 9999; ++year) {
        const std::int64_t seconds =
            static_cast<std::int64_t>(mvl::time::days_from_civil(year, 7, 19)) * 86'400 + 45'296;
        const std::string text = mvl::time::format_timestamp(seconds);
        ASSERT_EQ(mvl::time::parse_timestamp(text), seconds) << text;
    }
}

}  // namespace
