/*
 * Exercises the node's side of the secure session from a client's view: each test starts a small
 * cluster, connects with a raw client and judges the node by its reply bytes, by whether it closes
 * the connection, and by the notes in its request log. Most of them take their keys from
 * secure_setup, which plays both the cluster's owner and its one registered user. Session keys
 * come from run_handshake(), and later frames on that connection are sealed and opened with them.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

#include "client/wire/frame.h"
#include "runtime/errors/layer_categories.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/handshake_client.h"
#include "tests/support/temp_directory.h"

namespace mvl::testing::handshake_test {
namespace {

// One cluster key pair and one user, alice, whose public key the node knows and who knows the
// cluster's public key. options() copies the security settings, so a test that changes them must
// do so before calling it.
struct secure_setup {
    node_security security;
    client_credentials alice;

    secure_setup() {
        // Has to come before the key generation below, which draws on libsodium's random source.
        if (sodium_init() < 0) throw std::runtime_error("no libsodium");
        crypto::generate_key_pair(security.cluster_keys);
        alice.user = "alice";
        crypto::generate_key_pair(alice.user_keys);
        alice.cluster_public_key = security.cluster_keys.public_key.key;
        security.users[alice.user] = alice.user_keys.public_key.key;
    }
    cluster_options options() const {
        cluster_options o;
        o.security = security;
        return o;
    }
};

// Decodes the alternative byte and body of an opened frame.
int alternative_of(const opened_frame& f, protocol::message& m) {
    serialization::input_stream in(f.plaintext.data(), f.plaintext.size());
    // Bytes left over after the body count as a failure too, so -1 means the plaintext was not
    // exactly one message.
    if (protocol::read_message_body(in, m) || !in.empty()) return -1;
    return static_cast<int>(m.index());
}

// The nonce as a 96-bit little-endian number, compared from the most significant byte.
bool nonce_before(const std::array<std::uint8_t, 12>& a, const std::array<std::uint8_t, 12>& b) {
    // Reverse iterators put the last byte first. For a = FF 00 .. and b = 00 01 .., the values 255
    // and 256, the zeros tie, then 00 against 01 decides and a comes first; a forward comparison
    // would say the opposite.
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

TEST(StandinHandshake, SealedRequestsGetSealedRepliesWithStrictlyIncreasingNonces) {
    secure_setup s;
    auto c = cluster::start(2, s.options());
    raw_client client(c->node(1).endpoint());
    crypto::session_keys keys;
    ASSERT_FALSE(run_handshake(client, s.alice, keys));

    std::array<std::uint8_t, 12> last{};
    for (int i = 0; i < 4; ++i) {
        client.send(sealed_frame(i % 2 ? protocol::message{chord::chord_request_timestamp{}}
                                       : protocol::message{chord::chord_request_ping{}},
                                 keys));
        const received r = client.receive();
        ASSERT_EQ(r.status, receive_status::frame);
        const opened_frame opened = open_sealed_frame(r.bytes, keys);
        ASSERT_FALSE(opened.error) << opened.error.message();
        protocol::message m;
        // Odd rounds send a timestamp request, answered by alternative 12; even rounds send a
        // ping, answered by 13.
        EXPECT_EQ(alternative_of(opened, m), i % 2 ? 12 : 13);
        // The first reply has no predecessor: last is still the zero it was initialised with.
        if (i > 0) {
            EXPECT_TRUE(nonce_before(last, opened.nonce));
        }
        last = opened.nonce;
    }
    const auto entries = c->node(1).log().entries();
    // Two entries for the handshake, then a request and a reply for each of the 4 rounds: 2 + 4 *
    // 2 = 10.
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[0].note, "handshake of alice");
    EXPECT_EQ(entries[1].note, "handshake");
    // The log order of two rounds: ping request 0, its reply 13, timestamp request 1, its reply
    // 12. Entry 2 maps to index 0, and entry 6, the second ping, to (6 - 2) % 4 = 0 again.
    const int alternatives[] = {0, 13, 1, 12};
    for (std::size_t i = 2; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].sealed);
        EXPECT_EQ(entries[i].alternative(), alternatives[(i - 2) % 4]);
    }
}

TEST(StandinHandshake, PlainRequestsAfterTheHandshakeAreAnsweredPlainUnlessEveryReplyIsSealed) {
    for (bool seal_every_reply : {false, true}) {
        secure_setup s;
        s.security.seal_every_reply = seal_every_reply;
        auto c = cluster::start(1, s.options());
        raw_client client(c->node(0).endpoint());
        crypto::session_keys keys;
        ASSERT_FALSE(run_handshake(client, s.alice, keys));
        client.send(protocol::message{chord::chord_request_timestamp{}});
        const received r = client.receive();
        ASSERT_EQ(r.status, receive_status::frame);
        if (seal_every_reply) {
            const opened_frame opened = open_sealed_frame(r.bytes, keys);
            ASSERT_FALSE(opened.error);
            protocol::message m;
            EXPECT_EQ(alternative_of(opened, m), 12);
        } else {
            // The index 12 is the first byte after the 12-byte frame header, where a plain frame
            // has its alternative; the expected 12 is the timestamp reply.
            EXPECT_EQ(r.bytes[12], 12);
        }
    }
}

// Each row spoils a single credential. An unregistered name has no public key at the node; a new
// user key pair no longer matches the one registered for alice; a wrong cluster key seals the
// identity to a pair the node does not hold.
TEST(StandinHandshake, RefusedHandshakesCloseTheConnectionWithoutAReply) {
    struct row {
        const char* name;
        void (*spoil)(client_credentials&, const node_security&);
    } rows[] = {
        {"unknown user", [](client_credentials& c, const node_security&) { c.user = "mallory"; }},
        {"another user's key",
         [](client_credentials& c, const node_security&) { crypto::generate_key_pair(c.user_keys); }},
        {"another cluster's key",
         [](client_credentials& c, const node_security&) {
             crypto::key_pair other;
             crypto::generate_key_pair(other);
             c.cluster_public_key = other.public_key.key;
         }},
    };
    secure_setup s;
    auto c = cluster::start(1, s.options());
    for (const auto& r : rows) {
        // A copy, so each row starts from valid credentials and alice can still connect at the
        // end.
        client_credentials spoiled = s.alice;
        r.spoil(spoiled, s.security);
        raw_client client(c->node(0).endpoint());
        crypto::session_keys keys;
        EXPECT_TRUE(run_handshake(client, spoiled, keys)) << r.name;
        // The node logs on its own thread, so the client may notice the close before the entry is
        // there.
        ASSERT_TRUE(c->node(0).log().wait_for_size(1, std::chrono::milliseconds(2000)));
        const auto in = c->node(0).log().entries();
        // Just the refused request: a reply would have made a second entry.
        ASSERT_EQ(in.size(), 1u) << r.name;
        EXPECT_EQ(in[0].note.rfind("handshake refused", 0), 0u) << r.name << ": " << in[0].note;
        // Without this the next row would find this row's entry and its wait would end at once.
        c->node(0).log().clear();
    }
    // The node still serves the rightful user.
    raw_client client(c->node(0).endpoint());
    crypto::session_keys keys;
    EXPECT_FALSE(run_handshake(client, s.alice, keys));
}

TEST(StandinHandshake, ReplyCarriesTheMarkerAndOpensOnlyForTheUser) {
    secure_setup s;
    auto c = cluster::start(1, s.options());
    raw_client client(c->node(0).endpoint());
    handshake_client h;
    client.send(blob_frame(h.request(s.alice)));
    const received r = client.receive();
    ASSERT_EQ(r.status, receive_status::frame);
    // The header, the varint length and the blob: 12 + 2 + 248 = 262 bytes.
    ASSERT_EQ(r.bytes.size(), 12u + 2 + handshake_bytes);
    // 248 as a varint: the low seven bits, 78, with the continuation bit give F8, and the
    // remaining 1 follows.
    EXPECT_EQ(r.bytes[12], 0xF8);
    EXPECT_EQ(r.bytes[13], 0x01);
    const std::span<const std::uint8_t> reply(r.bytes.data() + 14, handshake_bytes);
    crypto::session_keys keys;
    // The identity block opens here, but its text is not this marker, so finish() stops before
    // deriving keys.
    EXPECT_EQ(h.finish(s.alice, reply, keys, "morvalen-acl"),
              crypto::make_error(crypto::crypto_error::authentication_failed));
    client_credentials other = s.alice;
    crypto::generate_key_pair(other.user_keys);
    // The node sealed the identity block to alice's public key, so another pair cannot open it.
    EXPECT_TRUE(h.finish(other, reply, keys));
    // finish() leaves the exchange pair as request() drew it, so the same reply still works after
    // the failed attempts.
    EXPECT_FALSE(h.finish(s.alice, reply, keys));
    // One byte short, so the length check turns it away before any box is opened.
    EXPECT_EQ(h.finish(s.alice, reply.first(247), keys),
              crypto::make_error(crypto::crypto_error::authentication_failed));
}

TEST(StandinHandshake, WithoutAHandshakeASecureNodeServesOnlyWhenPlainIsAllowed) {
    for (bool allow_plain : {false, true}) {
        secure_setup s;
        s.security.allow_plain = allow_plain;
        auto c = cluster::start(1, s.options());
        raw_client client(c->node(0).endpoint());
        protocol::message reply;
        if (allow_plain) {
            EXPECT_TRUE(client.exchange(chord::chord_request_ping{}, reply));
        } else {
            client.send(protocol::message{chord::chord_request_ping{}});
            // The refusal is a close, not an error reply, and the log names its reason.
            EXPECT_TRUE(client.closed_by_peer());
            ASSERT_TRUE(c->node(0).log().wait_for_size(1, std::chrono::milliseconds(2000)));
            EXPECT_EQ(c->node(0).log().entries()[0].note, "no handshake");
        }
    }
}

TEST(StandinHandshake, TamperedOrForeignSealedFramesCloseTheConnection) {
    for (int variant = 0; variant < 2; ++variant) {
        secure_setup s;
        auto c = cluster::start(1, s.options());
        raw_client client(c->node(0).endpoint());
        crypto::session_keys keys;
        ASSERT_FALSE(run_handshake(client, s.alice, keys));
        std::vector<std::uint8_t> frame;
        if (variant == 0) {
            frame = sealed_frame(protocol::message{chord::chord_request_ping{}}, keys);
            // Only the last byte changes, so the frame's lengths stay valid and the failure comes
            // from authentication.
            frame.back() ^= 1;  // the tag no longer matches
        } else {
            crypto::session_keys stranger;
            std::array<std::uint8_t, 32> k{};
            k.fill(7);
            std::array<std::uint8_t, 12> n{};
            // These keys are usable but unrelated to the session, so the frame is well formed and
            // yet sealed under keys the node never agreed on.
            ASSERT_TRUE(stranger.set(k, k, n));
            frame = sealed_frame(protocol::message{chord::chord_request_ping{}}, stranger);
        }
        client.send(frame);
        EXPECT_TRUE(client.closed_by_peer());
        // The handshake's request and reply are entries 0 and 1, the rejected frame is entry 2.
        ASSERT_TRUE(c->node(0).log().wait_for_size(3, std::chrono::milliseconds(2000)));
        EXPECT_EQ(c->node(0).log().entries()[2].note, "sealed frame does not open");
    }
}

TEST(StandinHandshake, SecurityFilesRoundTripIntoAWorkingNode) {
    temp_directory dir;
    node_security written;
    const security_files files = write_security_files(dir.path(), "bob", written);

    const auto perms = std::filesystem::status(files.user_security).permissions();
    // The file holds the user's secret key, so neither the group nor others may have any
    // permission on it.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    node_security loaded;
    ASSERT_FALSE(load_node_security(files.cluster_secret_key, {files.user_security}, loaded));
    // Loading is given only the cluster's secret key file, so the public half has to be recovered
    // from that.
    EXPECT_EQ(loaded.cluster_keys.public_key.key, written.cluster_keys.public_key.key);
    EXPECT_EQ(loaded.users, written.users);

    // A client set up only from the public key file and the user security file.
    client_credentials bob;
    const std::string pub_text = read_file(files.cluster_public_key);
    crypto::key_holder cluster_pk;
    ASSERT_FALSE(crypto::decode_public_key(cluster_pk, pub_text));
    bob.cluster_public_key = cluster_pk.key;
    const auto doc = nlohmann::json::parse(read_file(files.user_security));
    bob.user = doc.at("username").get<std::string>();
    // finish() needs both halves of the user's pair to open the reply, so decoding the secret key
    // text must fill in the public key as well.
    ASSERT_FALSE(crypto::decode_secret_key(bob.user_keys, doc.at("secret_key").get<std::string>()));

    cluster_options o;
    o.security = loaded;
    auto c = cluster::start(1, o);
    raw_client client(c->node(0).endpoint());
    crypto::session_keys keys;
    EXPECT_FALSE(run_handshake(client, bob, keys));

    EXPECT_EQ(load_node_security(dir.path() / "missing.key", {}, loaded),
              std::make_error_code(std::errc::no_such_file_or_directory));
    write_file(dir.path() / "bad.json", "[1, 2]");
    // The text is valid JSON but an array rather than an object with a user's fields, and it is
    // reported as a bad key, unlike the missing file above.
    EXPECT_EQ(load_node_security(files.cluster_secret_key, {dir.path() / "bad.json"}, loaded),
              crypto::make_error(crypto::crypto_error::invalid_key));
}

}  // namespace
}  // namespace mvl::testing::handshake_test
