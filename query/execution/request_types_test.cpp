/*
 * Checks that collect_request_types merges the type sets of several requests without repeats,
 * including a request with no types and an empty list of requests.
 */
#include "query/execution/request_types.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct column_request {
    std::vector<std::uint8_t> types;
};

// Copies into an ordered set, because the hash set iterates in no fixed order.
std::set<std::uint8_t> as_set(const mvl::query::request_type_set& s) {
    return {s.begin(), s.end()};
}

TEST(RequestTypes, UnionOfEveryRequestsTypesEachOnce) {
    // Returning a reference spares a vector copy per request.
    const auto types = [](const column_request& r) -> const std::vector<std::uint8_t>& { return r.types; };
    const std::vector<column_request> requests = {{{1, 2}}, {{2}}, {{}}, {{7, 1}}};
    const auto all = mvl::query::collect_request_types(requests, types);
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(as_set(all), (std::set<std::uint8_t>{1, 2, 7}));
    const std::vector<column_request> repeated = {{{1}}, {{2}}, {{2}}};
    EXPECT_EQ(as_set(mvl::query::collect_request_types(repeated, types)), (std::set<std::uint8_t>{1, 2}));
    EXPECT_TRUE(mvl::query::collect_request_types(std::vector<column_request>{}, types).empty());
}

}  // namespace
