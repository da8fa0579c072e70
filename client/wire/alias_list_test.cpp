/*
 * Checks merging, conversion to C strings and reading of name lists. The merge cases build the
 * list through add_sorted() alone and compare it as text from show(), so order, duplicates and
 * kinds are checked together. The reading test goes from hex bytes to records, and its damaged
 * inputs must all end in the same error.
 */
#include "client/wire/alias_list.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::client {
namespace {

using serialization::input_stream;
using serialization::testing::hex;

alias_record rec(std::string_view name, std::uint8_t kind) {
    return {buffer(name.data(), name.size()), kind};
}

// Kinds are given as int and narrowed to a byte, so 255 is stored as FF. Names end at their first
// NUL, and the items must already be in list order when the result goes to add_sorted().
std::vector<alias_record> recs(std::initializer_list<std::pair<const char*, int>> items) {
    std::vector<alias_record> out;
    for (const auto& [name, kind] : items) out.push_back(rec(name, static_cast<std::uint8_t>(kind)));
    return out;
}

// Prints the kind as a signed byte, the way the ordering treats it: 255 appears as -1.
std::string show(const alias_list& list) {
    std::string s;
    for (const auto& r : list.records) {
        if (!s.empty()) s += ' ';
        s.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
        s += '/' + std::to_string(static_cast<int>(static_cast<std::int8_t>(r.kind)));
    }
    return s;
}

TEST(AliasList, MergesSortedBatchesWithoutDuplicates) {
    struct merge_case {
        const char* name;
        std::vector<alias_record> existing;
        std::vector<alias_record> added;
        const char* expected;
    };
    const merge_case cases[] = {
        {"interleaved with a shared name", recs({{"b", 1}, {"c", 1}}), recs({{"a", 1}, {"c", 1}}),
         "a/1 b/1 c/1"},
        {"same name, two kinds", {}, recs({{"x", 1}, {"x", 2}}), "x/1 x/2"},
        {"prefix sorts first", recs({{"a", 1}, {"b", 1}}), recs({{"ab", 1}}), "a/1 ab/1 b/1"},
        {"kinds compare as signed bytes", recs({{"k", 1}}), recs({{"k", 255}}), "k/-1 k/1"},
        {"bytes compare unsigned", recs({{"\x7F", 0}}), recs({{"\x80", 0}}), "\x7F/0 \x80/0"},
        {"same batch twice", recs({{"a", 1}, {"b", 2}}), recs({{"a", 1}, {"b", 2}}), "a/1 b/2"},
        {"nothing added", recs({{"a", 1}}), {}, "a/1"},
        {"empty name", recs({{"a", 1}}), recs({{"", 1}}), "/1 a/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alias_list list;
        // The existing records are merged into an empty list first, so this call also covers a
        // batch that meets no records.
        list.add_sorted(c.existing.data(), c.existing.size());
        list.add_sorted(c.added.data(), c.added.size());
        EXPECT_EQ(show(list), c.expected);
    }
}

TEST(AliasList, FinishMakesCStringsOnce) {
    alias_list list;
    // The batch is already sorted: 'L' is 4C and 'a' is 61, so the long name comes first.
    const auto batch = recs({{std::string(60, 'L').c_str(), 1}, {"alpha", 1}});  // heap and inline names
    list.add_sorted(batch.data(), batch.size());
    list.finish();
    ASSERT_EQ(list.pointers.size(), 2u);
    EXPECT_STREQ(list.pointers[0], std::string(60, 'L').c_str());
    EXPECT_STREQ(list.pointers[1], "alpha");
    // Five letters plus the NUL.
    EXPECT_EQ(list.records[1].bytes.size(), 6u);

    list.finish();
    EXPECT_EQ(list.records[1].bytes.size(), 6u) << "a finished name gets no second NUL";
    EXPECT_STREQ(list.pointers[1], "alpha");

    alias_list empty;
    empty.finish();
    EXPECT_TRUE(empty.pointers.empty());
}

TEST(AliasList, ReadsOneNodeBatch) {
    // Two records: length 2, "ab", kind 1, then length 1, "c", kind FF.
    const auto wire = hex("02 02 61 62 01 01 63 FF");
    input_stream in(wire.data(), wire.size());
    std::vector<alias_record> batch;
    ASSERT_FALSE(read_alias_records(in, batch));
    EXPECT_EQ(batch, recs({{"ab", 1}, {"c", 255}}));
    EXPECT_EQ(in.left, 0u);

    struct bad_case {
        const char* wire;
    };
    // In order: three records announced but too few bytes, a name of length 5 with two bytes left,
    // a record without its kind, and a huge count with nothing after it.
    const bad_case bad[] = {{"03 01 61"}, {"01 05 61 01"}, {"01 01 61"}, {"FF FF FF FF 10"}};
    for (const auto& c : bad) {
        const auto w = hex(c.wire);
        input_stream s(w.data(), w.size());
        std::vector<alias_record> out;
        EXPECT_EQ(read_alias_records(s, out), serialization::unexpected_end()) << c.wire;
    }
}

}  // namespace
}  // namespace mvl::client
