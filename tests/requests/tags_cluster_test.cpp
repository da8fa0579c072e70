// Tag attachment, tag listings and the removal cascade against three stand-in nodes, each inside
// a transaction whose steps the nodes record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/api/timestamps.h"
#include "client/network/loopback_node_testing.h"
#include "client/requests/entry_removal.h"
#include "client/requests/entry_sets_update.h"
#include "client/requests/tag_attachment.h"
#include "client/requests/tagged_entries.h"
#include "client/requests/transaction_end.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_names.h"
#include "tests/requests/connected_cluster_testing.h"

namespace tags_cluster_test {

using mvl::api::entry_key;
using mvl::network::testing::log_capture;
namespace types = mvl::testing::entry_types;

// Gives the alias a link entry is stored under, built by the same name function the client library
// offers. The tag comes first and the entry second; swapping them names a different link, and a
// check that expects absence would then pass for the wrong reason.
std::string link(const std::string& tag, const std::string& entry) {
    return mvl::kernel::tag_entry_name(tag, entry).alias;
}

// Every transaction step any node received for the entry, in order.
std::vector<std::uint8_t> steps_of(mvl::testing::connected_cluster& c, const std::string& alias) {
    std::vector<std::uint8_t> out;
    // Reads the record of one node, the owner of the alias, so a step sent to another node would
    // not show up here. The record is not cleared between calls, so a second operation on the same
    // alias appends to the first one's steps.
    for (const auto& s : c.nodes->node(c.owner(alias)).store().transaction_steps())
        if (s.alias == alias) out.push_back(s.operation);
    return out;
}

// The transaction works on the cluster's handle, so each test declares the cluster first and the
// transaction is destroyed before it. The alias only supplies the id for the timestamp request; it
// need not name an existing entry, as the "absent" case at the end relies on.
std::unique_ptr<mvl::client::transaction> begin(mvl::testing::connected_cluster& c,
                                                const std::string& alias) {
    mvl::client::transaction_token token;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void. If the timestamp fails, the test is marked failed but still goes on with
    // whatever the token holds.
    EXPECT_EQ(mvl::client::acquire_timestamp(token, c.handle(), entry_key(alias).id, false, true),
              MVL_SUCCESS);
    return std::make_unique<mvl::client::transaction>(c.handle(), std::move(token));
}

TEST(TagAttachment, NewTagCommitsExistingTagIsToleratedSecondLinkIsRefused) {
    mvl::testing::connected_cluster c(3);
    c.seed_integer("e1", 1);
    c.seed_integer("e2", 2);
    ASSERT_EQ(mvl::client::attach_tag(c.handle(), entry_key("e1"), entry_key("red")), MVL_SUCCESS);
    // Must stay fatal: the next check dereferences the entry, which is not possible if the tag was
    // never created.
    ASSERT_TRUE(c.nodes->entry("red"));
    EXPECT_EQ(c.nodes->entry("red")->type, types::tag);
    ASSERT_TRUE(c.nodes->entry(link("red", "e1")));
    EXPECT_EQ(c.nodes->entry(link("red", "e1"))->type, types::tag_link);
    // Two entries were written: precommit, then commit, for each; the entry itself only read.
    EXPECT_EQ(steps_of(c, "red"), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(steps_of(c, link("red", "e1")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_TRUE(steps_of(c, "e1").empty());

    ASSERT_EQ(mvl::client::attach_tag(c.handle(), entry_key("e2"), entry_key("red")), MVL_SUCCESS);
    EXPECT_TRUE(c.nodes->entry(link("red", "e2")));
    // The tag's creation was sent again and refused as existing: sent, it takes part in the end
    // beside the link, so both see a precommit and a commit.
    EXPECT_EQ(steps_of(c, link("red", "e2")), (std::vector<std::uint8_t>{1, 2}));
    // The first 1, 2 pair is left from tagging e1 and the second comes from tagging e2, since the
    // record accumulates. The link to e2 is new and so shows just one pair.
    EXPECT_EQ(steps_of(c, "red"), (std::vector<std::uint8_t>{1, 2, 1, 2}));

    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("e1"), entry_key("red")), MVL_E_TAG_ALREADY_SET);
    // The refused second attachment must not take the first one's link down with it when it fails.
    EXPECT_TRUE(c.nodes->entry(link("red", "e1")));

    // Inside a statement's transaction an existing link is accepted.
    auto t = begin(c, "e1");
    // The list mixes a link that exists (red) with one that does not (blue), so success has to
    // mean that the existing link was passed over and the rest of the list was still handled.
    ASSERT_EQ(mvl::client::attach_tags_in_transaction(c.handle(), *t, entry_key("e1"),
                                                      {entry_key("red"), entry_key("blue")}),
              MVL_SUCCESS);
    ASSERT_EQ(mvl::client::end_transaction(*t, MVL_SUCCESS), MVL_SUCCESS);
    EXPECT_TRUE(c.nodes->entry(link("blue", "e1")));
    EXPECT_EQ(c.nodes->entry("blue")->type, types::tag);
}

TEST(TagAttachment, AMissingEntryOrAnUnusableNameChangesNothing) {
    mvl::testing::connected_cluster c(3);
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("ghost"), entry_key("green")),
              MVL_E_ALIAS_NOT_FOUND);
    EXPECT_FALSE(c.nodes->entry("green")) << "the tag made in the failed transaction was released";
    EXPECT_FALSE(c.nodes->entry(link("green", "ghost")));

