/*
 * Checks built names and ids against written-out text, and takes bucket names apart again. Tag
 * names are also read back through the parsing rules, which ties the builder and the reader to one
 * format. The last test covers the bounded string-length helpers and shares nothing with the
 * others.
 */
#include "runtime/names/entry_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "runtime/names/tag_entry_name_rules.h"
#include "runtime/util/bounded_strlen.h"

namespace {

TEST(EntryNames, BucketNames) {
    struct row {
        const char* table;
        std::int64_t bucket;
        const char* name;
    };
    // Eighteen characters is the least width, not the greatest. The negative row spends one of
    // them on the sign, while the 19-digit number and the smallest 64-bit number, 20 characters
    // with its sign, must come out uncut.
    const row rows[] = {
        {"t", 0, "..ts.t.bkt.000000000000000000"},
        {"t", 7, "..ts.t.bkt.000000000000000007"},
        {"t", -1, "..ts.t.bkt.-00000000000000001"},
        {"t", 123456789012345678, "..ts.t.bkt.123456789012345678"},
        {"t", 1234567890123456789, "..ts.t.bkt.1234567890123456789"},
        {"my.table", 1609459200000, "..ts.my.table.bkt.000001609459200000"},
        {"t", std::numeric_limits<std::int64_t>::min(), "..ts.t.bkt.-9223372036854775808"},
    };
    for (const auto& r : rows) {
        const auto key = mvl::kernel::bucket_entry_name(r.table, r.bucket);
        EXPECT_EQ(key.alias, r.name);
        // The expected id is computed from the literal with its NUL, so a key that hashed only the
        // visible characters would fail here even with the right alias.
        EXPECT_EQ(key.id, mvl::chord::make_id(r.name, std::strlen(r.name) + 1)) << r.name;
    }
    const auto prefix = mvl::kernel::bucket_prefix_entry_name("my.table");
    EXPECT_EQ(prefix.alias, "..ts.my.table.bkt");
    // The text has 17 characters; the eighteenth byte hashed is its NUL.
    EXPECT_EQ(prefix.id, mvl::chord::make_id("..ts.my.table.bkt", 18));
}

TEST(EntryNames, TableOfBucketName) {
    struct row {
        const char* name;
        const char* table;
    };
    // In the third row the last marker starts at index 12, so the table is the 7 characters from
    // index 5. "..ts.abc.bkt" is turned away by its length before any search. In the sixth row the
    // marker starts at index 0, before the table could begin, so everything from index 5 on is
    // returned.
    const row rows[] = {
        {"..ts.my.table.bkt.000000000000000003", "my.table"},
        {"..ts.t.bkt.000000000000000000", "t"},
        {"..ts.a.bkt.b.bkt.000000000000000001", "a.bkt.b"},  // the last marker ends the table
        {"..ts.abc.bkt", ""},                                // 12 characters
        {"..ts.abcdef.bkx.1", ""},                           // no marker
        {".bkt.abcdefghij", "abcdefghij"},                   // marker inside the first five characters
        {"", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(mvl::kernel::table_of_bucket_name(r.name), r.table) << r.name;

    const auto key =
        mvl::kernel::table_key_of_bucket_name(mvl::kernel::bucket_entry_name("my.table", 3).alias);
    // Key equality covers id and alias, so the table cut out of a bucket name must lead to the
    // same key as the plain table name.
    EXPECT_EQ(key, mvl::api::entry_key{std::string("my.table")});
}

TEST(EntryNames, BucketNumberOfName) {
    using mvl::kernel::bucket_number_of_name;
    EXPECT_EQ(bucket_number_of_name("..ts.t.bkt.000000000000060000"), 60'000);
    // The length is passed because construction from the bare literal would end at the NUL. The
    // table here holds a marker of its own, and only the text after the last one is read as the
    // number.
    EXPECT_EQ(bucket_number_of_name(std::string("..ts.a.bkt.b.bkt.-0000000000000005\0", 35)), -5);
    EXPECT_EQ(bucket_number_of_name(mvl::kernel::bucket_entry_name("t", -42).alias), -42);
    // One case for each refusal: no marker, nothing after the marker, a letter after the digits,
    // and a number too large for 64 bits.
    for (const char* bad : {"..ts.t", "..ts.t.bkt.", "..ts.t.bkt.12x", "..ts.t.bkt.99999999999999999999"})
        EXPECT_EQ(bucket_number_of_name(bad), std::nullopt) << bad;
}

TEST(EntryNames, TagNames) {
    const auto key = mvl::kernel::tag_entry_name("red", "car1");
    EXPECT_EQ(key.alias, "..tag.'red'.'car1'.tag");
    // 22 characters plus the NUL.
    EXPECT_EQ(key.id, mvl::chord::make_id("..tag.'red'.'car1'.tag", 23));

    struct empty_row {
        const char* tag;
        const char* entry;
    };
    for (const auto& r : {empty_row{"", "car1"}, empty_row{"red", ""}, empty_row{"", ""}}) {
        const auto k = mvl::kernel::tag_entry_name(r.tag, r.entry);
        EXPECT_TRUE(k.alias.empty());
        EXPECT_EQ(k.id, mvl::chord::entry_id{})
            << "empty parts give the empty key, not the id of the empty name";
    }
    EXPECT_EQ(mvl::kernel::tag_entry_prefix("red"), "..tag.'red'.");
    EXPECT_EQ(mvl::kernel::tag_entry_suffix("car1"), ".'car1'.tag");
    EXPECT_EQ(mvl::kernel::tag_entry_prefix(""), "");
    EXPECT_EQ(mvl::kernel::tag_entry_suffix(""), "");
}

// Every name the builder gives is read back into the same two parts, so no two links share a
// name; parts the reader could not take apart again are refused instead.
TEST(EntryNames, TagNamesRoundTripOrAreRefused) {
    struct part_row {
        std::string tag;
        std::string entry;
        bool accepted;
    };
    // The third and fourth rows show why the apostrophe is refused: both would format to
    // "..tag.'a'.'b'.'c'.tag", one name and one id for two different links. The other refused rows
    // hold a NUL, a newline, 0x7F just above the allowed range, and bytes from 0x80 up.
    const part_row rows[] = {
        {"a", "b", true},
        {"a b", "~!.", true},
        {"a", "b'.'c", false},
        {"a'.'b", "c", false},
        {"a'b", "c", false},
        {"a", "'", false},
        {std::string("a\0b", 3), "c", false},
        {"a\nb", "c", false},
        {"a", "b\x7f", false},
        {"caf\xc3\xa9", "c", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.tag + " / " + r.entry);
        const auto key = mvl::kernel::tag_entry_name(r.tag, r.entry);
        if (!r.accepted) {
            EXPECT_TRUE(key.alias.empty());
            EXPECT_EQ(key.id, mvl::chord::entry_id{});
            continue;
        }
        std::string tag, entry;
        // ASSERT rather than EXPECT, since the strings have no specified content after a failed
        // read and comparing them would only add noise.
        ASSERT_TRUE(mvl::kernel::tag_of_tag_entry_name(key.alias, tag));
        ASSERT_TRUE(mvl::kernel::entry_of_tag_entry_name(key.alias, entry));
        EXPECT_EQ(tag, r.tag);
        EXPECT_EQ(entry, r.entry);
    }
    EXPECT_EQ(mvl::kernel::tag_entry_prefix("a'b"), "");
    EXPECT_EQ(mvl::kernel::tag_entry_suffix("b'.'c"), "");
    EXPECT_EQ(mvl::kernel::tag_entry_suffix("b\tc"), "");
}

TEST(BoundedStrlen, Table) {
    const std::string long_text(2000, 'x');
    struct row {
        const char* s;
        std::size_t length;
        std::size_t with_nul;
    };
    // A null pointer has no terminator to count, so both lengths are 0, whereas the empty string
    // gives 0 and 1. The 2000-character text meets the default bound and is reported as 1024, or
    // 1025 with the NUL.
    const row rows[] = {
        {nullptr, 0, 0},
        {"", 0, 1},
        {"abc", 3, 4},
        {long_text.c_str(), 1024, 1025},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mvl::util::bounded_strlen(r.s), r.length);
        EXPECT_EQ(mvl::util::bounded_strlen_with_nul(r.s), r.with_nul);
    }
    // With an explicit bound the smaller of bound and length wins: 10 of 2000 characters, but 3
    // for "abc".
    EXPECT_EQ(mvl::util::bounded_strlen_n(long_text.c_str(), 10), 10u);
    EXPECT_EQ(mvl::util::bounded_strlen_n("abc", 10), 3u);
    EXPECT_EQ(mvl::util::bounded_strlen_n(nullptr, 10), 0u);
    // No byte past the bound is read: a buffer without a NUL is safe to measure.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(mvl::util::bounded_strlen_n(unterminated, sizeof unterminated), 4u);
}

}  // namespace
