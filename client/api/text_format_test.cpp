/*
 * Pins the exact texts and hash values of the formatting helpers with tables of inputs and
 * expected results. Direct calls and calls through fmt are both covered, since the formatters must
 * give the same text and still honour width, alignment and precision.
 */
#include "client/api/text_format.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <cstring>
#include <string_view>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

TEST(FormatEndpoint, BothAddressFamilies) {
    const struct {
        const char* address;
        unsigned short port;
        const char* text;
    } rows[] = {
        {"127.0.0.1", 2836, "127.0.0.1:2836"},
        {"::1", 2836, "[::1]:2836"},
        {"10.1.2.3", 0, "10.1.2.3:0"},
        {"fe80::1:2", 65535, "[fe80::1:2]:65535"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mvl::util::format_endpoint(tcp::endpoint(make_address(row.address), row.port)), row.text);
    }
}

TEST(FormatEndpoint, IsTheFormatterOfEndpoints) {
    EXPECT_EQ(fmt::format("node {} down", tcp::endpoint(make_address("::1"), 2836)), "node [::1]:2836 down");
    // The endpoint text has 11 characters, so a width of 16 puts five spaces in front. Padding
    // applies to the finished text, not to address or port separately.
    EXPECT_EQ(fmt::format("[{:>16}]", tcp::endpoint(make_address("127.0.0.1"), 1)), "[     127.0.0.1:1]");
}

TEST(TableBucketEntryName, StoredNameLosesOneFinalNul) {
    using namespace std::string_view_literals;
    // The sv suffix matters: it takes the length from the literal, so "trades\0"sv keeps its NUL.
    // Built from a plain const char*, the view would stop before it and the first and last rows
    // would test nothing new.
    const struct {
        std::string_view stored;
        std::int64_t bucket;
        const char* name;
    } rows[] = {
        {"trades\0"sv, 42, "..ts.trades.bkt.000000000000000042"},
        {"trades"sv, 42, "..ts.trades.bkt.000000000000000042"},
        {""sv, 7, "..ts..bkt.000000000000000007"},
        {"\0"sv, 7, "..ts..bkt.000000000000000007"},
    };
    for (const auto& row : rows) {
        const auto key = mvl::util::table_bucket_entry_name(row.stored, row.bucket);
        EXPECT_EQ(key.alias, row.name);
        // The id is computed over the name with its terminating NUL, hence strlen + 1; leaving
        // that byte out would hash different input.
        EXPECT_EQ(key.id, mvl::chord::make_id(row.name, std::strlen(row.name) + 1));
    }
}

TEST(DefaultEndpoints, LoopbackOnTheClusterPortAndAThousandAbove) {
    EXPECT_EQ(mvl::util::format_endpoint(mvl::api::default_endpoint), "127.0.0.1:2836");
    EXPECT_EQ(mvl::util::format_endpoint(mvl::api::default_secondary_endpoint), "127.0.0.1:3836");
}

TEST(FormatOrdinal, OnlyTheFirstThreeHaveTheirOwnSuffix) {
    const struct {
        std::uint64_t index;
        const char* text;
    } rows[] = {
        {0, "1st"},   {1, "2nd"},   {2, "3rd"},   {3, "4th"},    {10, "11th"},
        {11, "12th"}, {20, "21th"}, {21, "22th"}, {99, "100th"},
    };
    for (const auto& row : rows) EXPECT_EQ(mvl::util::format_ordinal(row.index), row.text);
}

// Negative times must round down to the earlier day: -1 second is 23:59:59 on the last day of
// 1969, not a negative time of day. The nanoseconds count forward from the second, as the last row
// shows with -365 days and 5 ns.
TEST(FormatIsoTimestamp, UtcWithNineFractionalDigits) {
    const struct {
        mvl::timespec t;
        const char* text;
    } rows[] = {
        {{0, 0}, "1970-01-01T00:00:00.000000000"},
        {{-1, 0}, "1969-12-31T23:59:59.000000000"},
        {{1625403909, 1234}, "2021-07-04T13:05:09.000001234"},
        {{951782400, 999999999}, "2000-02-29T00:00:00.999999999"},
        {{-86400 * 365, 5}, "1969-01-01T00:00:00.000000005"},
    };
    for (const auto& row : rows) EXPECT_EQ(mvl::util::format_iso_timestamp(row.t), row.text);
}

TEST(FormatId, WordsMostSignificantFirstWithoutLeadingZeros) {
    mvl::chord::entry_id zero{};
    EXPECT_EQ(mvl::util::format_id(zero), "0-0-0-0");
    mvl::chord::entry_id id{};
    // Each word takes eight bytes, lowest first. Byte 0 gives the last group "1", byte 15 tops the
    // second word as "ab00000000000000", and bytes 24 and 31 form "ff00000000000010"; the
    // untouched third word prints as "0".
    id[0] = 0x01;   // least significant byte of the lowest word
    id[15] = 0xAB;  // most significant byte of the second word
    id[24] = 0x10;
    id[31] = 0xFF;
    EXPECT_EQ(mvl::util::format_id(id), "ff00000000000010-0-ab00000000000000-1");
    EXPECT_EQ(fmt::format("{}", mvl::util::formatted_id{id}), "ff00000000000010-0-ab00000000000000-1");
    EXPECT_EQ(fmt::format("[{:>9s}]", mvl::util::formatted_id{zero}), "[  0-0-0-0]");
    EXPECT_EQ(fmt::format("[{:.3}]", mvl::util::formatted_id{zero}), "[0-0]");
}

TEST(FormatId, NonStringTypesAreRefused) {
    const mvl::chord::entry_id zero{};
    // The rows with alignment and width check that the type is found behind other fields, not just
    // directly after the colon.
    for (const auto* format : {"{:d}", "{:x}", "{:>5d}", "{:?}", "{:>9?}"}) {
        try {
            (void)fmt::format(fmt::runtime(format), mvl::util::formatted_id{zero});
            // Reached only when formatting did not throw, so an accepted type is reported together
            // with its format string.
            ADD_FAILURE() << format;
        } catch (const fmt::format_error& e) {
            EXPECT_STREQ(e.what(), "invalid type specifier") << format;
        }
    }
}

TEST(EndpointHash, MixesAddressAndPort) {
    // a = 0x7F000001: a ^ (2836 + 0x9E3779B9 + 0xC0000040 + 0x1FC00000), worked out by hand below
    const std::uint32_t a = 0x7F000001u;
    const std::uint32_t expected = a ^ static_cast<std::uint32_t>(2836u + 0x9E3779B9u + (a << 6) + (a >> 2));
    EXPECT_EQ(mvl::network::endpoint_hash(tcp::endpoint(make_address("127.0.0.1"), 2836)), expected);
    // Ties the formula to a number worked out separately; without it, the same mistake in both
    // formulas would go unnoticed. The sum passes 32 bits and wraps to 0x7DF7850D.
    EXPECT_EQ(expected, 0x7F000001u ^ 0x7DF7850Du);
    EXPECT_NE(mvl::network::endpoint_hash(tcp::endpoint(make_address("127.0.0.1"), 2837)), expected);
    EXPECT_NE(mvl::network::endpoint_hash(tcp::endpoint(make_address("::1"), 2836)),
              mvl::network::endpoint_hash(tcp::endpoint(make_address("::2"), 2836)));
}

}  // namespace
