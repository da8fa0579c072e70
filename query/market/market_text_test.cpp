// Decimal texts, order ids and message times as the exchange sends them.
#include "query/market/market_text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

#include "query/market/order_book_testing.h"

namespace mvl::finance {
namespace {

// The table covers both ways parse_decimal_text gets a value. Most rows are read by from_chars,
// while "1e400" and "1e-400" are past the range of doubles, so they reach the strtod_l fallback
// and give infinity and 0.
TEST(MarketDecimal, JsonNumberTexts) {
    // Texts that are no JSON number give NaN, the fixed choice for "not a number".
    const struct {
        const char* text;
        double value;  // NaN: not a number
    } cases[] = {
        {"0", 0.0},     {"-0.5", -0.5},      {"1e-3", 0.001}, {"12.34E+2", 1234.0}, {"100.01", 100.01},
        {"-0", -0.0},   {"5e0", 5.0},        {"7abc", 7.0},  // what follows the number is ignored
        {"1.5.5", 1.5}, {"1e400", HUGE_VAL}, {"1e-400", 0.0}, {"01", NAN},          {"1.", NAN},
        {"-", NAN},     {"", NAN},           {".5", NAN},     {"+1", NAN},          {"1e", NAN},
        {"1e+", NAN},   {" 1", NAN},         {"nan", NAN},
    };
    for (const auto& c : cases) {
        const double got = parse_decimal_text(c.text);
        // NaN compares unequal even to itself, so EXPECT_EQ could not check the rows that expect
        // it.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << '"' << c.text << "\" gave " << got;
        } else {
            EXPECT_EQ(got, c.value) << '"' << c.text << '"';
            // -0.0 == 0.0 holds, so the sign is compared apart; without this the "-0" row would
            // also pass for a plain 0.
            EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << '"' << c.text << '"';
        }
    }
    EXPECT_EQ(parse_decimal(nlohmann::json("2.5")), 2.5);
    try {
        parse_decimal(nlohmann::json(2.5));
        ADD_FAILURE() << "a number where a string belongs must throw";
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(e.id, 302);
        EXPECT_NE(std::string(e.what()).find("type must be string, but is number"), std::string::npos);
    }
}

// Restores the process locale a test changed.
class global_locale_guard {
public:
    // setlocale with a null name only asks for the current setting. The string it returns may be
    // overwritten by a later setlocale call, so it is copied before the test changes anything.
    global_locale_guard() : saved_(std::setlocale(LC_ALL, nullptr)), saved_cpp_(std::locale()) {}
    ~global_locale_guard() {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(saved_cpp_);
    }

private:
    std::string saved_;
    std::locale saved_cpp_;
};

TEST(MarketDecimal, RandomTextsEqualStrtodOfTheCLocaleUnderACommaLocale) {
    // Declared before the first locale change, so a skip, a failed ASSERT or a normal end all
    // restore the process locale on return.
    const global_locale_guard guard;
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    std::locale::global(std::locale("de_DE.UTF-8"));
    // Reading stops at the ".", so 1.0 proves that the comma locale is in force. Otherwise the
    // comparison below would not show that parsing ignores it.
    ASSERT_EQ(std::strtod("1.5", nullptr), 1.0) << "the process reads a comma as its decimal point";
    const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(c_locale, static_cast<locale_t>(nullptr));

    // A fixed seed makes the same texts on every run, so a failure can be repeated.
    std::mt19937_64 gen(20240105);
    const auto digits = [&](std::size_t n, bool leading_zero_allowed) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            char d = static_cast<char>('0' + gen() % 10);
            // "0123" is no JSON number and would give NaN where strtod_l reads 123, so a leading 0
            // of the integer part becomes 1. Fraction digits may start with 0.
            if (i == 0 && !leading_zero_allowed && d == '0') d = '1';
            s.push_back(d);
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        if (gen() % 2) text.push_back('-');
        // Up to 25 integer digits (past the 19 of the fast path), or a lone 0.
        if (gen() % 5 == 0) {
            text.push_back('0');
        } else {
            text += digits(1 + gen() % 25, false);
        }
        if (gen() % 2) {
            // Appended apart: GCC 12 at -O3 mistakes `"." + std::string&&` for an overlapping copy.
            text.push_back('.');
            text += digits(1 + gen() % 20, true);
        }
        // Exponents run up to 329 in size, so some texts overflow to infinity or fall below the
        // smallest double, which exercises the fallback as well as from_chars.
        if (gen() % 3 == 0) {
            text.push_back(gen() % 2 ? 'e' : 'E');
            const auto sign = gen() % 3;
            if (sign == 1) text.push_back('+');
            if (sign == 2) text.push_back('-');
            text += std::to_string(gen() % 330);
        }
        const double expected = strtod_l(text.c_str(), nullptr, c_locale);
        const double got = parse_decimal_text(text);
        // Comparing bits catches a wrong last digit of rounding and also tells -0.0 from 0.0,
        // which == would not.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected)) << text;
    }
    freelocale(c_locale);
}

