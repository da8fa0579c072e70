/*
 * Checks the key building, the sorted merge, the walk over nested tags and the bound on affix
 * counts without a cluster. The tag tests drive the walk through its fetch callback, answered from
 * an in-memory map that also counts the fetches, so a tag expanded twice shows up as a count of 2.
 * The count tests use a null handle or one that is opened but not connected, so they see refusals
 * and no real counts.
 */
#include "query/runner/find_results.h"

#include <gtest/gtest.h>

#include <map>

#include "client/api/handle_testing.h"

namespace {

using mvl::query::find_result;
using mvl::query::find_results;

// Views the bytes in place without a copy, so the string must outlive the pointer.
const std::uint8_t* u8(const char* s) {
    return reinterpret_cast<const std::uint8_t*>(s);
}

TEST(FindResults, EntryKeyDropsOneTrailingNul) {
    struct row {
        std::string bytes;
        std::string name;
    };
    // The explicit lengths keep the NULs: std::string built from a bare literal would stop at the
    // first one. The three bytes of "a\0\0" lose one NUL, leaving the two-byte name "a\0".
    const row rows[] = {{std::string("abc\0", 4), "abc"},
                        {"ab", "ab"},
                        {std::string("a\0\0", 3), std::string("a\0", 2)},
                        {"", ""}};
    for (const row& r : rows) {
        const auto key =
            mvl::query::entry_key_from_span(u8(r.bytes.data()), u8(r.bytes.data()) + r.bytes.size());
        EXPECT_EQ(key.alias, r.name);
        // The extra byte is the terminator std::string keeps after its data, so "ab" is hashed as
        // three bytes whether or not a NUL was received.
        EXPECT_EQ(key.id, mvl::chord::make_id(r.name.data(), r.name.size() + 1));
    }
    const char nul = 0;
    EXPECT_EQ(mvl::query::entry_key_from_span(nullptr, nullptr).id, mvl::chord::make_id(&nul, 1));
}

TEST(FindResults, MergeKeepsNameThenTypeOrderAndIsStable) {
    // Both runs are already in order, as the merge needs. The further {"c", 0} still lands before
    // the list's {"c", 1}, because the type decides between equal names.
    find_results list = {{"a", 1}, {"c", 1}};
    mvl::query::merge_find_results(list, {{"b", 5}, {"c", 0}});
    EXPECT_EQ(list, (find_results{{"a", 1}, {"b", 5}, {"c", 0}, {"c", 1}}));
    // Names compare as unsigned bytes, a proper prefix first.
    find_results bytes = {{"a", 0}, {"a\x80", 0}};
    // The byte 0x80 counts as 128 and so sorts after 'b' (98); compared as a signed char it would
    // be -128 and come before 0x01.
    mvl::query::merge_find_results(bytes, {{"a\x01", 0}, {"ab", 0}});
    EXPECT_EQ(bytes, (find_results{{"a", 0}, {"a\x01", 0}, {"ab", 0}, {"a\x80", 0}}));
    find_results none;
    mvl::query::merge_find_results(none, {});
    EXPECT_TRUE(none.empty());
}

// A cluster of tags: each tag's members, and how often each was fetched.
struct tag_members {
    std::map<std::string, find_results> members;
    std::map<std::string, int> fetched;
    std::string failing;

