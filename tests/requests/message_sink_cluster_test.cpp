// The roads that decode carrier replies, run with the handle's sink active against three
// stand-in nodes: the replies' layout has no slot for messages, so whatever a node answers leaves
// the sink empty and every road answers as it does with the sink inactive.
#include <gtest/gtest.h>

#include "client/requests/disk_usage.h"
#include "client/requests/tag_attachment.h"
#include "tests/requests/connected_cluster_testing.h"

namespace mvl::testing::message_sink_cluster_test {
namespace {

TEST(MessageSinkRoads, RepliesFromTheWireBringNoMessages) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        connected_cluster c(3);
        c.handle().messages().set_active(active);
        c.seed_blob("b", "content");
        c.seed_integer("e", 1);
        const void* content = nullptr;
        std::size_t size = 0;
        ASSERT_EQ(mvl_blob_get(c.opened.h, "b", &content, &size), MVL_SUCCESS);  // single entry
        EXPECT_EQ(size, 7u);
        mvl_release(c.opened.h, content);
        // Transaction steps, then the grouped commit of their entries.
        ASSERT_EQ(client::attach_tag(c.handle(), api::entry_key("e"), api::entry_key("red")), MVL_SUCCESS);
        EXPECT_TRUE(c.nodes->entry("red"));
        EXPECT_EQ(client::disk_usage(&c.handle(), "b").status, MVL_SUCCESS);  // ring-wide
        EXPECT_EQ(c.handle().messages().size(), 0u);
        EXPECT_EQ(c.handle().messages().active(), active);
    }
}

}  // namespace
}  // namespace mvl::testing::message_sink_cluster_test
