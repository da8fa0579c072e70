// Test support: one node's carrier replies over contents the test builds; the replies view the
// contents, so both live together.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "client/wire/carrier.h"

namespace mvl::client::testing {

struct node_replies {
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<chord::chord_carrier_reply> replies;
    explicit node_replies(std::vector<std::vector<std::uint8_t>> c)
        : contents(std::move(c)), replies(contents.size()) {
        for (std::size_t i = 0; i < contents.size(); ++i) {
            replies[i].client_id = i;
            replies[i].result.set_content(contents[i].data(), contents[i].size());
        }
    }
};

}  // namespace mvl::client::testing
