// Test support of the lookup reads on stand-in rings: entries put through the client, and the
// frames that carried reads (message 1) per node, so that a test sees one batch per node.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/requests/single_entry_requests.h"
#include "query/runner/query_context.h"
#include "tests/entries/entry_ring_testing.h"

namespace mvl::query::lookup_ring_testing {

inline void put_integer(entries::testing::entry_ring& r, const std::string& alias, std::int64_t value) {
    ASSERT_EQ(client::integer_put(r.h(), api::entry_key(alias), value, mvl::timespec{}), MVL_SUCCESS);
}

inline void put_blob(entries::testing::entry_ring& r, const std::string& alias, std::string_view content) {
    const std::vector<std::uint8_t> bytes(content.begin(), content.end());
    ASSERT_FALSE(is_error(client::blob_update(r.h(), api::entry_key(alias), bytes, mvl::timespec{}, 0)));
}

inline std::vector<std::size_t> read_frames_per_node(entries::testing::entry_ring& r) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < r.cluster->size(); ++i) {
        std::size_t n = 0;
        for (const auto& e : r.cluster->node(i).log().entries(mvl::testing::direction::in))
            n += std::count(e.message_ids.begin(), e.message_ids.end(), std::uint16_t{1}) > 0 ? 1 : 0;
        out.push_back(n);
    }
    return out;
}

}  // namespace mvl::query::lookup_ring_testing
