// The transaction end's edges against stand-in nodes: nothing to end, a release repeated, and a
// node answering fewer replies than it got steps.
#include <gtest/gtest.h>

#include "client/api/timestamps.h"
#include "client/requests/transaction.h"
#include "client/requests/transaction_end.h"
#include "tests/entries/entry_ring_testing.h"

namespace transaction_steps_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;
using mvl::testing::fault_trigger;

// The counter checks and the reply fault both use this one value, so what a test counts and what
// it disturbs are the same kind of message.
constexpr std::uint16_t entry_step = 8;

// A failed acquisition is reported with EXPECT, because ASSERT_* can only return from a void
// function; the token is then returned as it stands.
client::transaction_token token_of(entry_ring& r) {
    client::transaction_token token;
    EXPECT_EQ(client::acquire_timestamp(token, r.h(), chord::entry_id{}, false, true), MVL_SUCCESS);
    return token;
}

// The id comes from the same entry_key call that the owner search in the last test uses, so names
// chosen there for one owner are also remembered under that owner.
void touch(client::transaction& t, const std::string& name) {
    chord::chord_carrier_request request;
    request.id = api::entry_key(name).id;
    t.remember_entry(name, request);
}

TEST(TransactionSteps, NothingTouchedSendsNothing) {
    entry_ring r(1);
    for (const mvl_error_t work : {MVL_SUCCESS, MVL_E_ALIAS_NOT_FOUND}) {
        client::transaction t(r.h(), token_of(r));
        // The outcome of the caller's work is passed through, failure included, when there is
        // nothing to end.
        EXPECT_EQ(client::end_transaction(t, work), work);
    }
    EXPECT_EQ(r.received(entry_step), 0u);
}

TEST(TransactionSteps, ReleaseIsSentOnce) {
    entry_ring r(3);
    {
        client::transaction t(r.h(), token_of(r));
        touch(t, "a");
        touch(t, "b");
        EXPECT_EQ(t.end(client::transaction_ops::abort), MVL_SUCCESS);
        EXPECT_EQ(t.state(), client::transaction_state::aborted);
        EXPECT_EQ(r.received(entry_step), 2u);
        EXPECT_EQ(t.end(client::transaction_ops::abort), MVL_SUCCESS);
        EXPECT_EQ(r.received(entry_step), 2u);
    }
    // Nor does the destructor of a released transaction send anything.
    EXPECT_EQ(r.received(entry_step), 2u);
    {
        // This transaction is left open on purpose: its destructor has to send the release itself,
        // which takes the total from 2 to 3.
        client::transaction open(r.h(), token_of(r));
        touch(open, "c");
    }
    EXPECT_EQ(r.received(entry_step), 3u);
}

TEST(TransactionSteps, FewerRepliesThanStepsFailTheNode) {
    entry_ring r(3);
    std::vector<std::string> names;
    const std::size_t owner = r.cluster->owner_of(api::entry_key("e0").id);
    // Collects three names that share the owner of "e0", so that one node gets all three steps.
    // The bound of 1000 keeps an unlucky ring from looping forever, and the ASSERT below reports
    // it.
    for (int i = 0; names.size() < 3 && i < 1000; ++i) {
        const std::string name = mvl::entries::testing::joined("e", std::to_string(i));
        if (r.cluster->owner_of(api::entry_key(name).id) == owner) names.push_back(name);
    }
    ASSERT_EQ(names.size(), 3u);
    r.cluster->node(owner).faults().reply_count(-1, fault_trigger::on_message(entry_step));
    client::transaction t(r.h(), token_of(r));
    for (const std::string& n : names) touch(t, n);
    EXPECT_EQ(t.end(client::transaction_ops::commit_one_step), static_cast<mvl_error_t>(0xA3000031u));
    EXPECT_EQ(t.state(), client::transaction_state::failed);
}

}  // namespace transaction_steps_cluster_test
