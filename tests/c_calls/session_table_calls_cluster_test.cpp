// mvl_open_tcp, mvl_option_load_security_files and mvl_ts_create against the stand-in cluster.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/c_calls/c_calls_testing.h"
#include "tests/cluster/node_security.h"
#include "tests/support/temp_directory.h"

namespace mvl::c_calls_testing::session_table_calls_cluster_test {
namespace {

// A handle from mvl_open_tcp, closed with the test.
struct tcp_handle {
    // Opening happens in the initializer, so declaring a tcp_handle is enough to get a handle. The
    // tests still assert that h is not null before they use it.
    mvl_handle_t h = mvl_open_tcp();
    tcp_handle() = default;
    // A copy would hold the same h, and the two destructors would then close one handle twice.
    tcp_handle(const tcp_handle&) = delete;
    tcp_handle& operator=(const tcp_handle&) = delete;
    ~tcp_handle() {
        if (h != nullptr) mvl_close(h);
    }
};

TEST(SessionTableCalls, TableCreatedWithItsColumnsInOrderThenFoundExisting) {
    ring r(3);
    const mvl_ts_column_t columns[] = {{"type", MVL_TS_COLUMN_INT64},
                                       {"price", MVL_TS_COLUMN_DOUBLE},
                                       {"attribution", MVL_TS_COLUMN_STRING},
                                       {"stamp", MVL_TS_COLUMN_TIMESTAMP},
                                       {"raw", MVL_TS_COLUMN_BLOB}};
    // The shard size is in milliseconds: 3'600'000 is one hour. Five columns of five different
    // types are created in one call.
    ASSERT_EQ(mvl_ts_create(r.h(), "aapl_orders", 3'600'000, columns, 5), MVL_SUCCESS) << r.last_error();
    // The table is looked up in the node that r.owner names for this alias, so the check reads
    // what the cluster stored and not what the client believes.
    const auto stored = r.nodes->node(r.owner("aapl_orders")).tables().find("aapl_orders");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->shard_size_ms, 3'600'000);
    // The type codes are written as plain numbers, in the order the columns were declared: int64
    // is 2, double 0, string 4, timestamp 3 and blob 1. Comparing whole vectors checks the order
    // as well as the content.
    const std::vector<testing::stored_column> expected = {
        {"type", 2, ""}, {"price", 0, ""}, {"attribution", 4, ""}, {"stamp", 3, ""}, {"raw", 1, ""}};
    EXPECT_EQ(stored->columns, expected);
    // The arguments are the same as in the first call, so an identical definition is still refused
    // as existing and not treated as success.
    EXPECT_EQ(mvl_ts_create(r.h(), "aapl_orders", 3'600'000, columns, 5), MVL_E_ALIAS_ALREADY_EXISTS);
    // INT64_MAX is the one size above the finite limit that the nodes take.
    ASSERT_EQ(mvl_ts_create(r.h(), "one_shard", std::numeric_limits<std::int64_t>::max(), columns, 1),
              MVL_SUCCESS);
    EXPECT_EQ(r.nodes->node(r.owner("one_shard")).tables().find("one_shard")->shard_size_ms,
              std::numeric_limits<std::int64_t>::max());
}

TEST(SessionTableCalls, TableCreationArgumentsRefusedBeforeAnythingIsSent) {
    ring r(1);
    const mvl_ts_column_t good[] = {{"v", MVL_TS_COLUMN_INT64}};
    const mvl_ts_column_t symbol[] = {{"s", MVL_TS_COLUMN_SYMBOL}};
    // The two types differ on purpose: sharing the name alone is enough for the refusal.
    const mvl_ts_column_t twice[] = {{"v", MVL_TS_COLUMN_INT64}, {"v", MVL_TS_COLUMN_DOUBLE}};
    const mvl_ts_column_t reserved[] = {{"$timestamp", MVL_TS_COLUMN_INT64}};
    const mvl_ts_column_t unnamed[] = {{"", MVL_TS_COLUMN_INT64}};
    const mvl_ts_column_t bad_type[] = {{"v", static_cast<mvl_ts_column_type_t>(9)}};
    // One row of the table below: name only labels the trace, the next four fields are the
    // arguments of mvl_ts_create in call order, and status is the expected answer.
    struct refusal {
        const char* name;
        const char* alias;
        std::int64_t shard;
        const mvl_ts_column_t* columns;
        std::size_t count;
        mvl_error_t status;
    };
    // This has to be a named variable that outlives the table of cases, because the row keeps only
    // the pointer from c_str().
    const std::string long_alias(1025, 't');
    // The two large shard cases sit around INT64_MAX / 1'000'000 = 9'223'372'036'854, the most
    // milliseconds whose count in nanoseconds still fits 64 signed bits. One more is refused, and
    // so is INT64_MAX - 1, although INT64_MAX itself is accepted.
    const refusal cases[] = {
        {"null alias", nullptr, 1000, good, 1, MVL_E_INVALID_ARGUMENT},
        {"empty alias", "", 1000, good, 1, MVL_E_INVALID_ARGUMENT},
        {"alias too long", long_alias.c_str(), 1000, good, 1, MVL_E_ALIAS_TOO_LONG},
        {"reserved alias", "..t", 1000, good, 1, MVL_E_RESERVED_ALIAS},
        {"zero shard", "t", 0, good, 1, MVL_E_INVALID_ARGUMENT},
        {"negative shard", "t", -1, good, 1, MVL_E_INVALID_ARGUMENT},
        {"shard one past the limit", "t", 9'223'372'036'855, good, 1, MVL_E_INVALID_ARGUMENT},
        {"shard below INT64_MAX", "t", std::numeric_limits<std::int64_t>::max() - 1, good, 1,
         MVL_E_INVALID_ARGUMENT},
        {"null columns with a count", "t", 1000, nullptr, 1, MVL_E_INVALID_ARGUMENT},
        {"symbol column without its table", "t", 1000, symbol, 1, MVL_E_INVALID_ARGUMENT},
        {"a column twice", "t", 1000, twice, 2, MVL_E_INVALID_ARGUMENT},
        {"reserved column", "t", 1000, reserved, 1, MVL_E_RESERVED_ALIAS},
        {"empty column name", "t", 1000, unnamed, 1, MVL_E_INVALID_ARGUMENT},
        {"unknown column type", "t", 1000, bad_type, 1, MVL_E_INVALID_ARGUMENT},
    };
    // Counted after the ring is up, so its own start-up traffic is not mistaken for a request from
    // the refused calls.
    const std::size_t before = r.requests_in();
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mvl_ts_create(r.h(), c.alias, c.shard, c.columns, c.count), c.status);
        EXPECT_FALSE(r.last_error().empty());
    }
    // An unchanged count shows that the refusals came from the client side, without asking the
    // node.
    EXPECT_EQ(r.requests_in(), before);
    EXPECT_FALSE(r.nodes->node(0).tables().find("t"));
    // The largest finite size still goes through.
    EXPECT_EQ(mvl_ts_create(r.h(), "t", 9'223'372'036'854, good, 1), MVL_SUCCESS) << r.last_error();
    // The remaining arguments are valid, so only the null handle can cause this answer.
    EXPECT_EQ(mvl_ts_create(nullptr, "t", 1000, good, 1), MVL_E_INVALID_HANDLE);
}

