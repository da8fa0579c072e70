/*
 * Formats the same text twice, through a record and through fmt itself, and requires equal
 * results, so fmt defines what is correct. A refusal on either side becomes the same marker
 * string, which lets failing formats be compared like any others. The brace search is also tested
 * on its own, against a plain byte loop and the known position.
 */
#include "runtime/log/plain_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "runtime/log/log.h"

namespace mvl::log {
namespace {

// What fmt makes of the format, cut to the record's length; "<throws>" when fmt refuses it.
template <class... Args>
std::string by_fmt(const char* format, const Args&... args) {
    try {
        std::string text = fmt::vformat(format, fmt::make_format_args(args...));
        // Output past the record's capacity is dropped, so fmt's text is cut to the same length
        // before comparing.
        if (text.size() > record::max_length) text.resize(record::max_length);
        return text;
    } catch (...) {
        return "<throws>";
    }
}

template <class... Args>
std::string by_record(const char* format, const Args&... args) {
    record r{};
    // Overwrites the zeros left by the initialisation, so the terminator check below passes only
    // if formatting wrote one.
    std::fill(std::begin(r.text), std::end(r.text), 'z');
    if (!r.format(format, args...)) return "<throws>";
    EXPECT_EQ(r.text[r.length], '\0');
    return std::string(r.text, static_cast<std::size_t>(r.length));
}

// The arguments are expanded twice, so they must have no side effects.
#define EXPECT_AS_FMT(...) EXPECT_EQ(by_record(__VA_ARGS__), by_fmt(__VA_ARGS__))

// The word-at-a-time search finds what a byte loop finds, at every position and length, among
// bytes one bit away from the braces (and their high-bit twins, where a borrow could mislead).
TEST(PlainFormat, TheBraceSearchFindsTheFirstBrace) {
    const char fillers[] = {'a',    'z',    '|',    '~',    '\x7a', '\x7c',
                            '\x7e', '\x00', '\x01', '\xfb', '\xfd', '\xff'};
    const char braces[] = {'{', '}'};
    const auto by_bytes = [](const char* next, const char* end) {
        while (next != end && *next != '{' && *next != '}') ++next;
        return next;
    };
    for (const char filler : fillers) {
        // Length 20 is two whole words and a four-byte tail, so braces turn up in both words and
        // in the byte loop.
        for (std::size_t length = 0; length <= 20; ++length) {
            std::string text(length, filler);
            ASSERT_EQ(detail::find_brace(text.data(), text.data() + length), text.data() + length);
            for (std::size_t at = 0; at < length; ++at) {
                for (const char brace : braces) {
                    // Refilled each round, as a brace left from the previous one could be found
                    // first.
                    text.assign(length, filler);
                    text[at] = brace;
                    // A second brace later, and a zero byte just before the brace, change nothing.
                    if (at + 3 < length) text[at + 3] = '}';
                    if (at > 0 && filler != '\x00') text[at - 1] = '\x00';
                    const char* begin = text.data();
                    const char* end = begin + length;
                    SCOPED_TRACE(::testing::Message()
                                 << "filler " << int(filler) << " length " << length << " at " << at);
                    ASSERT_EQ(detail::find_brace(begin, end), by_bytes(begin, end));
                    // The known position is checked too, so an error shared by both searches would
                    // still show.
                    ASSERT_EQ(detail::find_brace(begin, end), begin + at);
                }
            }
        }
    }
}

TEST(PlainFormat, IntegersOfEveryWidthAndSign) {
    EXPECT_AS_FMT("{} {} {} {}", 0, -1, INT_MIN, INT_MAX);
    // Both take 20 characters, the longest an integer gets: a sign with 19 digits, and 20 digits.
    EXPECT_AS_FMT("{}|{}", std::int64_t{INT64_MIN}, std::uint64_t{UINT64_MAX});
    EXPECT_AS_FMT("{} {} {} {}", std::int8_t{-128}, std::uint8_t{255}, short{-32768},
                  static_cast<unsigned short>(65535));
    EXPECT_AS_FMT("{} {} {}", 9, 10, 99);
    // 100 goes once round the pair loop, which writes 00 and leaves 1 for the single-digit branch.
    EXPECT_AS_FMT("{} {} {}", 100, 1000000007L, 12345678901234ULL);
}

TEST(PlainFormat, TextsAndOtherArguments) {
    const std::string owned = "owned";
    const std::string_view view = "a view";
    char array[] = "array";
    const char* c_string = "c string";
    EXPECT_AS_FMT("[{}] [{}] [{}] [{}]", owned, view, array, c_string);
    EXPECT_AS_FMT("{}{}{}", "", std::string(), std::string_view());
    // Formatted by fmt one argument at a time: characters, booleans, floating point, pointers.
    EXPECT_AS_FMT("{} {} {} {} {}", 'x', true, false, 0.1, 1e300);
    EXPECT_AS_FMT("{}", static_cast<const void*>(&owned));
    // The unused 3 is no error: the loop ends with the text, not with the arguments.
    EXPECT_AS_FMT("no placeholders, {} unused arguments", 2, 3);
    EXPECT_AS_FMT("");
}

TEST(PlainFormat, EverythingElseIsFmts) {
    // Specifications, indexes, escapes, unmatched braces, too few arguments, a null C string.
    EXPECT_AS_FMT("{:>6}|{:x}|{{literal}}", 42, 255);
    EXPECT_AS_FMT("{1} {0}", "a", "b");
    EXPECT_AS_FMT("{} and {}", "one");
    EXPECT_AS_FMT("{", 1);
    EXPECT_AS_FMT("}", 1);
    EXPECT_AS_FMT("{} }{", 1);
    EXPECT_AS_FMT("{}", static_cast<const char*>(nullptr));
    EXPECT_EQ(by_record("{}", static_cast<const char*>(nullptr)), "<throws>");
    // The 7 and the space are already written when the escaped brace hands over to fmt; they must
    // not appear twice.
    EXPECT_EQ(by_record("{} {{}}", 7), "7 {}");
}

TEST(PlainFormat, LongTextsAreCutAtTheRecordLength) {
    const std::string long_text(600, 'q');
    // The prefix shifts where the cut falls: with 500, the integer case makes 500 + 9 + 1 + 2 =
    // 512 characters.
    for (std::size_t before : {0u, 1u, 500u, 510u, 511u, 512u}) {
        SCOPED_TRACE(before);
        const std::string prefix(before, 'p');
        const std::string format = prefix + "{}-{}";
        EXPECT_EQ(by_record(format.c_str(), long_text, 123456789),
                  by_fmt(format.c_str(), long_text, 123456789));
        EXPECT_EQ(by_record(format.c_str(), 123456789, -5), by_fmt(format.c_str(), 123456789, -5));
        EXPECT_EQ(by_record(format.c_str(), 0.5, 'c'), by_fmt(format.c_str(), 0.5, 'c'));
    }
}

}  // namespace
}  // namespace mvl::log
