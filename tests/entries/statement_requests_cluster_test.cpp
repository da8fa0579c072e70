// The query engine's table creation and entry content calls against stand-in nodes.
#include <gtest/gtest.h>

#include <string>

#include "client/api/timestamps.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/statement_requests.h"
#include "tests/entries/entry_ring_testing.h"

namespace statement_requests_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::network::testing::log_capture;
using std::string_view_literals::operator""sv;

// The sv literal keeps the NUL, giving a view of two characters. Built from a plain C string, the
// view would stop before it.
const client::column_definition columns[] = {{"v\0"sv, 0, {}}};

TEST(StatementRequests, AnExistingTableIsSuccessOnlyWhenToleratedInBatchOrNow) {
    struct creation {
        const char* name;
        bool in_batch;
        bool tolerate;
        mvl_error_t second;
    };
    const creation cases[] = {
        {"now, tolerated", false, true, MVL_SUCCESS},
        {"now", false, false, MVL_E_ALIAS_ALREADY_EXISTS},
        {"in batch, tolerated", true, true, MVL_SUCCESS},
        {"in batch", true, false, MVL_E_ALIAS_ALREADY_EXISTS},
    };
    entry_ring r(3);
    int n = 0;
    for (const creation& c : cases) {
        SCOPED_TRACE(c.name);
        // A name given with its NUL names the same table as without it.
        const std::string table = mvl::entries::testing::joined("tbl", std::to_string(n++));
        // The owner's counter covers all tables created on that node, and tables of earlier cases
        // may share the owner, so only the difference is meaningful.
        const std::size_t before = r.owner(api::entry_key(table)).tables().creations();
        // The first creation is always immediate and not tolerant; only the second one, sent
        // without the NUL, varies with the case.
        ASSERT_EQ(
            client::create_table_now(r.h(), mvl::entries::testing::with_nul(table), 500, columns, false),
            MVL_SUCCESS);
        const auto stored = r.owner(api::entry_key(table)).tables().find(table);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->shard_size_ms, 500);
        if (c.in_batch) {
            client::transaction_token token;
            ASSERT_EQ(client::acquire_timestamp(token, r.h(), chord::entry_id{}, false, true), MVL_SUCCESS);
            client::transaction t(r.h(), token.copy());
            EXPECT_EQ(client::create_table_in_batch(t, table, 500, columns, c.tolerate), c.second);
            // The transaction is ended whether the second creation was tolerated or refused, and
            // the abort must succeed in both cases.
            EXPECT_EQ(t.end(client::transaction_ops::abort), MVL_SUCCESS);
        } else {
            EXPECT_EQ(client::create_table_now(r.h(), table, 500, columns, c.tolerate), c.second);
        }
        // Both attempts reach the owner, even the one that finds the table there. Toleration only
        // changes how the answer is reported; it does not skip the request.
        EXPECT_EQ(r.owner(api::entry_key(table)).tables().creations(), before + 2);
    }
}

// Copying the whole view keeps an embedded or trailing NUL, which the naming tests depend on.
client::entry_content content_of(std::string_view text) {
    client::entry_content record;
    record.content.assign(text.begin(), text.end());
    return record;
}

// The marker keeps a missing record apart from one whose content is empty.
std::string stored_content(entry_ring& r, const std::string& name) {
    const auto record = r.owner(api::entry_key(name)).tables().content(name);
    return record ? std::string(record->content.begin(), record->content.end()) : "<none>";
}

TEST(StatementRequests, APayloadOrTheContentOfTheEntryTheTargetNamesGoesToTheTarget) {
    entry_ring r(3);
    const api::entry_key target("target");
    const std::string payload = "direct bytes";
    // With a payload the target's content is not consulted, so the target need not exist
    // beforehand.
    ASSERT_EQ(client::send_payload_to_entry(r.h(), payload.data(), payload.size(), target), MVL_SUCCESS);
    EXPECT_EQ(stored_content(r, "target"), payload);

    // Without a payload: the target names its source (with or without a NUL).
    for (const std::string_view naming : {"source\0"sv, "source"sv}) {
        // Both entries are written anew in each round, because the round before replaced the
        // target's content with "from the source", which would otherwise be taken as the name of
        // the next source.
        r.owner(api::entry_key("source")).tables().put_content("source", content_of("from the source"));
        r.owner(target).tables().put_content("target", content_of(naming));
        ASSERT_EQ(client::send_payload_to_entry(r.h(), nullptr, 0, target), MVL_SUCCESS);
        EXPECT_EQ(stored_content(r, "target"), "from the source");
    }
}

TEST(StatementRequests, ATargetThatNamesNothingIsRefusedAndNothingIsSent) {
    // The target's content is a std::string rather than a C string so that it can hold a single
    // NUL. A null logged text means that no message is checked for that case.
    struct refusal {
        const char* name;
        bool exists;
        std::string own;  // the target's content
        mvl_error_t status;
        const char* logged;
    };
    // The first two cases yield no source name and are refused as invalid arguments, with the
    // content shown in the log; a NUL is written there as a backslash and a zero. The last two
    // have a name to look for but no entry behind it.
    const refusal cases[] = {
        {"single NUL", true, std::string(1, '\0'), MVL_E_INVALID_ARGUMENT, "could not parse \\0 properly"},
        {"empty content", true, "", MVL_E_INVALID_ARGUMENT, "could not parse  properly"},
        {"missing target", false, "", MVL_E_ALIAS_NOT_FOUND, nullptr},
        {"missing source", true, "nowhere", MVL_E_ALIAS_NOT_FOUND, nullptr},
    };
    entry_ring r(3);
    int n = 0;
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = mvl::entries::testing::joined("t", std::to_string(n++));
        const api::entry_key target(name);
        if (c.exists) r.owner(target).tables().put_content(name, content_of(c.own));
        // Each case gets its own capture, so a message logged for one case is not looked for among
        // those of another.
        log_capture logs;
        const std::size_t sent_before = r.received(141);
        EXPECT_EQ(client::send_payload_to_entry(r.h(), nullptr, 0, target), c.status);
        if (c.logged != nullptr) {
            EXPECT_TRUE(logs.contains(c.logged));
        }
        // All four refusals come before the write to the target is sent, so the count of message
        // 141 must not move.
        EXPECT_EQ(r.received(141), sent_before);
    }
}

}  // namespace statement_requests_cluster_test
