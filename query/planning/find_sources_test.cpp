#include "query/planning/find_sources.h"

#include <gtest/gtest.h>

#include "query/tree/identifier.h"
#include "query/tree/tree_testing.h"

namespace {

using mvl::query::find_request;
using mvl::query::find_results;

find_request with(find_request::condition c, bool recursive = false) {
    find_request r;
    r.conditions.push_back(std::move(c));
    r.recursive = recursive;
    return r;
}

// Repeats the byte hash independently of the tested code, so an altered constant there shows up as
// a mismatch.
std::uint32_t fnv(std::initializer_list<std::uint8_t> bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    return h;
}

// The same folding step as in the tested file, where it is local and cannot be called from here.
void combine(std::uint32_t& h, std::uint32_t v) {
    h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2);
}

find_request::tag literal_tag(std::string text) {
    return find_request::tag{{mvl::query::tag_part(std::move(text))}};
}

// The empty request covers the count and the recursive byte alone; setting the flag must change
// the result. Fixed values also catch a change made to both computations at once.
TEST(FindSources, ExpressionHashes) {
    EXPECT_EQ(mvl::query::find_expression_hash(find_request{}), 0xD0336C48u);
    find_request recursive;
    recursive.recursive = true;
    EXPECT_EQ(mvl::query::find_expression_hash(recursive), 0xD13362DFu);

    const find_request prefix = with(find_request::prefix{"x"});
    const find_request suffix = with(find_request::suffix{"x"});
    EXPECT_EQ(mvl::query::find_expression_hash(prefix), 0xE022050Cu);
    EXPECT_EQ(mvl::query::find_expression_hash(suffix), 0xE022050Cu);
    EXPECT_FALSE(prefix == suffix);
    EXPECT_NE(mvl::query::find_expression_hash(with(find_request::prefix{"x"}, true)),
              mvl::query::find_expression_hash(prefix));

    // A negated tag's condition hashes to (terms hash - 0x1D6E2740) ^ 0x050C5D1F; `$table` as the
    // unqualified column reference of that name.
    const std::uint32_t table = mvl::query::hash_identifier(mvl::query::identifier(std::string("$table")));
    // The term count 1 as four bytes, lowest first, before the single term is folded in.
    std::uint32_t one_table = fnv({1, 0, 0, 0});
    combine(one_table, table);
    EXPECT_EQ(mvl::query::tag_terms_hash({mvl::query::table_reference{}}), one_table);
    std::uint32_t a_and_table = fnv({2, 0, 0, 0});
    combine(a_and_table, fnv({'a'}));
    combine(a_and_table, table);
    // The empty list is included because a tag without terms still has a hash, that of the count
    // 0.
    for (const auto& terms :
         {std::vector<mvl::query::tag_part>{std::string("a"), mvl::query::table_reference{}},
          std::vector<mvl::query::tag_part>{}}) {
        const std::uint32_t h = mvl::query::tag_terms_hash(terms);
        if (!terms.empty()) {
            EXPECT_EQ(h, a_and_table);
        }
        std::uint32_t negated = fnv({1, 0, 0, 0});
        // The short form of folding `h` into 0x050C5D1F, the hash of one zero byte. The addends
        // 0x9E3779B9, 0x431747C0 (shifted left by 6) and 0x01431747 (shifted right by 2) sum to
        // 0xE291D8C0 modulo 2^32, which equals subtracting 0x1D6E2740.
        combine(negated, (h - 0x1D6E2740u) ^ 0x050C5D1Fu);
        combine(negated, fnv({0}));
        EXPECT_EQ(mvl::query::find_expression_hash(with(find_request::negation{find_request::tag{terms}})),
                  negated);
        // The same request without the negation: the terms' hash goes straight into the count's
        // hash.
        std::uint32_t plain = fnv({1, 0, 0, 0});
        combine(plain, h);
        combine(plain, fnv({0}));
        EXPECT_EQ(mvl::query::find_expression_hash(with(find_request::tag{terms})), plain);
    }
}

TEST(FindSources, ARepeatedSourceRunsTwiceAndKeepsItsFirstResults) {
    const find_request a = with(literal_tag("a"));
    const find_request b = with(find_request::entry_type{18});
    int runs = 0;
    mvl::query::find_source_map map;
    const auto run = [&](const find_request& r, find_results& out) -> mvl_error_t {
        ++runs;
        // The run number goes into the name, so `a` gives "from-a-1" first and "from-a-3" on its
        // repeat. Finding "from-a-1" in the map proves that the later results were not stored.
        out = {{r == a ? std::string("from-a-").append(std::to_string(runs)) : "b", 0}};
        return MVL_SUCCESS;
    };
    ASSERT_EQ(mvl::query::index_find_sources({a, b, a}, map, run), MVL_SUCCESS);
    EXPECT_EQ(runs, 3);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(a), (find_results{{"from-a-1", 0}}));
    EXPECT_EQ(map.at(b), (find_results{{"b", 0}}));
    // Prefix and suffix of one text: same hash, two keys.
    mvl::query::find_source_map affixes;
    // Both keys have the same hash, so equality alone has to keep them apart in the map.
    ASSERT_EQ(mvl::query::index_find_sources(
                  {with(find_request::prefix{"x"}), with(find_request::suffix{"x"})}, affixes, run),
              MVL_SUCCESS);
    EXPECT_EQ(affixes.size(), 2u);
    // The first failure ends the indexing; what was entered stays.
    mvl::query::find_source_map partial;
    const auto fail_on_b = [&](const find_request& r, find_results& out) -> mvl_error_t {
        if (r == b) return MVL_E_INVALID_ARGUMENT;
        out = {{"a", 0}};
        return MVL_SUCCESS;
    };
    const find_request c = with(find_request::suffix{"c"});
    // `a` is entered, `b` fails and `c` is not run, which leaves one entry.
    EXPECT_EQ(mvl::query::index_find_sources({a, b, c}, partial, fail_on_b), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial.count(a), 1u);
}

TEST(FindSources, FindNodesInLeftToRightOrder) {
    using namespace mvl::query::testing;
    mvl::query::find left;
    left.request = with(literal_tag("left"));
    mvl::query::find middle;
    middle.request = with(literal_tag("middle"));
    mvl::query::find right;
    right.request = with(literal_tag("right"));
    // The FINDs sit under a unary node, as the right operand of a comparison and as the right
    // operand of an addition, at different depths. Walking left before right must give left,
    // middle, right.
    const condition tree =
        cbin<mvl::query::and_>(cbin<mvl::query::or_>(cun<mvl::query::not_>(condition(left)),
                                                     cbin<mvl::query::equal>(cid("x"), condition(middle))),
                               cbin<mvl::query::plus>(cint(1), condition(right)));
    std::vector<const mvl::query::find*> nodes;
    mvl::query::collect_find_nodes(nodes, tree);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->request, left.request);
    EXPECT_EQ(nodes[1]->request, middle.request);
    EXPECT_EQ(nodes[2]->request, right.request);
    // Appends; a leaf that is not a FIND adds nothing.
    mvl::query::collect_find_nodes(nodes, cint(3));
    // The added pointer leads into a temporary that is gone after this statement, so the check
    // that follows reads the count and not the node.
    mvl::query::collect_find_nodes(nodes, condition(left));
    EXPECT_EQ(nodes.size(), 4u);
}

}  // namespace
