/*
 * Checks the removal batch builder and the conversion of listed names without sending anything.
 * The builder fills a request_state made from a default token, and the tests read its names and
 * carrier requests back.
 */
#include "client/requests/entry_removal.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/errors/layer_categories.h"

namespace {

using mvl::api::entry_key;

std::vector<std::uint8_t> payload_of(const mvl::chord::chord_carrier_request& r) {
    return {r.payload.begin(), r.payload.end()};
}

// The identity is given a nonzero part so that a request left with a default one would not compare
// equal.
TEST(RemovalBatch, RequestsCarryTheNameTheTypeAndConsecutiveClientIds) {
    mvl::client::request_state state(mvl::client::transaction_token{}, {});
    mvl::uuid uuid;
    uuid.first = 5;
    const std::vector<std::string> names = {"t", "", "b"};
    ASSERT_FALSE(
        mvl::client::build_removal_batch(state, uuid, 18, names.size(), [&](std::size_t i, entry_key& key) {
            key = entry_key(names[i]);
            return true;
        }));
    ASSERT_EQ(state.carrier_requests.size(), 3u);
    // 0x02 is the length of "t" with its NUL, 0x74 the letter, and 0x12 the type 18 passed in.
    EXPECT_EQ(payload_of(state.carrier_requests[0]),
              (std::vector<std::uint8_t>{0x0C, 0x00, 0x00, 0x02, 0x74, 0x00, 0x12}));
    // The empty name goes out with length 0 and no NUL, so the type follows the length directly.
    EXPECT_EQ(payload_of(state.carrier_requests[1]),
              (std::vector<std::uint8_t>{0x0C, 0x00, 0x00, 0x00, 0x12}));
    for (std::uint64_t i = 0; i < 3; ++i) {
        const auto& r = state.carrier_requests[i];
        EXPECT_EQ(r.client_id, i);
        EXPECT_EQ(r.options, 0x20);
        EXPECT_EQ(r.flag, 1);
        EXPECT_EQ(r.payload_kind, 1u);
        EXPECT_EQ(r.uuid, uuid);
        EXPECT_EQ(r.id, entry_key(names[i]).id);
        EXPECT_EQ(state.request_names[i], names[i]);
    }
}

// The converter fills the key even for item 1, then returns false: a key that was set but refused
// must add neither a name nor a request, and item 2 is not tried.
TEST(RemovalBatch, StopsAtTheFirstItemThatCannotBeConverted) {
    mvl::client::request_state state(mvl::client::transaction_token{}, {});
    const auto ec = mvl::client::build_removal_batch(state, {}, 7, 3, [](std::size_t i, entry_key& key) {
        key = entry_key(std::string("n").append(std::to_string(i)));
        return i != 1;
    });
    EXPECT_TRUE(ec.failed());
    EXPECT_EQ(state.request_names, std::vector<std::string>{"n0"});
    EXPECT_EQ(state.carrier_requests.size(), 1u);
}

TEST(RemovalBatch, ListedNamesLoseATrailingNul) {
    mvl::client::alias_record with_nul;
    // The literal holds three bytes, 'a', 'b' and its NUL, so a count of 3 includes the terminator
    // and 2 below leaves it out.
    with_nul.bytes.assign(reinterpret_cast<const std::uint8_t*>("ab"), 3);
    EXPECT_EQ(mvl::client::entry_key_from_listed_name(with_nul), entry_key("ab"));
    mvl::client::alias_record plain;
    plain.bytes.assign(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    EXPECT_EQ(mvl::client::entry_key_from_listed_name(plain), entry_key("ab"));
    // A record without bytes must not have its last byte read.
    EXPECT_EQ(mvl::client::entry_key_from_listed_name(mvl::client::alias_record{}), entry_key(std::string()));
}

}  // namespace
