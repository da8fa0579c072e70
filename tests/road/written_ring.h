// A handle connected to a ring of stand-in nodes that hold the generated tables (random_tables.h),
// written through the C interface: the road tests that compare statements over them.
#pragma once

#include <gtest/gtest.h>

#include "tests/road/random_tables.h"
#include "tests/road/sql_ring.h"

namespace mvl::road_testing {

struct written_ring : sql_ring {
    written_ring(std::size_t nodes, const random_tables::tables& written) : sql_ring(nodes, 20'000) {
        EXPECT_EQ(random_tables::write(h, written), "");
    }
};

}  // namespace mvl::road_testing
