// A C-interface handle connected to a ring of stand-in nodes, closed with it: the base of the road
// tests' rings that write their tables and run statements through mvl_query.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "client/api.h"
#include "tests/cluster/cluster.h"

namespace mvl::road_testing {

struct sql_ring {
    std::unique_ptr<mvl::testing::cluster> cluster;
    mvl_handle_t h = nullptr;

    explicit sql_ring(std::size_t nodes, int timeout_ms = 2'000)
        : cluster(mvl::testing::cluster::start(nodes)) {
        EXPECT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        EXPECT_EQ(mvl_option_set_timeout(h, timeout_ms), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
    }
    sql_ring(const sql_ring&) = delete;
    sql_ring& operator=(const sql_ring&) = delete;
    ~sql_ring() {
        if (h != nullptr) mvl_close(h);
    }
};

}  // namespace mvl::road_testing
