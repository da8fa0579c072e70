/*
 * Checks how FIND conditions are sorted into targets, from three sides: which list an input ends
 * in, how the sent texts treat the NUL and emptiness, and whether the views point at the
 * conditions' own strings. The first test works on texts stripped of their NUL by a helper that
 * also checks that the NUL is there. The other two look at the raw views, so their conditions are
 * held in named vectors that live until the last check.
 */
#include "client/wire/find_classification.h"

#include <gtest/gtest.h>

namespace mvl::query {
namespace {

using fr = find_request;

fr::tag literal(const char* text) {
    return fr::tag{{tag_part(std::string(text))}};
}
// A literal followed by a table reference: the tag must go whole to the structured list, so its
// literal must not show up among the plain texts.
fr::tag with_table(const char* before) {
    return fr::tag{{tag_part(std::string(before)), tag_part(table_reference{})}};
}

// The texts as sent: the empty view for an empty text, otherwise a view ending with the NUL of
// its string.
std::vector<std::string> texts(const std::vector<std::string_view>& views) {
    std::vector<std::string> out;
    for (std::string_view v : views) {
        // An empty text is sent without a NUL, and back() on an empty view is undefined, so this
        // case is handled first.
        if (v.empty()) {
            out.emplace_back();
            continue;
        }
        EXPECT_EQ(v.back(), '\0');
        out.emplace_back(v.substr(0, v.size() - 1));
    }
    return out;
}

using strings = std::vector<std::string>;

TEST(FindClassification, SortsEachConditionToItsTarget) {
    struct classify_case {
        const char* name;
        std::vector<fr::condition> conditions;
        strings tags;
        strings negated;
        strings prefixes;
        strings suffixes;
        std::set<std::uint8_t> types;
        std::size_t structured;
        std::size_t structured_negated;
    };
    // The later cases mark the edges: a tag with no parts yields nothing while an empty literal
    // yields one empty text, and a table reference makes a tag structured even as its first part.
    const classify_case cases[] = {
        {"two literal tags", {literal("a"), literal("b")}, {"a", "b"}, {}, {}, {}, {}, 0, 0},
        {"negated tag", {fr::negation{literal("n")}}, {}, {"n"}, {}, {}, {}, 0, 0},
        {"two prefixes", {fr::prefix{"p1"}, fr::prefix{"p2"}}, {}, {}, {"p1", "p2"}, {}, {}, 0, 0},
        {"suffix and types",
         {fr::suffix{"s"}, fr::entry_type{18}, fr::entry_type{5}, fr::entry_type{18}},
         {},
         {},
         {},
         {"s"},
         {5, 18},
         0,
         0},
        {"structured tag", {with_table("x_"), literal("c")}, {"c"}, {}, {}, {}, {}, 1, 0},
        {"structured negated tag", {fr::negation{with_table("y")}}, {}, {}, {}, {}, {}, 0, 1},
        {"table reference first", {fr::tag{{tag_part(table_reference{})}}}, {}, {}, {}, {}, {}, 1, 0},
        {"empty tag", {fr::tag{}}, {}, {}, {}, {}, {}, 0, 0},
        {"empty literal", {literal("")}, {""}, {}, {}, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh targets per case, since the classifier appends to what it is given.
        find_targets t;
        classify_find_conditions(c.conditions.data(), c.conditions.data() + c.conditions.size(), t);
        EXPECT_EQ(texts(t.tags), c.tags);
        EXPECT_EQ(texts(t.negated_tags), c.negated);
        EXPECT_EQ(texts(t.prefixes), c.prefixes);
        EXPECT_EQ(texts(t.suffixes), c.suffixes);
        EXPECT_EQ(t.entry_types, c.types);
        EXPECT_EQ(t.structured_tags.size(), c.structured);
        EXPECT_EQ(t.structured_negated_tags.size(), c.structured_negated);
        for (const auto& s : t.structured_tags) EXPECT_TRUE(s.required);
        for (const auto& s : t.structured_negated_tags) EXPECT_FALSE(s.required);
    }
}

// Texts are sent as they are viewed: with their NUL, and an empty text as length 0, like every
// name in a request.
TEST(FindClassification, EmptyTextsAreEmptyViewsOthersCountTheirNul) {
    // Index 0 of tags and prefixes is the empty text and index 1 the non-empty one, because the
    // classifier keeps the conditions' order within a list.
    const std::vector<fr::condition> conditions{literal(""),    fr::negation{literal("")},
                                                fr::prefix{""}, fr::suffix{""},
                                                literal("a"),   fr::prefix{"pq"}};
    find_targets t;
    classify_find_conditions(conditions.data(), conditions.data() + conditions.size(), t);
    ASSERT_EQ(t.tags.size(), 2u);
    ASSERT_EQ(t.negated_tags.size(), 1u);
    ASSERT_EQ(t.prefixes.size(), 2u);
    ASSERT_EQ(t.suffixes.size(), 1u);
    EXPECT_EQ(t.tags[0].size(), 0u);
    EXPECT_EQ(t.negated_tags[0].size(), 0u);
    EXPECT_EQ(t.prefixes[0].size(), 0u);
    EXPECT_EQ(t.suffixes[0].size(), 0u);
    // The explicit length 2 is needed: built from the literal alone, the view would stop at the
    // NUL and have length 1.
    EXPECT_EQ(t.tags[1], std::string_view("a\0", 2));
    EXPECT_EQ(t.prefixes[1], std::string_view("pq\0", 3));
}

TEST(FindClassification, ViewsPointIntoTheConditions) {
    const std::vector<fr::condition> conditions{literal("tag"), fr::prefix{"pre"}};
    find_targets t;
    classify_find_conditions(conditions.data(), conditions.data() + conditions.size(), t);
    ASSERT_EQ(t.tags.size(), 1u);
    // Equal addresses prove that no copy was made; equal text would not.
    EXPECT_EQ(t.tags[0].data(), std::get<std::string>(std::get<fr::tag>(conditions[0]).parts[0]).c_str());
    // Three letters and the NUL.
    EXPECT_EQ(t.tags[0].size(), 4u);
    ASSERT_EQ(t.prefixes.size(), 1u);
    EXPECT_EQ(t.prefixes[0].data(), std::get<fr::prefix>(conditions[1]).text.c_str());

    const fr::tag expected = with_table("x_");
    const std::vector<fr::condition> structured{expected};
    find_targets s;
    classify_find_conditions(structured.data(), structured.data() + 1, s);
    ASSERT_EQ(s.structured_tags.size(), 1u);
    // The copy keeps the whole tag, the literal x_ and the reference in their order.
    EXPECT_EQ(s.structured_tags[0].tag, expected);
}

}  // namespace
}  // namespace mvl::query
