// The handle's lifecycle and option entry points, without a cluster.
#include <gtest/gtest.h>

#include <cstring>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_connect.h"
#include "client/api/handle_testing.h"
#include "runtime/network/ipv4_affinity.h"

namespace {

using mvl::api::handle;

using opened = mvl::api::testing::opened_handle;

// Besides the defaults, checks that two handles open at once have different exchange keys, and
// what mvl_open and mvl_close do with bad arguments.
TEST(HandleLifecycle, OpenGivesTheDefaultsAndCloseEndsTheHandle) {
    opened o;
    ASSERT_NE(o.h, nullptr);
    handle& h = o.object();
    EXPECT_EQ(h.replication_factor(), 1u);
    EXPECT_EQ(h.cluster_buffer_size(), 0u);
    EXPECT_FALSE(h.profiling());
    EXPECT_EQ(h.retry_budget_ms(), 360000u);
    EXPECT_EQ(h.reconnection_budget_ms(), 0u);
    EXPECT_EQ(h.timeout_ms(), 300000u);
    EXPECT_TRUE(h.broker().started());
    EXPECT_TRUE(h.security().exchange_keys.public_key.present);

    mvl_handle_t other = nullptr;
    ASSERT_EQ(mvl_open(&other, MVL_P_TCP), MVL_SUCCESS);
    EXPECT_NE(handle::from_c(other)->security().exchange_keys.public_key.key,
              h.security().exchange_keys.public_key.key);
    EXPECT_EQ(mvl_close(other), MVL_SUCCESS);

    EXPECT_EQ(mvl_close(nullptr), MVL_E_INVALID_HANDLE);
    // Non-null on purpose, as a mere marker: mvl_open clears the output before it looks at the
    // protocol, so even a refused call must leave null here.
    mvl_handle_t refused = reinterpret_cast<mvl_handle_t>(&o);
    EXPECT_EQ(mvl_open(&refused, static_cast<mvl_protocol_t>(1)), MVL_E_REMOTE_PROTOCOL_MISMATCH);
    EXPECT_EQ(refused, nullptr);
    // With no output to write and no handle to record on, the returned status is all the caller
    // gets.
    EXPECT_EQ(mvl_open(nullptr, MVL_P_TCP), MVL_E_INVALID_ARGUMENT);
}

// The handle is built in a local buffer and destroyed by hand, so its bytes can still be read
// after the destructor; after a delete that memory would be gone.
TEST(HandleLifecycle, DestroyedHandleCarriesTheDeadMagic) {
    alignas(handle) unsigned char storage[sizeof(handle)];
    auto* h = new (storage) handle();
    EXPECT_TRUE(mvl::api::is_valid_handle(h));
    h->~handle();
    std::uint32_t word = 0;
    std::memcpy(&word, storage, sizeof word);
    EXPECT_EQ(word, mvl::api::dead_handle_magic);
    EXPECT_FALSE(mvl::api::is_valid_handle(storage));
}

TEST(HandleOptions, TimeoutIsWholeSecondsOfAtLeastOne) {
    opened o;
    // Each pair is the value passed and the value both pools must then hold. The last one, 60000,
    // is also what the refusals below must leave in place.
    const std::pair<int, std::uint64_t> accepted[] = {
        {1000, 1000}, {1999, 1000}, {2500, 2000}, {60000, 60000}};
    for (const auto& [ms, stored] : accepted) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(mvl_option_set_timeout(o.h, ms), MVL_SUCCESS);
        EXPECT_EQ(o.object().broker().sync_pool().timeout_ms(), stored);
        EXPECT_EQ(o.object().broker().async_pool().timeout_ms(), stored);
    }
    // 999 is the largest refused value, one below the limit.
    for (const int ms : {999, 0, -5}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(mvl_option_set_timeout(o.h, ms), MVL_E_INVALID_ARGUMENT);
        EXPECT_EQ(o.object().timeout_ms(), 60000u);
    }
    // The option changes the time-out in use, not the default, which stays at its opening value.
    EXPECT_EQ(o.object().default_timeout_ms(), 300000u);
    EXPECT_EQ(mvl_option_set_timeout(nullptr, 5000), MVL_E_INVALID_HANDLE);
}

TEST(HandleOptions, EncryptionModes) {
    opened o;
    auto& pools = o.object().broker();
    // The first value past the two known modes; it is refused before either pool is written.
    EXPECT_EQ(mvl_option_set_encryption(o.h, static_cast<mvl_encryption_t>(2)), MVL_E_INVALID_ARGUMENT);
    EXPECT_FALSE(pools.sync_pool().encrypt());
    // The result depends on the processor running the test, so both outcomes are accepted, each
    // with its own state of the pools.
    const mvl_error_t on = mvl_option_set_encryption(o.h, MVL_CRYPT_AES_GCM_256);
    if (on == MVL_SUCCESS) {
        EXPECT_TRUE(pools.sync_pool().encrypt());
        EXPECT_TRUE(pools.async_pool().encrypt());
    } else {
        // A processor without AES-GCM: the refusal changes neither pool.
        EXPECT_FALSE(pools.sync_pool().encrypt());
        EXPECT_FALSE(pools.async_pool().encrypt());
    }
    // Has to succeed on any processor, since the AES-GCM check applies only to turning encryption
    // on.
    EXPECT_EQ(mvl_option_set_encryption(o.h, MVL_CRYPT_NONE), MVL_SUCCESS);
    EXPECT_FALSE(pools.sync_pool().encrypt());
    EXPECT_FALSE(pools.async_pool().encrypt());
}

