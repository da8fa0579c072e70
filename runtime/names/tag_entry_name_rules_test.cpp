/*
 * Runs both readers over well-formed and malformed names, then over names made by the builder. The
 * fixed table pins the accepted format independently of the builder, and the second test shows
 * that the two agree.
 */
#include "runtime/names/tag_entry_name_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/names/entry_names.h"

namespace {

struct tag_case {
    std::string name;
    bool matches;
    std::string tag;
    std::string entry;
};

TEST(TagEntryNameRules, SplitsNamesAndRejectsMalformedOnes) {
    // The fourth row uses the space and the tilde, the two ends of the allowed byte range. In
    // "..tag.'a'b'.'c'.tag" the first part ends after the a, and the fixed text "'.'" then meets
    // "'b'", so the match fails.
    const tag_case cases[] = {
        {"..tag.'a'.'b'.tag", true, "a", "b"},
        {"..tag.'red'.'car1'.tag", true, "red", "car1"},
        {"..tag.'x y'.'p.q'.tag", true, "x y", "p.q"},
        {"..tag.'~!\"#'.' '.tag", true, "~!\"#", " "},
        {"..tag.'a'.'b'.tagTRAILING\x01\xff", true, "a", "b"},  // bytes after the suffix are not examined
        {"..tag.''.'b'.tag", false, "", ""},                    // empty tag part
        {"..tag.'a'.''.tag", false, "", ""},                    // empty entry part
        {"..tag.'a'b'.'c'.tag", false, "", ""},                 // apostrophe inside a part
        {"..tag.'\xc3\xa9'.'b'.tag", false, "", ""},            // byte >= 0x80
        {"..tag.'a\tb'.'c'.tag", false, "", ""},                // control byte
        {"..TAG.'a'.'b'.tag", false, "", ""},                   // prefix is case-sensitive
        {" ..tag.'a'.'b'.tag", false, "", ""},                  // no whitespace is skipped
        {"..tag.'a'.'b'.ta", false, "", ""},                    // truncated suffix
        {"..tag.'a'.'b'", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string tag, entry;
        // Each reader checks the whole name, so a fault in the entry part must also make the tag
        // reader fail, and the other way round. That is why one expected flag serves both.
        EXPECT_EQ(mvl::kernel::tag_of_tag_entry_name(c.name, tag), c.matches) << c.name;
        EXPECT_EQ(mvl::kernel::entry_of_tag_entry_name(c.name, entry), c.matches) << c.name;
        // The output strings are compared only after a match, because a failed parse may leave
        // partial text in them.
        if (c.matches) {
            EXPECT_EQ(tag, c.tag) << c.name;
            EXPECT_EQ(entry, c.entry) << c.name;
        }
    }
}

TEST(TagEntryNameRules, ReadsBackWhatTheNameBuilderWrites) {
    // Spaces, dots, a dollar sign and even the ".." prefix of internal names are ordinary text
    // inside a part; only the apostrophe ends it.
    const std::pair<std::string, std::string> pairs[] = {
        {"red", "car1"}, {"t 1", "my.table"}, {"$x", "..ts.a"}};
    for (const auto& [tag, entry] : pairs) {
        auto key = mvl::kernel::tag_entry_name(tag, entry);
        std::string got_tag, got_entry;
        ASSERT_TRUE(mvl::kernel::tag_of_tag_entry_name(key.alias, got_tag)) << key.alias;
        ASSERT_TRUE(mvl::kernel::entry_of_tag_entry_name(key.alias, got_entry)) << key.alias;
        EXPECT_EQ(got_tag, tag);
        EXPECT_EQ(got_entry, entry);
    }
}

}  // namespace