// A missing member or a value that is not an object gives NaN, but a member that is present and
// not a string throws. So "size", whose value is null, is not treated as missing.
TEST(MarketDecimal, MembersOrNan) {
    const nlohmann::json message = {{"price", "10.5"}, {"size", nullptr}, {"funds", 3}};
    EXPECT_EQ(json_number_or_nan(message, "price"), 10.5);
    EXPECT_TRUE(std::isnan(json_number_or_nan(message, "missing")));
    EXPECT_TRUE(std::isnan(json_number_or_nan(nlohmann::json(), "price")));
    EXPECT_TRUE(std::isnan(json_number_or_nan(nlohmann::json::object(), "price")));
    EXPECT_TRUE(std::isnan(json_number_or_nan(nlohmann::json::array({1}), "price")));
    EXPECT_TRUE(std::isnan(json_number_or_nan(nlohmann::json("10.5"), "price")));
    EXPECT_THROW(json_number_or_nan(message, "size"), nlohmann::json::type_error);
    EXPECT_THROW(json_number_or_nan(message, "funds"), nlohmann::json::type_error);
}

TEST(MarketText, OrderIds) {
    const order_id expected = testing::test_id(0x01020304, 0x05060708);
    const std::string dashed = testing::id_text(expected);
    std::string plain;
    for (char c : dashed)
        if (c != '-') plain.push_back(c);
    std::string upper = dashed;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Hex digits are read in either case, and the same sixteen bytes must come out with dashes,
    // without them, or in braces.
    for (const std::string& text : {dashed, plain, upper, "{" + dashed + "}"})
        EXPECT_EQ(parse_order_id(text), expected) << text;

    // In order: no text, too short, a digit missing from the first group, a digit too many, only
    // the first of the four dashes, an unclosed brace, and a character that is no hex digit.
    const std::string bad[] = {"",
                               "abc",
                               dashed.substr(1),
                               dashed + "0",
                               plain.substr(0, 8) + "-" + plain.substr(8),
                               "{" + dashed,
                               "g" + dashed.substr(1)};
    for (const std::string& text : bad) {
        try {
            parse_order_id(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "invalid uuid string") << text;
        }
    }
}

TEST(MarketText, MessageTimes) {
    // The fraction counts parts of a second, so ".25" becomes 250,000,000 nanoseconds.
    EXPECT_EQ(parse_time_text("2021-01-05T10:30:15.25Z"), (mvl::timespec{1'609'842'615, 250'000'000}));
    // A text that is not wholly a time point gives (0, 0) and not the part that could be read: the
    // valid seconds before ".x" or a bare "." are dropped too.
    EXPECT_EQ(parse_time_text("2021-01-05T10:30:15.xZ"), (mvl::timespec{0, 0}));
    EXPECT_EQ(parse_time_text("2021-01-05T10:30:15."), (mvl::timespec{0, 0}));
    EXPECT_EQ(parse_time_text("yesterday at noon"), (mvl::timespec{0, 0}));
}

}  // namespace
}  // namespace mvl::finance
