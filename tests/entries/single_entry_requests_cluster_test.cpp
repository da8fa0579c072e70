// Blob, integer and privilege requests against stand-in nodes: what is sent, what comes back.
#include <gtest/gtest.h>

#include <random>

#include "client/requests/single_entry_requests.h"
#include "client/requests/tag_attachment.h"
#include "client/wire/packed_content.h"
#include "tests/entries/entry_ring_testing.h"

namespace single_entry_requests_cluster_test {

using namespace mvl;
using mvl::entries::testing::entry_ring;

// The seed is a constant, so the same n gives the same bytes on each call and a failing run can be
// repeated. Each byte is the low eight bits of one draw.
std::vector<std::uint8_t> random_bytes(std::size_t n) {
    std::mt19937 gen(7);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(gen());
    return out;
}

// Each case is written with blob_update, inspected in the node's own store, then read with
// blob_get. Packing must therefore show in the stored bytes and be invisible to the reader.
TEST(BlobRequests, RoundTripWithAndWithoutCompression) {
    entry_ring r(3);
    // The cases pin when content is packed: 63 equal bytes stay raw although compression is 1, as
    // do 64 random bytes, while 4096 equal bytes are packed with compression 1 and kept raw with
    // 0.
    const struct {
        const char* alias;
        std::vector<std::uint8_t> content;
        int compression;
        bool stored_packed;
    } cases[] = {
        {"b.63", std::vector<std::uint8_t>(63, 'a'), 1, false},
        {"b.64.random", random_bytes(64), 1, false},
        {"b.repetitive", std::vector<std::uint8_t>(4096, 'q'), 1, true},
        {"b.repetitive.raw", std::vector<std::uint8_t>(4096, 'q'), 0, false},
        {"b.empty", {}, 1, false},
    };
    for (const auto& c : cases) {
        const api::entry_key key(c.alias);
        // MVL_CREATED is expected because no alias repeats within this ring; the later checks need
        // the entry, hence the assertion that ends the test.
        ASSERT_EQ(client::blob_update(r.h(), key, c.content, {}, c.compression), MVL_CREATED) << c.alias;
        const auto stored = r.cluster->entry(c.alias);
        ASSERT_TRUE(stored) << c.alias;
        EXPECT_EQ(client::packed_content::begins_with_magic(stored->content), c.stored_packed) << c.alias;
        if (c.stored_packed) {
            EXPECT_LT(stored->content.size(), c.content.size()) << c.alias;
        } else {
            EXPECT_EQ(stored->content, c.content) << c.alias;
        }
        // The two leftover bytes show that a successful read replaces the output: for b.empty the
        // vector must go from {1, 2} to no bytes at all.
        std::vector<std::uint8_t> back{1, 2};
        ASSERT_EQ(client::blob_get(r.h(), key, back), MVL_SUCCESS) << c.alias;
        EXPECT_EQ(back, c.content) << c.alias;
    }
    // An update of an existing entry is no creation.
    EXPECT_EQ(client::blob_update(r.h(), api::entry_key("b.63"), random_bytes(5), {}, 0), MVL_SUCCESS);
}

// The bytes go straight into the node's store, since blob_update is not what is tested here. The
// read must hand them back unchanged instead of failing or returning something unpacked.
TEST(BlobRequests, StoredBytesThatOnlyLookPackedComeBackAsStored) {
    entry_ring r(1);
    const std::vector<std::uint8_t> look_alike = {0x42, 0x42, 0x10, 0x00, 0x00, 0x00, 0xFF, 0x00};
    mvl::testing::stored_entry e;
    e.content = look_alike;
    r.cluster->node(0).store().put("b.fake", e);
    std::vector<std::uint8_t> back;
    ASSERT_EQ(client::blob_get(r.h(), api::entry_key("b.fake"), back), MVL_SUCCESS);
    EXPECT_EQ(back, look_alike);

    // On a missing alias the output keeps what the caller had in it, unlike a successful read,
    // which overwrites it.
    std::vector<std::uint8_t> nothing{9};
    EXPECT_EQ(client::blob_get(r.h(), api::entry_key("b.none"), nothing), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(nothing, std::vector<std::uint8_t>{9});
}

TEST(IntegerRequests, AddPutAndGet) {
    entry_ring r(3);
    const api::entry_key key("i.n");
    // Adding does not create a missing entry, so the put that follows still finds the alias free.
    EXPECT_EQ(client::integer_add(r.h(), key, 1, nullptr), MVL_E_ALIAS_NOT_FOUND);
    ASSERT_EQ(client::integer_put(r.h(), key, 40, {}), MVL_SUCCESS);
    // The refused put must leave 40 in place; the next addition proves it, as 40 + 2 gives 42
    // where a stored 41 would give 43.
    EXPECT_EQ(client::integer_put(r.h(), key, 41, {}), MVL_E_ALIAS_ALREADY_EXISTS);
    std::int64_t after = 0;
    ASSERT_EQ(client::integer_add(r.h(), key, 2, &after), MVL_SUCCESS);
    EXPECT_EQ(after, 42);
    // A null out pointer is allowed, so the result is read back separately: 42 - 50 = -8, which
    // also covers a negative operand and a negative value.
    ASSERT_EQ(client::integer_add(r.h(), key, -50, nullptr), MVL_SUCCESS);
    std::int64_t value = 0;
    ASSERT_EQ(client::integer_get(r.h(), key, value), MVL_SUCCESS);
    EXPECT_EQ(value, -8);
    // Reading with the wrong type is refused rather than returning the integer's raw bytes.
    std::vector<std::uint8_t> as_blob;
    EXPECT_EQ(client::blob_get(r.h(), key, as_blob), MVL_E_INCOMPATIBLE_TYPE);
}

TEST(IntegerRequests, AdditionWithoutOutValueRefusesAReplyPayload) {
    entry_ring r(1);
    const api::entry_key key("i.p");
    ASSERT_EQ(client::integer_put(r.h(), key, 1, {}), MVL_SUCCESS);
    // The handler gives every addition on this node the same answer, a value of 2 with one payload
    // byte, so the two calls below differ only in their out pointer.
    r.cluster->node(0).handlers().set(72, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.value = 2;
        a.content = {1};
        return a;
    });
    // A caller that wants no value expects no payload, and an unexpected one makes the reply
    // invalid. With an out pointer the same answer is accepted.
    EXPECT_EQ(client::integer_add(r.h(), key, 1, nullptr), MVL_E_INVALID_REPLY);
    std::int64_t after = 0;
    EXPECT_EQ(client::integer_add(r.h(), key, 1, &after), MVL_SUCCESS);
    EXPECT_EQ(after, 2);
}

TEST(PrivilegeRequests, GrantRevokeListAndMissingEntries) {
    entry_ring r(3);
    const api::entry_key key("p.entry");
    ASSERT_EQ(client::integer_put(r.h(), key, 1, {}), MVL_SUCCESS);
    client::privilege_outcome outcome;
    // The last two arguments are the bits to remove and then the bits to add. Adding 0b1110 to
    // nothing gives 0b1110, and removing 0b0010 from that leaves 0b1100.
    ASSERT_EQ(client::set_entry_privileges(r.h(), key, outcome, "ann", 0, 0, 0b1110), MVL_SUCCESS);
    EXPECT_EQ(outcome.entry_type, mvl::testing::entry_types::integer);
    EXPECT_EQ(outcome.value, 0b1110u);
    ASSERT_EQ(client::set_entry_privileges(r.h(), key, outcome, "ann", 0, 0b0010, 0), MVL_SUCCESS);
    EXPECT_EQ(outcome.value, 0b1100u);
    // The owner's table is read directly, so the outcome returned to the caller is compared with
    // what the node really holds.
    EXPECT_EQ(r.owner(key).tables().privileges("p.entry", "ann"), 0b1100u);

    auth::acl records;
    ASSERT_EQ(client::get_entry_privileges(r.h(), key, records), MVL_SUCCESS);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second.privileges, 0b1100u);

