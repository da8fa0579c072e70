// mvl_attach_tag through the C interface against three stand-in nodes: the arguments are checked
// before anything is sent, and the tag the call reports attached is on the cluster.
#include <gtest/gtest.h>

#include <string>

#include "client/api.h"
#include "runtime/names/entry_names.h"
#include "tests/requests/connected_cluster_testing.h"

namespace attach_tag_entry_cluster_test {

TEST(AttachTagEntry, AttachesAndRefusesBadAliasesBeforeSending) {
    mvl::testing::connected_cluster c(3);
    c.seed_integer("e1", 1);
    ASSERT_EQ(mvl_attach_tag(c.opened.h, "e1", "red"), MVL_SUCCESS);
    ASSERT_TRUE(c.nodes->entry(mvl::kernel::tag_entry_name("red", "e1").alias));
    EXPECT_EQ(mvl_attach_tag(c.opened.h, "e1", "red"), MVL_E_TAG_ALREADY_SET);

    struct row {
        const char* what;
        std::string alias;
        const char* tag;
        mvl_error_t status;
    };
    const row rows[] = {
        {"alias of 1025 characters", std::string(1025, 'a'), "red", MVL_E_ALIAS_TOO_LONG},
        {"tag of 1025 characters", "e1", nullptr, MVL_E_ALIAS_TOO_LONG},
        {"empty alias", "", "red", MVL_E_INVALID_ARGUMENT},
    };
    const std::string long_tag(1025, 't');
    for (const auto& r : rows) {
        const std::size_t before = c.requests_in();
        EXPECT_EQ(mvl_attach_tag(c.opened.h, r.alias.c_str(), r.tag ? r.tag : long_tag.c_str()), r.status)
            << r.what;
        EXPECT_EQ(c.requests_in(), before) << r.what << ": nothing sent";
    }
    EXPECT_EQ(mvl_attach_tag(nullptr, "e1", "red"), MVL_E_INVALID_HANDLE);
}

}  // namespace attach_tag_entry_cluster_test