// A cluster that serves only encrypted sessions, with the key files written for one user.
struct secure_ring {
    // Members are destroyed in reverse order, so the cluster stops before the directory with its
    // key files goes away.
    testing::temp_directory dir;
    testing::security_files files;
    std::unique_ptr<testing::cluster> nodes;

    secure_ring() {
        testing::cluster_options options;
        // The optional must hold a value before it is dereferenced on the next line, and the files
        // are written before options is moved into the cluster.
        options.security.emplace();
        files = testing::write_security_files(dir.path(), "dana", *options.security);
        nodes = testing::cluster::start(2, std::move(options));
    }
};

TEST(SessionTableCalls, SecurityFilesGiveAnEncryptedSessionThatCanCreateATable) {
    secure_ring r;
    tcp_handle plain;
    ASSERT_NE(plain.h, nullptr);
    // No key files were loaded here, so the connection must fail; otherwise the success of the
    // second handle would prove nothing about encryption.
    EXPECT_TRUE(MVL_FAILED(mvl_connect(plain.h, r.nodes->uri().c_str())));

    tcp_handle secured;
    ASSERT_NE(secured.h, nullptr);
    // The files are loaded before connecting, since the session is set up by mvl_connect.
    ASSERT_EQ(mvl_option_load_security_files(secured.h, r.files.cluster_public_key.c_str(),
                                             r.files.user_security.c_str()),
              MVL_SUCCESS);
    ASSERT_EQ(mvl_connect(secured.h, r.nodes->uri().c_str()), MVL_SUCCESS);
    const mvl_ts_column_t columns[] = {{"v", MVL_TS_COLUMN_INT64}};
    ASSERT_EQ(mvl_ts_create(secured.h, "sealed_table", 1000, columns, 1), MVL_SUCCESS);
    // Without this flag the loop would pass when no node had logged a message at all.
    bool sealed_creation = false;
    // All nodes are searched because the test does not work out which one owns the table. The
    // failed attempt of the plain handle is covered too: it must not have left an unsealed
    // message.
    for (std::size_t i = 0; i < r.nodes->size(); ++i)
        for (const testing::log_entry& e : r.nodes->node(i).log().entries(testing::direction::in))
            if (!e.message_ids.empty()) {
                EXPECT_TRUE(e.sealed);
                sealed_creation = sealed_creation || e.sealed;
            }
    EXPECT_TRUE(sealed_creation);
}