    // Starting from a filled list shows that the call empties it. Listing a missing entry succeeds
    // with no records, whereas setting privileges on one reports the missing alias.
    auth::acl filled = records;
    EXPECT_EQ(client::get_entry_privileges(r.h(), api::entry_key("p.none"), filled), MVL_SUCCESS);
    EXPECT_TRUE(filled.empty());
    EXPECT_EQ(client::set_entry_privileges(r.h(), api::entry_key("p.none"), outcome, "ann", 0, 0, 1),
              MVL_E_ALIAS_NOT_FOUND);
}

TEST(PrivilegeRequests, TaggedEntriesOneRequestEachStoppingAtTheFirstFailure) {
    entry_ring r(3);
    for (const char* alias : {"t.a", "t.b"})
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(alias), 0, {}), MVL_SUCCESS);
    const std::vector<std::string> tagged = {"t.a", "t.b"};
    // Here the bits to add come before the bits to remove, the reverse of set_entry_privileges.
    // Swapping them would compile and turn a grant into a revocation.
    ASSERT_EQ(client::set_tagged_privileges(r.h(), tagged, "bob", 4, 0), MVL_SUCCESS);
    for (const auto& alias : tagged)
        EXPECT_EQ(r.owner(api::entry_key(alias)).tables().privileges(alias, "bob"), 4u) << alias;
    EXPECT_EQ(r.received(100), 2u);

    const std::vector<std::string> broken = {"t.a", "t.missing", "t.b"};
    // Removing bit 4 succeeds for t.a, then t.missing fails and t.b is not asked. The change to
    // t.a is not rolled back, so a failed call can leave the list half done.
    EXPECT_EQ(client::set_tagged_privileges(r.h(), broken, "bob", 0, 4), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(r.owner(api::entry_key("t.a")).tables().privileges("t.a", "bob"), 0u);
    EXPECT_EQ(r.owner(api::entry_key("t.b")).tables().privileges("t.b", "bob"), 4u);

    EXPECT_EQ(client::set_tagged_privileges(r.h(), std::span<const std::string>(), "bob", 1, 0), MVL_SUCCESS);
    // The count runs over the ring's whole life: two requests from the first call, then t.a and
    // t.missing from the second. The empty list adds none.
    EXPECT_EQ(r.received(100), 4u);
}

