// Test support for the feed's cluster cases: what the stand-in nodes keep of a feed table.
#pragma once

#include <string>

#include "tests/cluster/cluster.h"

namespace mvl::feed::testing {

// Rows the stand-in nodes keep for the table, over all its buckets.
inline std::size_t stored_rows(mvl::testing::cluster& c, const std::string& table) {
    std::size_t rows = 0;
    const std::string prefix = "..ts." + table + ".bkt.";
    for (std::size_t n = 0; n < c.size(); ++n)
        for (const std::string& bucket : c.node(n).shards().buckets())
            if (bucket.rfind(prefix, 0) == 0)
                for (const auto& w : c.node(n).shards().bucket(bucket)) rows += w.offsets.size();
    return rows;
}

}  // namespace mvl::feed::testing