    // The returned function captures this object by pointer, so the object must outlive it.
    mvl::query::fetch_tag_members fetch() {
        return [this](std::string_view tag, find_results& out) -> mvl_error_t {
            const std::string name(tag);
            // Counted before the refusal, so a failing fetch leaves its mark too.
            ++fetched[name];
            if (name == failing) return MVL_E_ACCESS_DENIED;
            // A tag without an entry gets an empty member list here and succeeds, which is how the
            // long chain below ends.
            out = members[name];
            return MVL_SUCCESS;
        };
    }
};

TEST(FindResults, RecursiveTagsAreExpandedOnceEachWhateverTheCycles) {
    tag_members tags;
    tags.members["A"] = {{std::string("B\0", 2), 5}, {"x", 0}};
    // B names A twice, once with the received NUL and once without; both must be recognised as the
    // tag the walk started from.
    tags.members["B"] = {{std::string("A\0", 2), 5}, {"y", 0}, {"A", 5}};
    std::set<std::string, std::less<>> visited;
    // The caller supplies A's own members, so A is marked visited but is not fetched.
    find_results results = tags.members["A"];
    ASSERT_EQ(mvl::query::expand_recursive_tags(visited, tags.fetch(), "A", results), MVL_SUCCESS);
    EXPECT_EQ(tags.fetched, (std::map<std::string, int>{{"B", 1}}));
    EXPECT_EQ(visited, (std::set<std::string, std::less<>>{"A", "B"}));
    EXPECT_TRUE(std::is_sorted(results.begin(), results.end()));
    // Two members of A plus three of B. Both spellings of A stay in the list, though neither is
    // expanded again.
    EXPECT_EQ(results.size(), 5u);
    // A tag already visited changes nothing.
    find_results again = {{"B", 5}};
    EXPECT_EQ(mvl::query::expand_recursive_tags(visited, tags.fetch(), std::string_view("A\0", 2), again),
              MVL_SUCCESS);
    EXPECT_EQ(again, (find_results{{"B", 5}}));
}

TEST(FindResults, ALongChainOfTagsIsWalkedWithoutRecursion) {
    tag_members tags;
    constexpr int length = 3000;
    // t0 holds t1 and so on up to t2999, which holds t3000; t3000 itself has no entry.
    for (int i = 0; i < length; ++i)
        tags.members[std::string("t").append(std::to_string(i))] = {
            {std::string("t").append(std::to_string(i + 1)), 5}};
    std::set<std::string, std::less<>> visited;
    find_results results = {{"t0", 5}};
    // Every fetch runs at one stack depth: the walk does not nest a call per tag of the chain.
    std::set<const void*> frames;
    const auto fetch = tags.fetch();
    const mvl::query::fetch_tag_members at_depth = [&](std::string_view tag, find_results& out) {
        // The address of this local stands for the stack depth of the fetch. A walk that called
        // itself per tag would give a new address at each level; this one must give a single
        // address for all 3001 fetches.
        const volatile char here = 0;
        frames.insert(const_cast<const char*>(&here));
        return fetch(tag, out);
    };
    ASSERT_EQ(mvl::query::expand_recursive_tags(visited, at_depth, "root", results), MVL_SUCCESS);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(results.size(), static_cast<std::size_t>(length) + 1);
    EXPECT_EQ(tags.fetched.size(), static_cast<std::size_t>(length) + 1);  // t0 .. t3000
    for (const auto& [name, n] : tags.fetched) EXPECT_EQ(n, 1) << name;
}

TEST(FindResults, AFailingExpansionStopsWithItsStatusAndKeepsWhatWasMerged) {
    tag_members tags;
    tags.members["a"] = {{"from-a", 0}};
    tags.failing = "b";
    tags.members["c"] = {{"from-c", 0}};
    std::set<std::string, std::less<>> visited;
    // Given out of name order. The expected outcome has a expanded first, b refused and c not
    // reached, so the walk must go by name and not by the order received.
    find_results results = {{"c", 5}, {"b", 5}, {"a", 5}};
    EXPECT_EQ(mvl::query::expand_recursive_tags(visited, tags.fetch(), "top", results), MVL_E_ACCESS_DENIED);
    EXPECT_EQ(tags.fetched.count("c"), 0u);
    EXPECT_EQ(results, (find_results{{"a", 5}, {"b", 5}, {"c", 5}, {"from-a", 0}}));
}

TEST(FindResults, CountsAreBoundByTheHandlesCardinality) {
    mvl::api::testing::opened_handle opened;
    EXPECT_EQ(mvl::query::find_count_bound(&opened.object()), 100003u);
    EXPECT_EQ(mvl::query::find_count_bound(nullptr), 0u);
    const std::string_view texts[] = {"x"};
    EXPECT_EQ(mvl::query::count_prefixes(nullptr, texts, false, true).status, MVL_E_INVALID_HANDLE);
    // Not connected: no node to ask.
    EXPECT_EQ(mvl::query::count_suffixes(&opened.object(), texts, false, true).status,
              MVL_E_UNSTABLE_CLUSTER);
}

}  // namespace