TEST(PrivilegeRequests, TagsListTheirEntriesFirst) {
    entry_ring r(3);
    const api::entry_key tag("colour");
    for (const char* alias : {"g.one", "g.two"}) {
        ASSERT_EQ(client::integer_put(r.h(), api::entry_key(alias), 0, {}), MVL_SUCCESS);
        ASSERT_EQ(client::attach_tag(r.h(), api::entry_key(alias), tag), MVL_SUCCESS);
    }
    // This overload takes the tag itself, looks up the entries attached to it and then changes
    // each of them.
    ASSERT_EQ(client::set_tagged_privileges(r.h(), tag, "cy", 8, 0), MVL_SUCCESS);
    for (const char* alias : {"g.one", "g.two"})
        EXPECT_EQ(r.owner(api::entry_key(alias)).tables().privileges(alias, "cy"), 8u) << alias;

    // An unknown tag counts as a tag without entries and succeeds, but an existing entry of
    // another type is an error.
    EXPECT_EQ(client::set_tagged_privileges(r.h(), api::entry_key("no.such.tag"), "cy", 8, 0), MVL_SUCCESS);
    EXPECT_EQ(client::set_tagged_privileges(r.h(), api::entry_key("g.one"), "cy", 8, 0),
              MVL_E_INCOMPATIBLE_TYPE);
    // Only g.one and g.two were sent a privilege change; the two later calls ended before sending
    // one.
    EXPECT_EQ(r.received(100), 2u);
}

}  // namespace single_entry_requests_cluster_test
