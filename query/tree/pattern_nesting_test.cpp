#include "query/tree/pattern_nesting.h"

#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>

#include "query/tree/condition.h"

namespace mvl::query {
namespace {

TEST(PatternNesting, DepthFollowsTheExtendedSyntax) {
    struct row {
        std::string pattern;
        std::size_t depth;
    };
    const row rows[] = {
        {"", 0},
        {"abc", 0},
        {"(a)(b)(c)", 1},
        {"((a)|(b(c)))", 3},
        {"\\(\\(\\(a", 0},   // escaped: characters
        {"[(][(]((a))", 2},  // a bracket holds characters only
        {"[]()]((a))", 2},   // a ']' first belongs to the list
        {"[^](]((a))", 2},
        {"[[:alpha:](]((a))", 2},  // a class inside the list does not end it
        {"[[:alpha:])]((a))", 2},  // nor does its ')' close a group
        {"[\\](a)", 1},            // a backslash in a list is a character: the list ends at ']'
        {"a))((b", 2},             // a ')' without its group counts for nothing
        {"(((", 3},
        {"[((((", 0},  // an unclosed list: the compiler refuses it
    };
    for (const row& r : rows) EXPECT_EQ(pattern_group_depth(r.pattern), r.depth) << r.pattern;
}

// What the count takes for groups the compiler takes for groups: for patterns whose groups form one
// chain, each inside the one before, the depth is the compiler's count of groups. Patterns one past
// the bound compile: the refusal is the bound's, not the compiler's.
TEST(PatternNesting, CountedGroupsAreTheCompilersGroups) {
    const auto nested = [](std::size_t n, const std::string& core) {
        return std::string(n, '(') + core + std::string(n, ')');
    };
    const auto groups = [](const std::string& pattern) {
        return boost::regex(pattern, boost::regex::extended).mark_count() -
               boost::regex("a", boost::regex::extended).mark_count();
    };
    for (const std::string& pattern :
         {nested(max_pattern_group_depth + 1, "a"), "[(]" + nested(3, "[)]"), "\\(" + nested(2, "b") + "\\)",
          nested(4, "[[:alpha:])]x"), nested(5, "[]()]")}) {
        EXPECT_EQ(pattern_group_depth(pattern), groups(pattern)) << pattern;
    }
    // Copies of a leaf share its compiled pattern: a deep copy of a tree compiles nothing.
    const regex leaf(nested(max_pattern_group_depth, "a|b"), true);
    const regex copy = leaf;
    EXPECT_TRUE(boost::regex_match("b", copy.compiled));
    EXPECT_FALSE(boost::regex_match("c", copy.compiled));
}

}  // namespace
}  // namespace mvl::query
