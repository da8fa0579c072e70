// The command line: dates, durations and the order of the checks.
#include "tools/import/options.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace mvl::itch {
namespace {

// Parses the whole string or nothing: parse_date moves first past what it read, and a leftover
// such as the "x" of "2021/03/04x" turns a parsed date into nullopt.
std::optional<mvl_timespec_t> date_of(const std::string& text) {
    const char* first = text.data();
    const std::optional<mvl_timespec_t> d = parse_date(first, text.data() + text.size());
    if (d && first != text.data() + text.size()) return std::nullopt;  // as the command line requires
    return d;
}

// Seconds from the epoch to 00:00 UTC of a civil date. The table uses it to spell out the day that
// an out-of-calendar date rolls over to.
std::int64_t midnight(std::int64_t y, std::int64_t m, std::int64_t d) {
    return days_from_civil(y, m, d) * 86'400;
}

TEST(ImporterOptions, Dates) {
    EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
    // Thirty years of 365 days, 7 leap days, then 31 + 29 days make 11,017, so this fails if 2000
    // is not taken as a leap year.
    EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
    EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
    struct dated {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // Month 0 to 12 and day 0 to 31 pass the range check and then roll over: 31 February 2021 is
    // three days after the 28th, so 3 March, and month 0 is December of the year before. Month 13
    // and day 32 are refused. Digits are fixed at 4, 2 and 2, and "/", "-" and "." may be mixed,
    // but ":" may not be used.
    const dated cases[] = {
        {"2021/03/04", 1'614'816'000},
        {"2021-03-04", 1'614'816'000},
        {"2021.03-04", 1'614'816'000},
        {"2021/02/31", midnight(2021, 3, 3)},
        {"2021/03/00", midnight(2021, 2, 28)},
        {"2021/00/15", midnight(2020, 12, 15)},
        {"1969/12/31", -86'400},
        {"2021/3/4", std::nullopt},
        {"21/03/04", std::nullopt},
        {" 2021/03/04", std::nullopt},
        {"2021/03/04x", std::nullopt},
        {"2021/13/01", std::nullopt},
        {"2021/01/32", std::nullopt},
        {"2021:03:04", std::nullopt},
        {"2021/03/0", std::nullopt},
        {"", std::nullopt},
    };
    for (const dated& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<mvl_timespec_t> got = date_of(c.text);
        // ASSERT rather than EXPECT: it ends the test on a mismatch, so *c.seconds below is read
        // only when both sides hold a value.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_EQ(got->tv_sec, *c.seconds);
            EXPECT_EQ(got->tv_nsec, 0);
        }
    }
}

TEST(ImporterOptions, Durations) {
    struct timed {
        const char* text;
        std::optional<std::int64_t> ms;
    };
    // A result must be a whole number of milliseconds: 1,500,000 ns is 1.5 ms and is refused,
    // while 2,000,000 ns gives 2. A year counts as 365.2425 days (31,556,952 s) and a month as a
    // twelfth of it. Overflow gives nullopt, whether in the digits (20 nines) or in the scaling:
    // 300,000,000 y is about 9.47e18 ms, above the int64 maximum of about 9.22e18.
    const timed cases[] = {
        {"30 s", 30'000},
        {"30s", 30'000},
        {"1500000 ns", std::nullopt},
        {"2000000 ns", 2},
        {"1 m", std::nullopt},
        {"30", std::nullopt},
        {"1 w", 604'800'000},
        {"-5 ms", -5},
        {"1 mon", 2'629'746'000},
        {"2 y", 63'113'904'000},
        {"1 MS", std::nullopt},
        {"1,500 ms", std::nullopt},
        {"9223372036854775807 ms", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775807 s", std::nullopt},
        {"9223372036854775 ms", 9'223'372'036'854'775},
        {"300000000 y", std::nullopt},
        {"99999999999999999999 ms", std::nullopt},
        {"ms", std::nullopt},
    };
    for (const timed& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_duration(c.text), c.ms);
    }
}

// Stands in for a command line. parse() puts a program name at argv[0] and points the other
// entries into words. The tests read the result after the temporary args is gone, so the returned
// command_line has to own its strings.
struct args {
    std::vector<std::string> words;
    command_line parse() const {
        std::vector<const char*> argv{"ferrando"};
        for (const std::string& w : words) argv.push_back(w.c_str());
        return parse_options(static_cast<int>(argv.size()), argv.data());
    }
    // Returns the refusal's text, or "<accepted>", which equals no expected message, so a line
    // wrongly let through shows up as a plain mismatch. An exception of another type passes
    // through and fails the test.
    std::string failure() const {
        try {
            parse();
        } catch (const bad_option_error& e) {
            return e.what();
        }
        return "<accepted>";
    }
};

TEST(ImporterOptions, RefusalsInTheirOrder) {
    struct refused {
        args given;
        std::string message;
    };
    // Several lines break more than one rule, and the message expected shows which check comes
    // first: a missing file before a missing date, an unpaired security option before a missing
    // date, and a bad --threads value even when -h is present. The bounds are tried from both
    // sides: 999 ms is one below the minimum, and 25 d is 2,160,000,000 ms, above 2,147,483,647.
    const refused cases[] = {
        {{{}}, "You must enter a filename with '--file'."},
        {{{"--date", "2021/03/04"}}, "You must enter a filename with '--file'."},
        {{{"-f", ""}}, "No file was given"},
        {{{"-f", "x.itch", "--user-security-file", "u.json"}},
         "If you give one of '--user-security-file' or '--cluster-public-key-file' option, you must give the "
         "other one as well."},
        {{{"-f", "x.itch"}}, "You must enter a date with '--date'."},
        {{{"-f", "x.itch", "-d", "2021/3/4"}}, "Invalid date given: 2021/3/4"},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--threads", "0"}},
         "The writer count of '--threads' must be at least 1."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--timeout", "1 m"}},
         "'1 m' is not a valid timeout duration. Available units: d, h, min, s, ms."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--timeout", "999 ms"}},
         "'999 ms' is not a valid timeout duration: it must be from 1000 ms to 2147483647 ms."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--timeout", "25 d"}},
         "'25 d' is not a valid timeout duration: it must be from 1000 ms to 2147483647 ms."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--shard-size", "0 s"}},
         "'0 s' is not a valid shard size duration: it must be above 0 ms."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--shard-size", "-1 h"}},
         "'-1 h' is not a valid shard size duration: it must be above 0 ms."},
        {{{"-f", "x.itch", "-d", "2021/03/04", "--shard-size", "1500000 ns"}},
         "'1500000 ns' is not a valid shard size duration. Available units: d, h, min, s, ms."},
        {{{"-h", "--threads", "many"}}, "the argument ('many') for option '--threads' is invalid"},
        {{{"--bogus"}}, "unrecognised option '--bogus'"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.given.failure(), c.message);
    }
}

TEST(ImporterOptions, DefaultsAndGivenValues) {
    const command_line plain = args{{"--file", "a.itch", "--date", "2021/03/04"}}.parse();
    ASSERT_EQ(plain.what, command::run);
    EXPECT_EQ(plain.values.threads, 2u);
    EXPECT_EQ(plain.values.shard_size_ms, 3'600'000);
    EXPECT_FALSE(plain.values.timeout_ms);
    EXPECT_EQ(plain.values.cluster_uri, "mvl://127.0.0.1:2836");
    EXPECT_EQ(plain.values.file, "a.itch");
    EXPECT_EQ(plain.values.date.tv_sec, 1'614'816'000);

    // The two security options are given together because either one alone is refused. "60 s" and
    // "1 min" must both come out as 60,000 ms.
    const command_line full = args{
        {"-f", "b.itch", "-d", "2021-03-05", "--threads", "4", "-c", "mvl://127.0.0.1:1",
         "--user-security-file", "u.json", "--cluster-public-key-file", "c.pub", "--timeout", "60 s",
         "--shard-size", "1 min"}}.parse();
    EXPECT_EQ(full.values.threads, 4u);
    EXPECT_EQ(full.values.cluster_uri, "mvl://127.0.0.1:1");
    EXPECT_EQ(full.values.user_security_file, "u.json");
    EXPECT_EQ(full.values.cluster_public_key_file, "c.pub");
    EXPECT_EQ(full.values.timeout_ms, 60'000);
    EXPECT_EQ(full.values.shard_size_ms, 60'000);

    // Neither a file nor a date is given here, so help, like version below, has to be recognised
    // before the required options are checked.
    const command_line help = args{{"--help"}}.parse();
    EXPECT_EQ(help.what, command::help);
    EXPECT_NE(help.help_text.find("-f [ --file ] arg"), std::string::npos);
    EXPECT_NE(help.help_text.find("Displays program help and exit."), std::string::npos);
    EXPECT_EQ(args{{"--version"}}.parse().what, command::version);
}

}  // namespace
}  // namespace mvl::itch
