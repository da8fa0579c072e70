// A handle that never connected, or whose cluster URI did not parse, has no cluster to ask: every
// call that would talk to the cluster answers "not connected", whichever road it takes (single
// entries, listings over the ring, statements sent to every node).
#include <gtest/gtest.h>

#include <string>

#include "client/api.h"
#include "client/api/handle_testing.h"

namespace never_connected_test {

using mvl::api::testing::opened_handle;

TEST(NeverConnectedHandle, EveryRoadAnswersNotConnected) {
    const char* const statements[] = {
        "SHOW TABLES",
        "SHOW TABLE t",
        "SELECT count(v) FROM AS_TABLES(FIND(TAG='x')) IN RANGE(2020-01-01, +3d)",
        "SELECT count(v) FROM AS_TABLES(FIND(PREFIX='t')) IN RANGE(2020-01-01, +3d)",
        "SELECT * FROM t IN RANGE(2020-01-01, +1d)",
        "CREATE TABLE t (a INT64)",
        "DROP TABLE t",
        "TRIM TABLE t",
        "SHOW DISK_USAGE ON t",
    };
    for (const bool failed_uri : {false, true}) {
        opened_handle h;
        if (failed_uri) {
            ASSERT_EQ(mvl_connect(h.h, "mvl://"), MVL_E_INVALID_ARGUMENT);
        }
        for (const char* statement : statements) {
            mvl_query_result_t* result = nullptr;
            EXPECT_EQ(mvl_query(h.h, statement, &result), MVL_E_NOT_CONNECTED)
                << statement << (failed_uri ? " after a URI that did not parse" : "");
            mvl_release(h.h, result);
        }
        const char** tags = nullptr;
        std::size_t count = 0;
        EXPECT_EQ(mvl_get_tags(h.h, "e", &tags, &count), MVL_E_NOT_CONNECTED);
        const char* const red[] = {"red"};
        EXPECT_EQ(mvl_attach_tags(h.h, "e", red, 1), MVL_E_NOT_CONNECTED);
        EXPECT_EQ(mvl_attach_tag(h.h, "e", "red"), MVL_E_NOT_CONNECTED);
        const void* content = nullptr;
        std::size_t length = 0;
        EXPECT_EQ(mvl_blob_get(h.h, "e", &content, &length), MVL_E_NOT_CONNECTED);
        mvl_ts_column_t* columns = nullptr;
        EXPECT_EQ(mvl_ts_list_columns(h.h, "t", &columns, &count), MVL_E_NOT_CONNECTED);
    }
}

}  // namespace never_connected_test