    // Both entries exist, so the refusals below can only come from the names and not from a
    // missing entry.
    c.seed_integer("a'b", 1);
    c.seed_integer("plain", 1);
    // Counted after the "ghost" attempt and after the seeding, so the comparison at the end covers
    // only the four calls with unusable names.
    const std::size_t before = c.requests_in();
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("a'b"), entry_key("red")),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("plain"), entry_key("it's")),
              MVL_E_INVALID_ARGUMENT);
    // The length is passed explicitly, giving a two-byte name: the letter r and a control byte.
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("plain"), entry_key(std::string("r\x01", 2))),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("plain"), entry_key(std::string())),
              MVL_E_INVALID_ARGUMENT);
    // An unchanged count proves the names are refused by the client before anything is sent, which
    // is why nothing needs rolling back, unlike in the "ghost" case.
    EXPECT_EQ(c.requests_in(), before);
}

TEST(TagAttachment, TagListsAreMergedIntoTheEntryOrTheAttachmentFails) {
    mvl::testing::connected_cluster c(3);
    c.seed_integer("doc", 1);
    mvl::testing::stored_entry secret;
    secret.type = types::tag;
    secret.acl = {{7, 3, 0}};  // DENIED | SELECT
    c.seed("secret", secret);
    mvl::testing::stored_entry open;
    open.type = types::tag;
    open.acl = {{7, 6, 0}, {9, 2, 4}};  // SELECT | INSERT; another user
    c.seed("open", open);
    auto t = begin(c, "doc");
    // Both tags are already stored with their lists, so attaching them must use those lists
    // instead of starting from new, empty tags.
    ASSERT_EQ(mvl::client::attach_tags_in_transaction(c.handle(), *t, entry_key("doc"),
                                                      {entry_key("secret"), entry_key("open")}),
              MVL_SUCCESS);
    ASSERT_EQ(mvl::client::end_transaction(*t, MVL_SUCCESS), MVL_SUCCESS);
    auto acl = c.nodes->entry("doc")->acl;
    // The order of the merged records is not part of what is checked, so they are sorted by user
    // before being compared.
    std::sort(acl.begin(), acl.end(), [](const auto& a, const auto& b) { return a.user < b.user; });
    // User 7 has flags 3 from one tag and 6 from the other. Bit 1 is the denial, and it wins: the
    // result is 1 alone, with neither the select nor the insert right kept. User 9 appears in one
    // list only and is carried over unchanged.
    EXPECT_EQ(acl, (std::vector<mvl::testing::acl_record>{{7, 1, 0}, {9, 2, 4}}));

    // A list that cannot be read fails the attachment, which is rolled back.
    c.seed_integer("memo", 1);
    c.seed("strict", secret);
    // Replaces the handler only on the node that owns "strict"; the other nodes keep answering
    // normally, so the failure comes from this one reply.
    c.nodes->node(c.owner("strict")).handlers().set(17, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = {3, 7, 1, 0};  // three records announced, one there
        return a;
    });
    // Has to exist before the call, as the message it looks for is logged during the attachment.
    log_capture logs;
    EXPECT_EQ(mvl::client::attach_tag(c.handle(), entry_key("memo"), entry_key("strict")),
              MVL_E_INVALID_REPLY);
    EXPECT_TRUE(logs.contains("could not deserialize entry: "));
    EXPECT_FALSE(c.nodes->entry(link("strict", "memo"))) << "the link was released";
    // The one complete record in the broken reply must not reach the entry: a list is taken whole
    // or not at all.
    EXPECT_TRUE(c.nodes->entry("memo")->acl.empty());
}

