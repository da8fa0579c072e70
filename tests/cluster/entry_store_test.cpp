// The node's entries driven by the client library's own request builders, so the payload
// layouts of both sides meet here; the layouts themselves are pinned by the builders' golden tests.
#include "tests/cluster/entry_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/wire/alias_list.h"
#include "client/wire/entry_payloads.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/serialization_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/raw_client.h"
#include "tests/cluster/testing_requests.h"

namespace mvl::testing::entry_store_test {
namespace {

using client::as_bytes;
using bytes = std::vector<std::uint8_t>;

// The parts of a carrier reply the tests compare. The content is an owned copy, because the reply
// it came from is a local of send() and is gone once that returns.
struct outcome {
    boost::system::error_code error;
    std::int64_t value = 0;
    bytes content;
};

// The alias with its NUL, as the builders take it.
std::string_view alias_of(const std::string& text) {
    // The view's length stops before the NUL, but c_str() guarantees that one follows directly.
    // The view borrows from `text`, so the string has to stay alive until the request is built.
    return {text.c_str(), text.size()};
}
// Here the NUL is counted in the length, unlike in alias_of: "red" gives four bytes. The bytes are
// borrowed from `text` as well.
client::bytes_view name_payload(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1};
}

// gtest makes a new fixture object for each test, so each one starts its own three-node cluster
// and entries never carry over from one test to the next. The helpers reach the nodes through real
// requests; tests go to a store directly only to seed or inspect it.
class StandinEntryStore : public ::testing::Test {
protected:
    void SetUp() override { c = cluster::start(3); }

    // Index of the node that holds the alias. The hash covers the text and its NUL (size + 1),
    // exactly as the request id in send() does; if the two differed, requests would be routed to
    // nodes that refuse them.
    std::size_t owner(const std::string& alias) const {
        return c->owner_of(chord::make_id(alias.c_str(), alias.size() + 1));
    }

    // One carrier request routed to `to` (the alias's owner by default).
    outcome send(const client::built_payload& p, const std::string& alias, std::uint16_t options = 0,
                 const mvl::uuid& uuid = {}, std::optional<std::size_t> to = std::nullopt) {
        // The id is always that of `alias`, even when `to` names another node. That lets a test
        // send a correctly labelled request to the wrong place.
        chord::chord_carrier_request r;
        r.id = chord::make_id(alias.c_str(), alias.size() + 1);
        r.client_id = 3;
        r.uuid = uuid;
        r.options = options;
        r.flag = 1;
        r.payload_kind = p.payload_kind;
        r.payload = p.bytes;
        // Each call opens its own client, so no request depends on the connection state left by an
        // earlier one.
        raw_client client(c->node(to.value_or(owner(alias))).endpoint());
        protocol::message reply;
        outcome o;
        // Alternative 10 of the message is the carrier reply, and the std::get below would throw
        // on any other. A failure is recorded here and a default outcome returned: its error is
        // unset, so the caller's checks may pass, but the test still fails.
        if (!client.exchange(r, reply) || reply.index() != 10) {
            ADD_FAILURE() << "no carrier reply";
            return o;
        }
        const auto& res = std::get<chord::chord_carrier_reply>(reply).result;
        o.error = res.error;
        o.value = res.value;
        o.content.assign(res.content_bytes().begin(), res.content_bytes().end());
        return o;
    }

    // Sends one of the four blob writes, chosen by message id; any id other than 30, 31 or 32 goes
    // out as the conditional exchange, 34. The expiry is left at its default. The request only
    // views the strings, which live until send() returns.
    outcome put_blob(std::uint16_t id, const std::string& alias, const std::string& content,
                     const std::string& comparand = "") {
        client::blob_write_request w{alias_of(alias), as_bytes(content), as_bytes(comparand), {}};
        switch (id) {
            case 30:
                return send(client::build_blob_put_request(w), alias);
            case 31:
                return send(client::build_blob_update_request(w), alias);
            case 32:
                return send(client::build_blob_exchange_request(w), alias);
            default:
                return send(client::build_blob_exchange_if_request(w), alias);
        }
    }
    outcome get(const std::string& alias, std::uint8_t kind) {
        return send(client::build_get_request({alias_of(alias), 0, 0, kind}), alias);
    }

