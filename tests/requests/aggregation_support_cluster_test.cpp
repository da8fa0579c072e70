// The aggregation support routines against stand-in nodes: tag counts over the ring, and the
// type dispatch and checks of the typed column aggregation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/requests/aggregation_support.h"
#include "runtime/names/entry_names.h"
#include "tests/requests/connected_cluster_testing.h"

namespace aggregation_support_cluster_test {

using mvl::aggregation_type;

TEST(AggregationSupport, TagsCountTheEntriesLinkedToThemOverTheRing) {
    // Three nodes spread the links over the ring, so a correct count has to gather them from
    // wherever they are stored.
    mvl::testing::connected_cluster c(3);
    for (const char* entry : {"a", "b", "c"})
        c.seed_integer(mvl::kernel::tag_entry_name("red", entry).alias, 1);
    c.seed_integer(mvl::kernel::tag_entry_name("blue", "a").alias, 1);
    c.seed_integer("red.", 1);  // not a tag link
    // "green" has no link at all and must still take its place in the result, as the last count of
    // 0.
    const std::string_view tags[] = {"red", "blue", "green"};
    const auto r = mvl::client::count_entries_with_tags(c.handle(), tags, 100003, true);
    ASSERT_EQ(r.status, MVL_SUCCESS);
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{3, 1, 0}));
}

TEST(AggregationSupport, TagsThatCannotNameLinksCountZeroWithoutAsking) {
    mvl::testing::connected_cluster c(3);
    // A real link and a plain entry are on the cluster, so a prefix that matched too much would
    // give a count above 0.
    c.seed_integer(mvl::kernel::tag_entry_name("red", "a").alias, 1);
    c.seed_integer("plain", 1);
    // Each of these would build an empty prefix, which matches every entry of the cluster.
    const std::string_view unnameable[] = {"it's", std::string_view("b\x01", 2), "caf\xc3\xa9", "tab\t"};
    const std::size_t before = c.requests_in();
    const auto none = mvl::client::count_entries_with_tags(c.handle(), unnameable, 100003, true);
    ASSERT_EQ(none.status, MVL_SUCCESS);
    EXPECT_EQ(none.counts, (std::vector<std::uint64_t>{0, 0, 0, 0}));
    // A count of 0 alone could also come from a search that found nothing; the unchanged number of
    // requests proves that none was made.
    EXPECT_EQ(c.requests_in(), before);

    // Mixed with a nameable tag, only that one is sent and each count keeps its place.
    const std::string_view mixed[] = {"it's", "red", "\x7f"};
    // The refused tags stand on both sides of "red", so a result that merely dropped them would
    // put its count of 1 in the wrong position.
    const auto r = mvl::client::count_entries_with_tags(c.handle(), mixed, 100003, true);
    ASSERT_EQ(r.status, MVL_SUCCESS);
    EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{0, 1, 0}));
    EXPECT_GT(c.requests_in(), before);
}

TEST(AggregationSupport, AggregationsAcceptAColumnTypeOnlyWhenEachDoes) {
    const std::vector<mvl::client::range_aggregation> counts = {{{}, aggregation_type::count},
                                                                {{}, aggregation_type::first}};
    // Type 4 accepts a count but not a sum, so this list is refused for it as a whole.
    const std::vector<mvl::client::range_aggregation> with_sum = {{{}, aggregation_type::count},
                                                                  {{}, aggregation_type::sum}};
    struct accept_case {
        std::uint8_t type;
        const std::vector<mvl::client::range_aggregation>* aggregations;
        bool accepted;
    };
    // Types 0 and 2 take both lists' kinds that are tried on them, while type 6 is refused even
    // for the plain count and first.
    const std::vector<accept_case> cases = {{0, &with_sum, true}, {2, &with_sum, true}, {4, &with_sum, false},
                                            {5, &counts, true},   {3, &counts, true},   {6, &counts, false}};
    for (const accept_case& c : cases)
        EXPECT_EQ(mvl::client::aggregations_accept_type(c.type, *c.aggregations), c.accepted) << int(c.type);
    // With no aggregation there is nothing to refuse the type, so even 6 passes.
    EXPECT_TRUE(mvl::client::aggregations_accept_type(6, {}));
}

TEST(AggregationSupport, ColumnTypeAboveFiveIsRefusedBeforeAnyLookup) {
    mvl::testing::connected_cluster c(1);
    // The cache is empty and no table "t" is seeded, so any attempt to find the column would have
    // to send a request.
    mvl::client::table_cache tables;
    const std::size_t before = c.requests_in();
    const auto out =
        mvl::client::aggregate_column_by_type(c.handle(), {}, tables, mvl::api::entry_key("t"), "v", 6, {});
    // An empty list accepts type 6 in the test above, so this refusal comes from the dispatch on
    // the type itself.
    EXPECT_EQ(out.status, MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(c.requests_in(), before);
}

}  // namespace aggregation_support_cluster_test