TEST(TagAttachment, RecordSetUpdateTakesNoContentBack) {
    mvl::testing::connected_cluster c(3);
    c.seed_integer("doc", 1);
    mvl::auth::acl collected;
    collected.emplace(4, mvl::auth::acl_entry{2, 0});
    ASSERT_EQ(mvl::client::entry_sets_update(c.handle(), entry_key("doc"), collected, {}), MVL_SUCCESS);
    // The map key 4 becomes the user of the stored record and the pair 2, 0 follows it.
    EXPECT_EQ(c.nodes->entry("doc")->acl, (std::vector<mvl::testing::acl_record>{{4, 2, 0}}));
    EXPECT_EQ(mvl::client::entry_sets_update(c.handle(), entry_key("none"), collected, {}),
              MVL_E_ALIAS_NOT_FOUND);
    // From here on the owner of "doc" answers the update with a single byte. An update expects an
    // empty reply, so even one byte makes the call fail.
    c.nodes->node(c.owner("doc")).handlers().set(101, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = {0};
        return a;
    });
    EXPECT_EQ(mvl::client::entry_sets_update(c.handle(), entry_key("doc"), collected, {}),
              MVL_E_INVALID_REPLY);
}

TEST(TagLinks, TheEntriesOfATag) {
    mvl::testing::connected_cluster c(3);
    c.seed_typed("red", types::tag);
    c.seed_typed(link("red", "b"), types::tag_link);
    // Seeded after "b" although "a" is expected first, so the listing cannot simply follow the
    // order of creation.
    c.seed_typed(link("red", "a"), types::tag_link);
    c.seed_typed(link("blue", "a"), types::tag_link);
    // Starts like a link of "red" but its last part is not quoted, so it matches the tag and then
    // fails to parse. Such an entry is logged and left out, and the listing still succeeds.
    c.seed_typed("..tag.'red'.broken", types::tag_link);
    c.seed_integer("plain", 1);
    log_capture logs;
    auto t = begin(c, "red");
    std::vector<std::string> out;
    ASSERT_EQ(mvl::client::list_tagged_entries(c.handle(), *t, entry_key("red"), out), MVL_SUCCESS);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(logs.contains("*** cannot parse tag link ..tag.'red'.broken"));

    // Filled beforehand to show that the output is neither cleared nor extended, both when the tag
    // does not exist, which counts as success, and when the call fails.
    std::vector<std::string> untouched = {"kept"};
    EXPECT_EQ(mvl::client::list_tagged_entries(c.handle(), *t, entry_key("nope"), untouched), MVL_SUCCESS);
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
    EXPECT_EQ(mvl::client::list_tagged_entries(c.handle(), *t, entry_key("plain"), untouched),
              MVL_E_INCOMPATIBLE_TYPE);
    EXPECT_EQ(mvl::client::list_tagged_entries(c.handle(), *t, entry_key("it's"), untouched),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
}

TEST(RemovalCascade, DropTableTakesOnlyItsOwnBucketsAndLinks) {
    mvl::testing::connected_cluster c(3);
    c.seed_typed("t", types::table);
    // The name is chosen to collide: it begins with "t.bkt", as the bucket names of "t" do after
    // their common start. A removal matching too short a prefix would take this table's buckets
    // too.
    c.seed_typed("t.bkt2", types::table);
    std::vector<std::string> own, other;
    for (int b = 0; b < 6; ++b) {
        own.push_back(mvl::kernel::bucket_entry_name("t", b * 1000).alias);
        other.push_back(mvl::kernel::bucket_entry_name("t.bkt2", b * 1000).alias);
        c.seed_blob(own.back(), "rows");
        c.seed_blob(other.back(), "rows");
    }
    c.seed_typed("red", types::tag);
    c.seed_typed(link("red", "t"), types::tag_link);
    c.seed_typed(link("red", "t.bkt2"), types::tag_link);

    auto t = begin(c, "t");
    ASSERT_EQ(mvl::client::remove_table_entry(c.handle(), *t, entry_key("t"), 18), MVL_SUCCESS);
    // With buckets to remove, the call ends the transaction itself, so the test does not call
    // end_transaction. A table without buckets behaves differently, as the next test shows.
    EXPECT_EQ(t->state(), mvl::client::transaction_state::committed);
    EXPECT_FALSE(c.nodes->entry("t"));
    EXPECT_FALSE(c.nodes->entry(link("red", "t")));
    for (const auto& b : own) EXPECT_FALSE(c.nodes->entry(b)) << b;
    EXPECT_TRUE(c.nodes->entry("t.bkt2"));
    EXPECT_TRUE(c.nodes->entry(link("red", "t.bkt2")));
    for (const auto& b : other) EXPECT_TRUE(c.nodes->entry(b)) << b;
    // Only the link goes with the table; the tag stays, as other entries may still carry it.
    EXPECT_TRUE(c.nodes->entry("red"));
    // The closing dot is what separates the two tables: the text after "..ts.t" is ".bkt." for one
    // and ".bkt2" for the other.
    EXPECT_EQ(mvl::client::table_bucket_prefix("t"), "..ts.t.bkt.");
}

TEST(RemovalCascade, TablesWithoutBucketsAndOtherTypes) {
    mvl::testing::connected_cluster c(3);
    c.seed_typed("empty", types::table);
    auto t = begin(c, "empty");
    EXPECT_EQ(mvl::client::remove_table_entry(c.handle(), *t, entry_key("empty"), 18), MVL_SUCCESS);
    // No buckets were found, so the transaction is still open and the removal takes effect through
    // the caller's end_transaction.
    EXPECT_EQ(t->state(), mvl::client::transaction_state::open) << "left to the caller";
    EXPECT_EQ(mvl::client::end_transaction(*t, MVL_SUCCESS), MVL_SUCCESS);
    EXPECT_FALSE(c.nodes->entry("empty"));

    c.seed_typed("tagged", types::tag);
    c.seed_typed(link("tagged", "x"), types::tag_link);
    c.seed_typed(link("tagged", "y"), types::tag_link);
    c.seed_typed(link("other", "x"), types::tag_link);
    auto t2 = begin(c, "tagged");
    EXPECT_EQ(mvl::client::remove_entry_in_transaction(c.handle(), *t2, entry_key("tagged"), 255),
              MVL_SUCCESS);
    // The test never ends t2, so the links have to be gone by the time the removal returns.
    EXPECT_FALSE(c.nodes->entry(link("tagged", "x")));
    EXPECT_FALSE(c.nodes->entry(link("tagged", "y")));
    EXPECT_TRUE(c.nodes->entry(link("other", "x")));

    // A name no link can be made of has no links to list: every other entry's links stay.
    c.seed_blob("a'b", "x");
    auto quoted = begin(c, "a'b");
    EXPECT_EQ(mvl::client::remove_entry_in_transaction(c.handle(), *quoted, entry_key("a'b"), 255),
              MVL_SUCCESS);
    EXPECT_EQ(mvl::client::end_transaction(*quoted, MVL_SUCCESS), MVL_SUCCESS);
    EXPECT_FALSE(c.nodes->entry("a'b"));
    EXPECT_TRUE(c.nodes->entry(link("other", "x")));

    // The two types below are refused with different codes, 2 as not implemented and 40 as an
    // internal error, so a caller can tell them apart.
    c.seed_typed("set", 2);
    auto t3 = begin(c, "set");
    EXPECT_EQ(mvl::client::remove_entry_in_transaction(c.handle(), *t3, entry_key("set"), 255),
              MVL_E_NOT_IMPLEMENTED);
    c.seed_typed("odd", 40);
    auto t4 = begin(c, "odd");
    EXPECT_EQ(mvl::client::remove_entry_in_transaction(c.handle(), *t4, entry_key("odd"), 255),
              MVL_E_INTERNAL_LOCAL);
    // Removing a missing table is an error, whereas listing a missing tag succeeds with nothing
    // added.
    auto t5 = begin(c, "absent");
    EXPECT_EQ(mvl::client::remove_table_entry(c.handle(), *t5, entry_key("absent"), 18),
              MVL_E_ALIAS_NOT_FOUND);
}

}  // namespace tags_cluster_test