    std::unique_ptr<cluster> c;
};

const auto not_found = kernel::make_error(kernel::kernel_error::entry_not_found);
const auto exists = kernel::make_error(kernel::kernel_error::entry_already_exists);
const auto wrong_type = kernel::make_error(kernel::kernel_error::incompatible_type);

// Every byte is kept, so comparing with a literal such as "one" also shows that no trailing NUL
// came back.
std::string text(const bytes& b) {
    return {b.begin(), b.end()};
}

TEST_F(StandinEntryStore, BlobsArePutUpdatedExchangedAndReadBack) {
    // The rows run in order against one alias, and each relies on the content the previous row
    // left. For example, 34 with comparand "nope" finds "three", fails and changes nothing, so the
    // next row can match "three" and store "four".
    struct step {
        std::uint16_t id;
        const char* content;
        const char* comparand;
        boost::system::error_code error;
        std::int64_t value;
        const char* reply;   // content of the reply
        const char* stored;  // content held afterwards
    } steps[] = {
        {30, "one", "", {}, 0, "", "one"},
        {30, "again", "", exists, 0, "", "one"},
        {31, "two", "", {}, 0, "", "two"},         // replaced: not created
        {32, "three", "", {}, 0, "two", "three"},  // the old content comes back
        {34, "four", "nope", kernel::make_error(kernel::kernel_error::content_mismatch), 0, "three", "three"},
        {34, "four", "three", {}, 0, "three", "four"},
    };
    const std::string alias = "blob.a";
    for (const auto& s : steps) {
        const outcome o = put_blob(s.id, alias, s.content, s.comparand);
        EXPECT_EQ(o.error, s.error) << s.id << " " << s.content;
        EXPECT_EQ(o.value, s.value) << s.id;
        EXPECT_EQ(text(o.content), s.reply) << s.id;
        // Read back through a separate request, so a refused write is also shown to have left the
        // entry as it was.
        EXPECT_EQ(text(get(alias, 0).content), s.stored) << s.id;
    }
    // The alias is new, so the reply is 1; the same message on the existing entry above replied 0.
    EXPECT_EQ(put_blob(31, "blob.new", "x").value, 1);  // an update that creates
    EXPECT_EQ(put_blob(32, "blob.none", "x").error, not_found);
    EXPECT_EQ(get("blob.none", 0).error, not_found);
    // The alias still holds a blob here, so the failure is about the type and not about a missing
    // entry.
    EXPECT_EQ(get(alias, 1).error, wrong_type);
    // Only the owner holds the entry.
    for (std::size_t i = 0; i < c->size(); ++i)
        EXPECT_EQ(c->node(i).store().find(alias).has_value(), i == owner(alias)) << i;
    // Must stop the test when the entry is missing, since the next line dereferences it.
    ASSERT_TRUE(c->entry(alias));
    EXPECT_EQ(text(c->entry(alias)->content), "four");
    EXPECT_FALSE(c->entry("blob.none"));
}

TEST_F(StandinEntryStore, IntegersArePutUpdatedAddedAndReadAsTaggedValues) {
    const std::string alias = "int.a";
    auto integer = [&](std::uint16_t id, std::int64_t v) {
        client::integer_write_request w{alias_of(alias), v, {}};
        return send(id == 70   ? client::build_integer_put_request(w)
                    : id == 71 ? client::build_integer_update_request(w)
                               : client::build_integer_add_request(w),
                    alias);
    };
    // An add does not create the entry, so this has to come before the first put.
    EXPECT_EQ(integer(72, 1).error, not_found);
    EXPECT_FALSE(integer(70, 40).error);
    EXPECT_EQ(integer(70, 1).error, exists);
    // The refused put of 1 left 40 in place: 40 + 2 = 42, and then 42 - 50 = -8, which also covers
    // a negative addend and result.
    EXPECT_EQ(integer(72, 2).value, 42);
    EXPECT_EQ(integer(72, -50).value, -8);
    EXPECT_EQ(get(alias, 1).value, -8);
    // The reply of an update says whether it created the entry, not what it stored: 0 here, while
    // the read below gives 7.
    EXPECT_EQ(integer(71, 7).value, 0);
    EXPECT_EQ(get(alias, 1).value, 7);
    EXPECT_EQ(get(alias, 0).error, wrong_type);
    // Any type: a tag byte 1 and the little-endian value; a blob: tag 2, "present", the blob.
    using serialization::testing::hex;
    EXPECT_EQ(get(alias, 255).content, hex("01 07 00 00 00 00 00 00 00"));
    put_blob(30, "blob.b", "hi");
    EXPECT_EQ(get("blob.b", 255).content, hex("02 04 02 68 69"));
}

TEST_F(StandinEntryStore, RequestsReachingAnotherNodeAreRefused) {
    const std::string alias = "blob.x";
    // Always a different node as long as the cluster has more than one: with three nodes, owner 2
    // gives (2 + 1) % 3 = 0. The alias was never stored, so "wrong peer" rather than "not found"
    // shows that ownership is checked before the lookup.
    const std::size_t elsewhere = (owner(alias) + 1) % c->size();
    const outcome o = send(client::build_get_request({alias_of(alias), 0, 0, 0}), alias, 0, {}, elsewhere);
    EXPECT_EQ(o.error, chord::make_error(chord::chord_error::wrong_peer));
}

TEST_F(StandinEntryStore, MetadataRemovalTagsLinksAndAccessLists) {
    const std::string alias = "blob.m";
    put_blob(30, alias, "12345");
    const outcome meta = send(client::build_one_blob_request(2, 2, name_payload(alias)), alias);
    ASSERT_FALSE(meta.error);
    // blob name, size 5, flags 0, two zero descriptors in the uuid form (two varint64, 32 raw
    // bytes, a varint32), type 0 (blob), 0.
    const std::string zero_descriptor =
        "00 00 " + serialization::testing::to_hex(std::vector<std::uint8_t>(32, 0)) + " 00";
    EXPECT_EQ(serialization::testing::to_hex(meta.content),
              "06 62 6C 6F 62 2E 6D 05 00 " + zero_descriptor + " " + zero_descriptor + " 00 00");
    const outcome test = send(client::build_one_blob_request(2, 2, name_payload(alias)), alias, 0x04);
    EXPECT_FALSE(test.error);
    EXPECT_TRUE(test.content.empty());

    // The tag is an entry in its own right, placed by the hash of its own name, so its owner need
    // not be the node that holds the blob.
    const std::string tag = "red";
    const auto create_tag = [&] {
        return send(client::build_blob_and_byte_request(150, 1, name_payload(tag), 5), tag);
    };
    EXPECT_FALSE(create_tag().error);
    EXPECT_EQ(create_tag().error, exists);
    EXPECT_EQ(c->node(owner(tag)).store().find(tag)->type, entry_types::tag);
    // find() returns a copy, so the access list is set on that copy and written back with put();
    // editing the copy alone would not reach the store.
    stored_entry with_acl = *c->node(owner(tag)).store().find(tag);
    with_acl.acl = {{7, 3, 129}};
    c->node(owner(tag)).store().put(tag, with_acl);
    // One record: count 01, user 07, privileges 03, then 129 as a varint in two bytes. Its low
    // seven bits are 1, which with the continuation bit gives 81, and the remaining bit gives 01.
    EXPECT_EQ(serialization::testing::to_hex(
                  send(client::build_one_blob_request(17, 6, name_payload(tag)), tag).content),
              "01 07 03 81 01");

    const std::string link = "..tag.'red'.'blob.m'.tag";
    const auto create_link = [&] {
        return send(client::build_one_blob_request(91, 1, name_payload(link)), link);
    };
    EXPECT_FALSE(create_link().error);
    EXPECT_EQ(create_link().error, kernel::make_error(kernel::kernel_error::already_tagged));

    // The type sent must match the stored one. The mismatch tried first must leave the entry
    // alone, or the matching removal after it would not succeed.
    const auto remove = [&](std::uint8_t type) {
        return send(client::build_blob_and_byte_request(12, 1, name_payload(alias), type), alias);
    };
    EXPECT_EQ(remove(entry_types::integer).error, wrong_type);
    const outcome removed = remove(entry_types::blob);
    EXPECT_FALSE(removed.error);
    EXPECT_EQ(serialization::testing::to_hex(removed.content), "00");  // the removed entry's type
    EXPECT_EQ(remove(entry_types::blob).error, not_found);
    EXPECT_EQ(send(client::build_one_blob_request(2, 2, name_payload(alias)), alias).error, not_found);
}

TEST_F(StandinEntryStore, ListingsAndCountsCoverEachNodesOwnEntries) {
    const std::vector<std::string> names = {"fx.eur", "fx.usd", "fx.gbp", "eq.aapl", "eq.usd", "fx.jpy.old"};
    for (const auto& n : names) put_blob(30, n, "v");
    client::affix_listing by_prefix{as_bytes("fx."), 1, 0, 1000, false};
    client::affix_count_request count{as_bytes("fx."), 1, 1000, false, true};
    // Both affixes must match: "eq.usd" fails the prefix and "fx.eur" fails the suffix, which
    // leaves only "fx.usd".
    client::list_by_affixes_request both{as_bytes("fx."), as_bytes(".usd"), 3, 1000, true};
    client::list_by_type_request integers{entry_types::integer, 1000};
    std::vector<std::string> listed;
    std::vector<std::string> listed_both;
    std::int64_t counted = 0;
    // The names one node lists, each checked to be its own.
    auto list = [&](const client::built_payload& p, std::size_t i, std::vector<std::string>& into) {
        // The name "node" hashes to a single owner, yet every node has to answer; option 0x08 goes
        // with these requests, and `i` overrides the routing. ASSERT_ macros need a function
        // returning void, so names are collected through `into`, and a failure leaves only this
        // lambda.
        const outcome o = send(p, "node", 0x08, {}, i);  // listings are addressed to the node itself
        ASSERT_FALSE(o.error);
        serialization::input_stream in(o.content.data(), o.content.size());
        std::vector<client::alias_record> records;
        ASSERT_FALSE(client::read_alias_records(in, records));
        for (const auto& r : records) {
            const std::string name(r.bytes.begin(), r.bytes.end());
            // owner() adds the NUL itself, so the listed name has to come without one to hash to
            // the right node.
            EXPECT_EQ(owner(name), i) << name;
            EXPECT_EQ(r.kind, entry_types::blob);
            into.push_back(name);
        }
    };
    for (std::size_t i = 0; i < c->size(); ++i) {
        list(client::build_affix_listing_request(by_prefix), i, listed);
        list(client::build_list_by_affixes_request(both), i, listed_both);
        // No single node knows the total; the counts of all nodes are summed to reach the four
        // "fx." names.
        counted += send(client::build_affix_count_request(count), "node", 0x08, {}, i).value;
        const outcome none = send(client::build_list_by_type_request(integers), "node", 0x08, {}, i);
        EXPECT_EQ(none.content, serialization::testing::hex("00"));
    }
    // Which node holds which name depends on the hashes, so the joined order is not alphabetical
    // until sorted.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"fx.eur", "fx.gbp", "fx.jpy.old", "fx.usd"}));
    EXPECT_EQ(listed_both, (std::vector<std::string>{"fx.usd"}));
    EXPECT_EQ(counted, 4);
}

TEST_F(StandinEntryStore, TransactionStepsCommitOrReleaseTheChanges) {
    mvl::uuid tx;
    tx.first = 9;
    tx.counter = 1;
    const std::string kept = "tx.kept";
    const std::string dropped = "tx.dropped";
    // Written without a transaction, so "before" is the state a release has to bring back.
    put_blob(30, dropped, "before");
    // A named string because the write request only views its bytes; a temporary would be gone
    // before send() builds from it.
    const std::string during = "during";
    for (const auto& alias : {kept, dropped}) {
        client::blob_write_request w{alias_of(alias), as_bytes(during), {}, {}};
        ASSERT_FALSE(send(client::build_blob_update_request(w), alias, 0x20, tx).error);
    }
    const auto step = [&](const std::string& alias, std::uint8_t op) {
        return send(client::build_blob_and_byte_request(8, 5, name_payload(alias), op), alias, 0x20, tx);
    };
    EXPECT_FALSE(step(kept, 1).error);
    EXPECT_FALSE(step(kept, 2).error);
    EXPECT_FALSE(step(dropped, 3).error);
    EXPECT_EQ(text(get(kept, 0).content), "during");
    EXPECT_EQ(text(get(dropped, 0).content), "before");
    EXPECT_FALSE(step(dropped, 3).error);  // nothing left to undo
    EXPECT_EQ(text(get(dropped, 0).content), "before");
    // 9 is none of the known operations, so the step must be refused.
    EXPECT_TRUE(step(kept, 9).error.failed());
    // Steps are kept in order of arrival. Even if one node owns both aliases, the precommit of
    // `kept` was sent first and so is at the front.
    const auto steps = c->node(owner(kept)).store().transaction_steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().transaction, tx);
    EXPECT_EQ(steps.front().alias, kept);
    EXPECT_EQ(steps.front().operation, 1);

