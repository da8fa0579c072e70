// Frames written down byte by byte: what a client sends and what the node must answer. The node
// encodes with the project's frame code, so these bytes catch a mistake that the writer and the
// reader would share.
#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/raw_client.h"

namespace mvl::testing::frame_golden_test {
namespace {

using serialization::testing::hex;
using serialization::testing::to_hex;

std::string zeros(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "00 ";
    return out;
}

// A ring id that is zero but for its most significant byte, as the wire shows it.
std::string id_hex(const char* top) {
    return zeros(31) + top + " ";
}

// 127.0.0.1 and the port: family 80 (IPv4), the address as a little-endian number, the port.
std::string loopback_hex(std::uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "80 01 00 00 7F %02X %02X ", port & 0xFF, port >> 8);
    return text;
}

cluster_options ids_10_20_30() {
    cluster_options o;
    o.ids.assign(3, chord::entry_id{});
    o.ids[0][31] = 0x10;
    o.ids[1][31] = 0x20;
    o.ids[2][31] = 0x30;
    o.configuration.global.cluster.replication_factor = 3;
    return o;
}

// The success result: error 0 in the system category (id 1), no content, value 0, a zero
// uuid, no label, no profile.
const std::string success_result = "00 01 00 " + zeros(8) + "00 00 " + zeros(32) + "00 00 00 00 ";

TEST(StandinGoldenFrames, NodeAnswersHandWrittenFramesWithTheseBytes) {
    auto c = cluster::start(3, ids_10_20_30());
    const std::uint16_t p0 = c->node(0).endpoint().port();
    const std::uint16_t p1 = c->node(1).endpoint().port();
    const std::uint16_t p2 = c->node(2).endpoint().port();
    const std::string node0 = id_hex("10") + loopback_hex(p0);
    const std::string node1 = id_hex("20") + loopback_hex(p1);
    const std::string node2 = id_hex("30") + loopback_hex(p2);
    // Request uuid 1, 2, zero id, 3; routed by a zero id; client id 5.
    const std::string request_uuid = "01 02 " + zeros(32) + "03 ";
    const std::string default_node = zeros(32) + "80 00 00 00 00 00 00 ";
    const std::string carrier_head = default_node + zeros(32) + "05 " + request_uuid + "00 00 01 02 ";

    struct row {
        const char* name;
        std::size_t node;
        std::string request;
        std::string reply;
    } rows[] = {
        {"ping: the node's own arc", 0, "14 0B 30 00 01 00 00 00 00 00 00 00 00",
         "14 0B 30 00 76 00 00 00 00 00 00 00 0D " + node2 + node0 + node1},
        {"successor of 0x15.. from node 0: the arc of node 1", 0,
         "14 0B 30 00 21 00 00 00 00 00 00 00 04 " + id_hex("15"),
         "14 0B 30 00 76 00 00 00 00 00 00 00 0D " + node0 + node1 + node2},
        {"successor past the last node wraps to the first", 2,
         "14 0B 30 00 21 00 00 00 00 00 00 00 04 " + id_hex("31"),
         "14 0B 30 00 76 00 00 00 00 00 00 00 0D " + node2 + node0 + node1},
        {"closest preceding finger of 0x25..", 1, "14 0B 30 00 21 00 00 00 00 00 00 00 07 " + id_hex("25"),
         "14 0B 30 00 28 00 00 00 00 00 00 00 0E " + node1},
        {"replication factor query, one carrier request", 1,
         "14 0B 30 00 75 00 00 00 00 00 00 00 08 " + carrier_head + "04 17 00 00 02",
         "14 0B 30 00 7D 00 00 00 00 00 00 00 0A " + node1 + request_uuid + "05 00 01 00 03 " + zeros(7) +
             "00 00 " + zeros(32) + "00 00 00 00 "},
        {"unknown message id 999 in a vector", 2,
         "14 0B 30 00 75 00 00 00 00 00 00 00 09 01 " + carrier_head + "03 E7 03 00",
         "14 0B 30 00 7E 00 00 00 00 00 00 00 0B 01 " + node2 + request_uuid + "05 17 07 00 " + zeros(8) +
             "00 00 " + zeros(32) + "00 00 00 00 "},
    };
    for (const auto& r : rows) {
        raw_client client(c->node(r.node).endpoint());
        client.send(hex(r.request));
        const received got = client.receive();
        ASSERT_EQ(got.status, receive_status::frame) << r.name;
        EXPECT_EQ(to_hex(got.bytes), to_hex(hex(r.reply))) << r.name;
    }
}

}  // namespace
}  // namespace mvl::testing::frame_golden_test