TEST(HandleOptions, SecuritySettersCheckTheirArgumentsFirst) {
    opened o;
    // The empty and the null key are refused by the entry point itself; only the third text
    // reaches the decoder. All three give the same status.
    EXPECT_EQ(mvl_option_set_cluster_public_key(o.h, ""), MVL_E_INVALID_CRYPTO_KEY);
    EXPECT_EQ(mvl_option_set_cluster_public_key(o.h, nullptr), MVL_E_INVALID_CRYPTO_KEY);
    EXPECT_EQ(mvl_option_set_cluster_public_key(o.h, "Pnot base64"), MVL_E_INVALID_CRYPTO_KEY);
    EXPECT_TRUE(o.object().cluster_public_key().empty());
    // Both arguments are bad, and the status is the name's: the name is checked before the key.
    EXPECT_EQ(mvl_option_set_user_credentials(o.h, nullptr, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(mvl_option_set_user_credentials(o.h, "dana", ""), MVL_E_INVALID_CRYPTO_KEY);
    // One byte over the limit of 120. The length is checked before the key text is decoded, so the
    // status speaks of the name.
    EXPECT_EQ(mvl_option_set_user_credentials(o.h, std::string(121, 'u').c_str(), "Sx"),
              MVL_E_ALIAS_TOO_LONG);
    EXPECT_TRUE(o.object().security().user_name.empty());

    // The null check throws before anything is parsed or connected, so no cluster is needed. The
    // message shows the call name put before the exception's text.
    EXPECT_EQ(mvl_connect(o.h, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(o.object().last_message(), "at mvl_connect: Got NULL uri");
}

TEST(HandleRandom, PauseAndReplicaDrawsStayInTheirRanges) {
    handle h;
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t pause = h.draw_pause_ms();
        ASSERT_GE(pause, 50u);
        ASSERT_LE(pause, 250u);
        const std::uint32_t r = h.draw_replica(3);
        // Fatal rather than EXPECT, because r indexes the three counters on the next line.
        ASSERT_LT(r, 3u);
        ++seen[r];
    }
    // 3000 even draws give about 1000 for each replica, with a standard deviation near 26. A count
    // of 800 is over seven deviations below, so a fair draw practically never fails here.
    for (const int count : seen) EXPECT_GT(count, 800);
    // The two calls may run in either order; only that their results differ matters.
    EXPECT_NE(h.take_shuffle_state(), h.take_shuffle_state());
}

TEST(ReplicaWeights, CloserAddressesWeighMore) {
    const auto address = [](const char* text) { return boost::asio::ip::make_address(text); };
    const mvl::network::ipv4_affinity closeness(address("10.0.0.5"));
    EXPECT_EQ(closeness.score(address("10.0.0.7")), 64);
    EXPECT_EQ(closeness.score(address("10.1.0.9")), 8);
    EXPECT_EQ(closeness.score(address("10.0.0.5")), 625);

    std::vector<mvl::api::weighted_node> members(3);
    // The first id byte tells the members apart as 1, 2 and 3. It indexes picks below, which
    // therefore has four slots and leaves slot 0 unused.
    for (std::size_t i = 0; i < members.size(); ++i) members[i].node.id[0] = static_cast<std::uint8_t>(i + 1);
    members[0].weight = 64;
    members[1].weight = 8;
    members[2].weight = 0;
    // Every ticket in [0, 72): the first 64 land on the first member, the next 8 on the second,
    // none on the member of weight 0.
    std::vector<int> picks(4, 0);
    // The edge lies between tickets 63 and 64. For 63 the running sum 64 is greater, so the first
    // member is taken; for 64 it is not, and the second member brings the sum to 72.
    for (std::uint32_t ticket = 0; ticket < 72; ++ticket)
        ++picks[mvl::api::weighted_pick(members, [&](std::uint32_t bound) {
                    EXPECT_EQ(bound, 72u);
                    return ticket;
                }).id[0]];
    EXPECT_EQ(picks[1], 64);
    EXPECT_EQ(picks[2], 8);
    EXPECT_EQ(picks[3], 0);

    for (auto& m : members) m.weight = 0;
    // With a total of 0 the first member is returned before any draw, so the callback fails the
    // test if it is called at all.
    EXPECT_EQ(mvl::api::weighted_pick(members,
                                      [](std::uint32_t) -> std::uint32_t {
                                          ADD_FAILURE();
                                          return 0;
                                      })
                  .id[0],
              1);
}

}  // namespace
