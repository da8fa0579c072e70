/*
 * Compares the console and file layouts of hand-built records with exact expected bytes.
 * make_record fills a record without the logger, and console_line and file_line capture the two
 * layouts as strings, the first through an in-memory stream. Further tests take centring,
 * timestamps and level names on their own, then the longest record and the write to a descriptor.
 */
#include "runtime/log/log_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using mvl::log::record;

// The text may have at most 511 characters: it is copied unchecked into the 512-byte array,
// followed by a NUL.
record make_record(std::int64_t seconds, std::int64_t nanoseconds, std::uint8_t level, std::uint32_t thread,
                   std::uint32_t process, const std::string& text) {
    record r{};
    r.seconds = seconds;
    r.nanoseconds = nanoseconds;
    r.level = level;
    r.thread_id = thread;
    r.process_id = process;
    r.length = static_cast<std::int32_t>(text.size());
    std::memcpy(r.text, text.data(), text.size());
    r.text[text.size()] = '\0';
    return r;
}

std::string console_line(const record& r) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    mvl::log::write_console_line(r, stream);
    // open_memstream brings data and size up to date on flush or close, so the stream is closed
    // before they are read; the buffer then belongs to the caller and must be freed.
    std::fclose(stream);
    std::string line(data, size);
    std::free(data);
    return line;
}

std::string file_line(const record& r) {
    char buffer[1024];
    const std::size_t n = mvl::log::make_file_line(r, buffer, sizeof buffer);
    return std::string(buffer, n);
}

// 2021-07-04 13:05:09 UTC
constexpr std::int64_t july_4th = 1625403909;

// The rows also pin the time split: second -1 must fall on 23:59:59 of 1969-12-31, not on a
// negative time of day. Spaces of neighbouring console fields add up: thread 7 in 10 has 5 before
// and 4 after, and "warning" in 12 has 3 before, which makes 7 between them.
TEST(LogLine, ConsoleAndFileLinesAreByteExact) {
    struct row {
        record r;
        const char* console;
        const char* file;
    } rows[] = {
        {make_record(july_4th, 1234, 2, 4242, 1776, "abc"), "13:05:09.000001234   4242       info    abc\n",
         "2021.07.04-13.05.09.000001234\t1776\t4242\t   info   \tabc\n"},
        // "warning" in 12: three before, two after; in 10: two before, one after.
        {make_record(july_4th, 999999999, 3, 7, 1, "w"), "13:05:09.999999999     7       warning  w\n",
         "2021.07.04-13.05.09.999999999\t1\t7\t  warning \tw\n"},
        // Unknown levels; a 10-digit thread id fills its console field and is cut to 9 in the file.
        {make_record(july_4th, 0, 200, 4000000000u, 1234567890u, "x"),
         "13:05:09.0000000004000000000   unknown  x\n",
         "2021.07.04-13.05.09.000000000\t123456789\t400000000\t  unknown \tx\n"},
        // Midnight: the file line carries the day that begins there; an empty text ends at the level.
        {make_record(86400 * 18'628, 0, 5, 12, 34, ""), "00:00:00.000000000    12        panic   \n",
         "2021.01.01-00.00.00.000000000\t34\t12\t   panic  \t\n"},
        {make_record(0, 5, 0, 1, 1, "d"), "00:00:00.000000005     1      detailed  d\n",
         "1970.01.01-00.00.00.000000005\t1\t1\t detailed \td\n"},
        {make_record(-1, 0, 1, 1, 1, "b"), "23:59:59.000000000     1        debug   b\n",
         "1969.12.31-23.59.59.000000000\t1\t1\t   debug  \tb\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(console_line(row.r), row.console);
        EXPECT_EQ(file_line(row.r), row.file);
    }
}

TEST(LogLine, CentringFollowsTheFieldRule) {
    // Worked by the rule: an empty text in 3 gets 3 - 3 / 2 = 2 spaces before and 1 after; "a" in
    // 2 gets 2 - 3 / 2 = 1 before and none after. Texts as wide as the field or wider come back
    // unchanged.
    struct row {
        const char* text;
        std::size_t width;
        const char* expected;
    } rows[] = {
        {"info", 10, "   info   "},
        {"info", 12, "    info    "},
        {"warning", 12, "   warning  "},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijkl", 10, "abcdefghijkl"},
        {"", 3, "   "},
        {"a", 2, " a"},
    };
    for (const auto& row : rows) {
        char out[64];
        const std::size_t n = mvl::log::write_centred(out, row.text, std::strlen(row.text), row.width);
        EXPECT_EQ(std::string(out, n), row.expected) << row.text << " in " << row.width;
    }
}

TEST(LogLine, TimestampGeneratorPadsAndDoesNotCut) {
    // Year 999 is padded to four digits, while 12345 keeps all five and makes the result 30
    // characters long.
    struct row {
        mvl::sys::civil_time t;
        const char* expected;
    } rows[] = {
        {{2021, 7, 4, 15, 0, 36, 123456789}, "2021.07.04-15.00.36.123456789"},
        {{999, 1, 2, 3, 4, 5, 6}, "0999.01.02-03.04.05.000000006"},
        {{12345, 12, 31, 23, 59, 59, 999999999}, "12345.12.31-23.59.59.999999999"},
    };
    for (const auto& row : rows) {
        char out[64];
        const std::size_t n = mvl::log::timestamp_generator(out, row.t);
        EXPECT_EQ(std::string(out, n), row.expected);
    }
}

TEST(LogLine, LongestRecordFitsInOneLine) {
    record r = make_record(july_4th, 0, 2, 4000000000u, 4000000000u, std::string(511, 'z'));
    const std::string line = file_line(r);
    // Date, four tabs, two ids cut from 10 to 9 digits, level, text and newline: 573 characters,
    // well below the 1023 that the buffer leaves for them.
    EXPECT_EQ(line.size(), 29u + 4 + 9 + 9 + 10 + 511 + 1);
    EXPECT_EQ(line.back(), '\n');
}

TEST(LogLine, FileLineIsOneWriteOnTheDescriptor) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    mvl::log::format_line(make_record(july_4th, 1234, 2, 4242, 1776, "abc"), fds[1]);
    ::close(fds[1]);
    char buffer[256];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    // Must stop the test here: a result of -1 would turn into a huge length in the cast below.
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)),
              "2021.07.04-13.05.09.000001234\t1776\t4242\t   info   \tabc\n");
}

TEST(LogLine, LevelNames) {
    const char* expected[] = {"detailed", "debug", "info", "warning", "error", "panic", "unknown"};
    // Value 6 is the first one without a name, and 255 is the largest that the parameter can hold.
    for (std::uint8_t v = 0; v < 7; ++v) EXPECT_STREQ(mvl::log::level_name(v), expected[v]);
    EXPECT_STREQ(mvl::log::level_name(255), "unknown");
}

}  // namespace