    // A release of an entry the transaction created removes it.
    const std::string created = "tx.created";
    const std::string fresh = "new";
    client::blob_write_request w{alias_of(created), as_bytes(fresh), {}, {}};
    ASSERT_FALSE(send(client::build_blob_put_request(w), created, 0x20, tx).error);
    // The state kept for this entry is "did not exist", so undoing the change means erasing it.
    // The uuid is the one used above: its earlier steps on other entries do not prevent a new
    // change.
    EXPECT_FALSE(step(created, 3).error);
    EXPECT_EQ(get(created, 0).error, not_found);
}

// A node that hears nothing more of a transaction releases it itself once its time-out passed,
// as a step 3 would; with no time-out it keeps it.
TEST_F(StandinEntryStore, ANodeReleasesATransactionItNoLongerHearsOfAfterItsTimeOut) {
    mvl::uuid tx;
    tx.first = 11;
    tx.counter = 2;
    const std::string changed = "tx.changed";
    const std::string created = "tx.made";
    put_blob(30, changed, "before");
    // The two aliases may fall on the same node or on different ones. Transactions are counted,
    // not changed entries, so each count below is 1 either way.
    node& n = c->node(owner(changed));
    node& m = c->node(owner(created));
    // Far longer than the test runs, so the uncommitted changes can be observed before anything is
    // released.
    for (node* held : {&n, &m}) held->set_transaction_timeout(600'000);
    const std::string during = "during";
    client::blob_write_request update{alias_of(changed), as_bytes(during), {}, {}};
    client::blob_write_request put{alias_of(created), as_bytes(during), {}, {}};
    ASSERT_FALSE(send(client::build_blob_update_request(update), changed, 0x20, tx).error);
    ASSERT_FALSE(send(client::build_blob_put_request(put), created, 0x20, tx).error);
    EXPECT_EQ(n.open_transactions(), 1u);
    EXPECT_EQ(m.open_transactions(), 1u);
    EXPECT_EQ(text(get(changed, 0).content), "during");

    // Shortened only after the changes were made, so the new value has to apply to transactions
    // that are already open.
    for (node* held : {&n, &m}) held->set_transaction_timeout(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(n.open_transactions(), 0u);
    EXPECT_EQ(m.open_transactions(), 0u);
    EXPECT_EQ(text(get(changed, 0).content), "before");
    EXPECT_EQ(get(created, 0).error, not_found);

    // Without a time-out the node waits for the client's step.
    for (node* held : {&n, &m}) held->set_transaction_timeout(0);
    // The same uuid opens a transaction again after its release. Only the owner of `changed`
    // receives a change this time, so only `n` is checked.
    ASSERT_FALSE(send(client::build_blob_update_request(update), changed, 0x20, tx).error);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(n.open_transactions(), 1u);
}

TEST_F(StandinEntryStore, MalformedFieldsFailTheRequestNotTheConnection) {
    // Handed to every carrier_request and declared ahead of the loop, so whatever it holds lives
    // through all the exchanges.
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> keep;
    // One connection serves all four requests: if a malformed one closed it, the next exchange
    // would fail.
    raw_client client(c->node(0).endpoint());
    // Each payload ends too early: an empty one, a blob that announces 5 bytes and brings 1, an
    // alias with no addend after it, and a lone 0xFF whose continuation bit promises another byte.
    // Only failure is checked, not which error it is.
    for (auto request :
         {carrier_request(1, {}, 0, keep), carrier_request(30, {0x05, 'a'}, 1, keep),
          carrier_request(72, {0x02, 'a', 0}, 2, keep), carrier_request(10, {0xFF}, 3, keep)}) {
        protocol::message reply;
        ASSERT_TRUE(client.exchange(request, reply));
        ASSERT_EQ(reply.index(), 10u);
        EXPECT_TRUE(std::get<chord::chord_carrier_reply>(reply).result.error.failed());
    }
}

}  // namespace
}  // namespace mvl::testing::entry_store_test
