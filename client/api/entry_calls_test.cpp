// The rules of the entry calls that need no cluster: expiry conversion, entry type numbers, tag
// names from link names and node URIs.
#include "client/api/entry_calls.h"

#include <gtest/gtest.h>

#include "client/requests/batch_operations.h"

namespace {

// Checks the pure helpers behind the entry calls against literal values. Expiry conversion and
// entry type numbers run through case tables, while link names and node URIs are compared one by
// one.
TEST(ExpiryFromMilliseconds, ZeroMinusOneAndTruncationTowardZero) {
    struct expiry_case {
        std::int64_t ms;
        mvl::timespec expected;
    };
    // -2 stands next to -1 to show that only -1 is special: -2 is converted as an ordinary
    // negative time.
    const expiry_case cases[] = {
        {0, {0, 0}},
        {-1, {0, -1}},
        {1500, {1, 500'000'000}},
        {-1500, {-1, -500'000'000}},
        {-2, {0, -2'000'000}},
        {999, {0, 999'000'000}},
        {1'700'000'000'123, {1'700'000'000, 123'000'000}},
    };
    for (const expiry_case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(mvl::api::expiry_from_ms(c.ms), c.expected);
    }
}

TEST(ApiEntryType, NodeTypesMapToTheCNumbers) {
    // Several node types share one C number, such as 8 and 9 giving 4, and numbers without a
    // counterpart give -1.
    const std::pair<std::uint8_t, std::int32_t> cases[] = {
        {0, 0},   {1, 1},   {2, 2},   {4, 2},   {5, 3},   {7, 3},  {8, 4},  {9, 4},   {17, 5},  {18, 6},
        {20, 20}, {24, 24}, {30, 30}, {34, 34}, {50, 50}, {3, -1}, {6, -1}, {19, -1}, {25, -1}, {255, -1}};
    for (const auto& [node, api] : cases) EXPECT_EQ(mvl::client::client_entry_type(node), api) << int(node);
}

TEST(TagOfLink, TakesTheTagBetweenTheQuotesOfALinkOfTheEntry) {
    const std::string suffix = ".'e'.tag";
    EXPECT_EQ(mvl::api::tag_of_link("..tag.'red'.'e'.tag", suffix), "red");
    // The explicit length of 20 keeps the trailing zero in the string, and the dot inside the tag
    // must not end it.
    EXPECT_EQ(mvl::api::tag_of_link(std::string("..tag.'a.b'.'e'.tag\0", 20), suffix), "a.b");
    EXPECT_EQ(mvl::api::tag_of_link("..tag.''.'e'.tag", suffix), "");
    EXPECT_EQ(mvl::api::tag_of_link("..tag.'red'.'f'.tag", suffix), "");
    EXPECT_EQ(mvl::api::tag_of_link("red", suffix), "");
    // An empty suffix would match any ending, so it has to be refused outright.
    EXPECT_EQ(mvl::api::tag_of_link("..tag.'red'.'e'.tag", ""), "");
}

TEST(NodeEndpointText, DropsTheSchemeOnly) {
    EXPECT_EQ(mvl::api::node_endpoint_text("mvl://127.0.0.1:2836"), "127.0.0.1:2836");
    EXPECT_EQ(mvl::api::node_endpoint_text("127.0.0.1:2836"), "127.0.0.1:2836");
    // An upper-case scheme is not recognised and stays in the text.
    EXPECT_EQ(mvl::api::node_endpoint_text("MVL://h:1"), "MVL://h:1");
}

}  // namespace