TEST(SessionTableCalls, BadSecurityFilesChangeNothingAndNameTheFile) {
    secure_ring r;
    const std::string missing = (r.dir.path() / "absent.pub").string();
    const std::string not_json = (r.dir.path() / "bad.json").string();
    testing::write_file(not_json, "username: dana");
    // The paths are held in local strings because the cases below store only their c_str()
    // pointers.
    const std::string key = r.files.cluster_public_key.string();
    const std::string user = r.files.user_security.string();
    struct bad {
        const char* name;
        const char* key;
        const char* user;
        // Part of the expected message. An empty fragment is found in any text, so a case with one
        // checks no wording.
        std::string fragment;
    };
    const bad cases[] = {
        {"missing key file", missing.c_str(), user.c_str(),
         "Could not load cluster public key file at " + missing},
        {"user file not json", key.c_str(), not_json.c_str(),
         "Could not load user security file at " + not_json},
        {"user file given as the key", user.c_str(), user.c_str(), ""},
        {"null key path", nullptr, user.c_str(), ""},
        {"null user path", key.c_str(), nullptr, ""},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new handle, so nothing loaded or reported by an earlier case can
        // influence it.
        tcp_handle h;
        ASSERT_NE(h.h, nullptr);
        EXPECT_TRUE(MVL_FAILED(mvl_option_load_security_files(h.h, c.key, c.user)));
        // Read before mvl_connect is tried, so that the text is the one left by the failed load.
        const std::string text = api::handle::from_c(h.h)->last_message();
        EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
        // Both halves must stay empty even when only one file is bad: in the "user file not json"
        // case the key file is good, yet its key must not be kept.
        EXPECT_TRUE(api::handle::from_c(h.h)->cluster_public_key().empty());
        EXPECT_TRUE(api::handle::from_c(h.h)->security().user_name.empty());
        // With no credentials on the handle, the encrypted cluster turns it away like the plain
        // handle in the test above.
        EXPECT_TRUE(MVL_FAILED(mvl_connect(h.h, r.nodes->uri().c_str())));
    }
    EXPECT_EQ(mvl_option_load_security_files(nullptr, key.c_str(), user.c_str()), MVL_E_INVALID_HANDLE);
}

}  // namespace
}  // namespace mvl::c_calls_testing::session_table_calls_cluster_test
