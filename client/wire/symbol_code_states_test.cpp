/*
 * Checks the two passes over aggregation states separately: which codes get registered and in what
 * order, then what the states look like once names replace the codes. The resolvers are filled by
 * hand, so no symbol table is needed. States are built as their concrete types and convert to the
 * variant at the call, which is why the assertions look at the variant index before reading a
 * field.
 */
#include "client/wire/symbol_code_states.h"

#include <gtest/gtest.h>

#include <string>

namespace mvl::client {
namespace {

using namespace query;

std::string text(const state_buffer& b) {
    // The marker text keeps a null buffer apart from an empty one, so the checks for "" below also
    // prove that a buffer is there.
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : "(none)";
}

symbol_resolver resolver_of(std::initializer_list<std::pair<const std::int64_t, std::string>> names) {
    symbol_resolver r;
    // The list's pairs have a const key, like the map's own elements, so the list can be assigned
    // directly.
    r.names = names;
    return r;
}

TEST(SymbolCodeStates, CollectionRegistersUnknownCodesOnceInOrder) {
    symbol_resolver r = resolver_of({{1, "known"}});
    collect_symbol_codes(int64_point{{0, 0}, 7, 1}, r);
    collect_symbol_codes(int64_sum{2, 0.0, 9}, r);
    // Code 7 is already registered and 1 is known, so this state adds nothing. The next one skips
    // its null code and adds 4, which gives 7, 9, 4.
    collect_symbol_codes(int64_adjacency{3, 7, 1, {0, 0}, 1}, r);
    collect_symbol_codes(int64_adjacency{1, symbol_resolver::null_code, 4, {0, 0}, 0}, r);
    collect_symbol_codes(double_point{{0, 0}, 7.0, 1}, r);  // holds no code
    collect_symbol_codes(int64_point{{0, 0}, symbol_resolver::null_code, 1}, r);
    EXPECT_EQ(r.wanted, (std::vector<std::int64_t>{7, 9, 4}));
}

TEST(SymbolCodeStates, SubstitutionGivesTheNamedAlternatives) {
    const symbol_resolver r = resolver_of({{7, "seven"}, {9, "nine"}});

    const auto point = substitute_symbol_codes(int64_point{{3, 4}, 7, 2}, r);
    ASSERT_EQ(point.index(), 8u);
    EXPECT_EQ(text(std::get<8>(point).value), "seven");
    EXPECT_EQ(std::get<8>(point).count, 2u);
    EXPECT_EQ(std::get<8>(point).timestamp, (mvl::timespec{3, 4}));

    const auto sum = substitute_symbol_codes(int64_sum{5, 1.0, 9}, r);
    ASSERT_EQ(sum.index(), 13u);
    EXPECT_EQ(std::get<13>(sum).count, 5u);
    EXPECT_EQ(text(std::get<13>(sum).buffer), "nine");

    // Two equal codes: two strings of one text. The null and an unknown code: the empty name.
    const auto same = substitute_symbol_codes(int64_adjacency{4, 7, 7, {1, 0}, 3}, r);
    // The count of 4 and the result of 3 must come through unchanged although both names are
    // equal.
    ASSERT_EQ(same.index(), 15u);
    const auto& a = std::get<15>(same);
    EXPECT_EQ(text(a.first_value), "seven");
    EXPECT_EQ(text(a.last_value), "seven");
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.result, 3u);
    // Covers both ways to the empty name in one state: the null code first, then 8, which this
    // resolver has no name for.
    const auto nulls =
        substitute_symbol_codes(int64_adjacency{1, symbol_resolver::null_code, 8, {1, 0}, 0}, r);
    EXPECT_EQ(text(std::get<15>(nulls).first_value), "");
    EXPECT_EQ(text(std::get<15>(nulls).last_value), "");

    // States without codes come out unchanged, sharing their buffers.
    const state_buffer shared = mvl::make_shared_buffer(3);
    const auto kept = substitute_symbol_codes(string_point{{1, 1}, shared, 1}, r);
    ASSERT_EQ(kept.index(), 7u);
    EXPECT_EQ(std::get<7>(kept).value, shared);
}

TEST(SymbolCodeStates, DistinctCodesOfOneNameLeaveOneEntryWithTheLaterCount) {
    // Codes 1 and 3 share a name, so three codes leave two entries: "b" with 20, and "a" with 10
    // or 30 but never their sum. Which of the two wins depends on the map's iteration order, so
    // the expected count is found by walking the map.
    const symbol_resolver r = resolver_of({{1, "a"}, {2, "b"}, {3, "a"}});
    int64_distinct distinct;
    distinct.values = {{1, 10}, {2, 20}, {3, 30}};
    std::uint64_t later = 0;  // the count of whichever of 1 and 3 the map yields last
    for (const auto& [code, count] : distinct.values)
        if (code != 2) later = count;
    const auto named = substitute_symbol_codes(distinct, r);
    ASSERT_EQ(named.index(), 27u);
    const auto& values = std::get<27>(named).values;
    ASSERT_EQ(values.size(), 2u);
    for (const auto& [name, count] : values) EXPECT_EQ(count, text(name) == "a" ? later : 20u) << text(name);

    // Equal counts under different names must stay two entries, which shows that entries are
    // joined by name alone.
    int64_distinct apart;
    apart.values = {{1, 1}, {2, 1}};
    EXPECT_EQ(std::get<27>(substitute_symbol_codes(apart, r)).values.size(), 2u);
}

}  // namespace
}  // namespace mvl::client
