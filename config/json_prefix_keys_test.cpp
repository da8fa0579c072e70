/*
 * Feeds cut-off JSON texts to enclosing_member_keys and compares the keys with a table that covers
 * empty input, closed siblings, arrays, escapes and braces inside strings.
 */
#include "config/json_prefix_keys.h"

#include <gtest/gtest.h>

namespace mvl::config {
namespace {

TEST(JsonPrefixKeys, NamesTheMembersAPositionLiesInside) {
    struct prefix_case {
        const char* prefix;
        std::vector<std::string> keys;
    };
    // In the fourth case "b" is already closed and "c" has no open value yet, so neither is
    // listed.
    const prefix_case cases[] = {
        {"", {}},
        {"{", {""}},
        {R"({"a": {"b": {)", {"", "a", "b"}},
        {R"({"a": {"b": {}, "c": )", {"", "a"}},
        {R"({"a": {"b": 1}, "c": [{"d": {)", {"", "c", "", "d"}},
        {R"({"a\u0077s": {"x": )", {"", "aws"}},
        {R"({"q\"}{": {"v": "{[", )", {"", "q\"}{"}},
        {R"({"\u00e9t\u00E9": [)", {"", "?t?"}},
        {R"({"a": ["b", {"c": 1}, )", {"", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        EXPECT_EQ(enclosing_member_keys(c.prefix), c.keys);
    }
}

}  // namespace
}  // namespace mvl::config
