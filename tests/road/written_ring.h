// A handle connected to a ring of stand-in nodes that hold the generated tables (random_tables.h),
// written through the C interface: the road tests that compare statements over them.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/random_tables.h"

namespace mvl::road_testing {

struct written_ring {
    std::unique_ptr<mvl::testing::cluster> cluster;
    mvl_handle_t h = nullptr;

    written_ring(std::size_t nodes, const random_tables::tables& written)
        : cluster(mvl::testing::cluster::start(nodes)) {
        EXPECT_EQ(mvl_open(&h, MVL_P_TCP), MVL_SUCCESS);
        EXPECT_EQ(mvl_option_set_timeout(h, 20'000), MVL_SUCCESS);
        EXPECT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
        EXPECT_EQ(random_tables::write(h, written), "");
    }
    written_ring(const written_ring&) = delete;
    written_ring& operator=(const written_ring&) = delete;
    ~written_ring() {
        if (h != nullptr) mvl_close(h);
    }
};

}  // namespace mvl::road_testing
