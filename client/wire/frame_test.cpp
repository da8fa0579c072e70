/*
 * Tests the frame layer with golden bytes, error cases and round trips. The golden tests write
 * values and compare hex, and several also read the same hex back, so writer and reader are held
 * to one layout. The error tests feed hand-built frames and expect a given code. The last part
 * fills the variant's alternatives with wide values, checks pieces and scratch use against the
 * size bound, and cuts the frames at successive lengths. Payloads and contents are views, so the
 * arrays behind them must outlive the messages and gather lists.
 */
#include "client/wire/frame.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "runtime/serialization/serialization_testing.h"

namespace mvl::protocol {
namespace {

using serialization::input_stream;
using serialization::output_buffers;
using serialization::testing::bytes;
using serialization::testing::hex;
using serialization::testing::to_hex;

// One repeated byte makes an id easy to spot in the hex: filled_id(0xAB) is AB 32 times on the
// wire.
chord::entry_id filled_id(std::uint8_t value) {
    chord::entry_id id;
    id.fill(value);
    return id;
}

// Puts spaces between the bytes and none at the end, to match to_hex; callers add the separators
// around it. Zero times gives an empty string.
std::string repeat(const char* byte_hex, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) {
        if (i) s += ' ';
        s += byte_hex;
    }
    return s;
}

// make_address throws on text that is no address, so a mistyped one fails the test at once.
chord::endpoint v4(const char* address, std::uint16_t port) {
    return {boost::asio::ip::make_address(address), port};
}

bytes frame_of(const message& m) {
    output_buffers out;
    buffer scratch;
    EXPECT_FALSE(write_frame(m, out, scratch));
    // Flattened before returning, because pieces in out point into the local scratch.
    return serialization::testing::flatten(out);
}

template <class T>
bytes body_of(const T& value) {
    const bytes frame = frame_of(message(value));
    // Drops the 12 header bytes and the alternative byte.
    return bytes(frame.begin() + 13, frame.end());
}

// ---------------------------------------------------------------------------------------------

TEST(Frame, PingGoldenBytes) {
    EXPECT_EQ(to_hex(frame_of(chord::chord_request_ping{})), "14 0B 30 00 01 00 00 00 00 00 00 00 00");
    const bytes wire = hex("14 0B 30 00 01 00 00 00 00 00 00 00 00");
    input_stream in(wire.data(), wire.size());
    // Preset to another alternative, so index 0 below must come from the bytes read.
    message m = chord::arc{};
    ASSERT_FALSE(read_message(in, m));
    EXPECT_EQ(m.index(), 0u);
    EXPECT_EQ(in.left, 0u);
}

// Contents are compared joined, so a content written from two pieces equals one read back as a
// single piece.
bool same_result(const result& a, const result& b) {
    const auto flat = [](const result& r) {
        std::string s;
        for (const auto& p : r.content) s.append(static_cast<const char*>(p.data()), p.size());
        return s;
    };
    return a.error == b.error && flat(a) == flat(b) && a.value == b.value && a.uuid == b.uuid &&
           a.profile_label == b.profile_label && a.profile == b.profile;
}

// Compares the four members that the golden reply shows on the wire; the two that the initializers
// here set to {} are left out.
bool same_reply(const chord::chord_carrier_reply& a, const chord::chord_carrier_reply& b) {
    return a.node == b.node && a.uuid == b.uuid && a.client_id == b.client_id &&
           same_result(a.result, b.result);
}

bool same_message(const message& a, const message& b) {
    // Settled first, because std::get on b below throws when the alternatives differ.
    if (a.index() != b.index()) return false;
    if (const auto* r = std::get_if<result>(&a)) return same_result(*r, std::get<result>(b));
    if (const auto* r = std::get_if<chord::chord_carrier_reply>(&a))
        return same_reply(*r, std::get<chord::chord_carrier_reply>(b));
    if (const auto* v = std::get_if<std::vector<chord::chord_carrier_reply>>(&a)) {
        const auto& w = std::get<std::vector<chord::chord_carrier_reply>>(b);
        // The size check must come first: std::equal with three iterators would run past the end
        // of a shorter w.
        return v->size() == w.size() && std::equal(v->begin(), v->end(), w.begin(), same_reply);
    }
    return std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // std::visit instantiates the lambda for the whole variant, so this branch keeps ==
            // from being compiled for the three types handled above; its return is not reached.
            if constexpr (std::is_same_v<T, result> || std::is_same_v<T, chord::chord_carrier_reply> ||
                          std::is_same_v<T, std::vector<chord::chord_carrier_reply>>) {
                return false;
            } else {
                return x == std::get<T>(b);
            }
        },
        a);
}

TEST(Frame, ValueLayoutGoldenBytes) {
    // Each body is checked as written and read back from the golden bytes, so that a field order
    // mistaken the same way by writer and reader still fails.
    struct layout_case {
        const char* name;
        message value;
        std::string expected;
    };
    const chord::node_info loopback{filled_id(0xAB), v4("127.0.0.1", 2836)};
    const std::string loopback_wire = repeat("AB", 32) + " 80 01 00 00 7F 14 0B";
    // IPv6 has the family byte 04 and its sixteen bytes in the order of the text, with port 80 as
    // 50 00.
    const chord::node_info v6{filled_id(0x01), {boost::asio::ip::make_address("2001:db8::7"), 80}};
    const std::string v6_wire =
        repeat("01", 32) + " 04 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 07 50 00";
    const std::string default_node_wire = repeat("00", 32) + " 80 00 00 00 00 00 00";
    // 300 fills a two-byte varint, AC 02, while 1 and 7 fit one byte; unequal values and widths
    // expose swapped fields.
    const mvl::uuid u{1, 300, filled_id(0x33), 7};
    const std::string u_wire = "01 AC 02 " + repeat("33", 32) + " 07";
    static const char content[] = "ab";
    result r;
    r.error = kernel::make_error(kernel::kernel_error::entry_not_found);
    r.set_content(content, 2);
    r.value = 5;
    r.profile_label = "p";
    r.profile = {{3, 300}};
    // In order: the error 01 07, content size 2 and ab, the value 5 in eight bytes, a default uuid
    // of 35 bytes, the label length 01 00 and p, then a count of one profile entry, 3 and 300.
    const std::string r_wire =
        "01 07 02 61 62 05 00 00 00 00 00 00 00 00 00 " + repeat("00", 32) + " 00 01 00 70 01 03 AC 02";
    // A label of 300 bytes travels as its low length byte (44) and that many bytes.
    result long_label;
    long_label.profile_label = std::string(300, 'L');
    result long_label_read;
    long_label_read.profile_label = std::string(44, 'L');
    const std::string long_label_wire = "00 01 00 " + repeat("00", 8) + " 00 00 " + repeat("00", 32) +
                                        " 00 2C 00 " + repeat("4C", 44) + " 00";
    // Three different nodes, the default one in the middle, so that swapping two of them changes
    // the bytes.
    const chord::arc range{loopback, chord::node_info{}, v6};
    const layout_case cases[] = {
        {"node_info 127.0.0.1:2836", loopback, loopback_wire},
        {"node_info IPv6", v6, v6_wire},
        {"predecessor changed", chord::chord_request_predecessor_changed{loopback}, loopback_wire},
        {"uuid", u, u_wire},
        {"arc", range, loopback_wire + " " + default_node_wire + " " + v6_wire},
        {"new range: arc, then uuid", chord::chord_request_new_range{range, u},
         loopback_wire + " " + default_node_wire + " " + v6_wire + " " + u_wire},
        {"get_successor_of", chord::chord_request_get_successor_of{filled_id(0x44)}, repeat("44", 32)},
        {"closest_preceding_finger", chord::chord_request_closest_preceding_finger{filled_id(0x45)},
         repeat("45", 32)},
        {"node_stop", chord::chord_request_node_stop{"bye"}, "03 62 79 65"},
        {"result", r, r_wire},
        {"carrier reply: node, uuid, client id, result",
         chord::chord_carrier_reply{loopback, u, 300, r, {}, {}},
         loopback_wire + " " + u_wire + " AC 02 " + r_wire},
        {"empty reply vector", std::vector<chord::chord_carrier_reply>{}, "00"},
        {"timestamp request", chord::chord_request_timestamp{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes frame = frame_of(c.value);
        ASSERT_GE(frame.size(), 13u);
        EXPECT_EQ(frame[12], c.value.index());
        EXPECT_EQ(to_hex(bytes(frame.begin() + 13, frame.end())), c.expected);
        // read_message_body starts at the alternative byte, so the wire is rebuilt without a
        // header, from the expected text and not from the written frame.
        bytes wire{static_cast<std::uint8_t>(c.value.index())};
        const bytes body = hex(c.expected);
        wire.insert(wire.end(), body.begin(), body.end());
        input_stream in(wire.data(), wire.size());
        message back;
        ASSERT_FALSE(read_message_body(in, back));
        EXPECT_EQ(in.left, 0u);
        EXPECT_TRUE(same_message(back, c.value));
    }

    // The long label: written as its low length byte, read back as the 44 bytes sent.
    EXPECT_EQ(to_hex(body_of(long_label)), long_label_wire);
    // Hex 10 is alternative 16, the result.
    const bytes label_wire = hex("10 " + long_label_wire);
    input_stream in(label_wire.data(), label_wire.size());
    message back;
    ASSERT_FALSE(read_message_body(in, back));
    EXPECT_TRUE(same_message(back, message(long_label_read)));
}

TEST(Frame, ResultFieldsFromTheFailingOneOnAreUntouched) {
    struct cut_case {
        const char* name;
        std::string wire;
        std::int64_t value;
        const char* label;
    };
    // The three inputs share the error 00 and the content 01 00. The first ends after three of the
    // value's eight bytes, so 99 stays. The others complete the value, so it is 5 although the
    // read fails; the last claims a label of 3 bytes with one present.
    const cut_case cases[] = {
        {"value cut short", "00 01 00 05 00 00", 99, "keep"},
        {"uuid cut short", "00 01 00 05 00 00 00 00 00 00 00 01", 5, "keep"},
        {"label longer than the bytes left",
         "00 01 00 05 00 00 00 00 00 00 00 00 00 " + repeat("00", 32) + " 00 03 00 61", 5, "keep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        result r;
        // Presets unlike the defaults, so that an untouched field can be told from one that was
        // overwritten.
        r.value = 99;
        r.profile_label = "keep";
        EXPECT_EQ(read_result(in, r), serialization::unexpected_end());
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.profile_label, c.label);
    }
}

TEST(Frame, CarrierRequestGoldenBytes) {
    const std::uint8_t payload[] = {0x01, 0x00, 0x00};
    // The request every client builds: default node, routed by id, flag 1.
    chord::chord_carrier_request plain;
    plain.flag = 1;
    plain.payload = payload;
    const std::string plain_wire = repeat("00", 32) + " 80 00 00 00 00 00 00 " + repeat("00", 32) + " 00 " +
                                   "00 00 " + repeat("00", 32) + " 00 " + "00 00 01 00 03 01 00 00";
    const bytes plain_body = body_of(plain);
    EXPECT_EQ(to_hex(plain_body), plain_wire);
    // 112 is 39 for the node, 32 for the id, 1 for the client id, 35 for the uuid, 2 for the
    // options and one each for flag, payload kind and payload size.
    EXPECT_EQ(plain_body.size() - sizeof payload, 112u);
    // Default values take the shortest varints, so these sizes must equal the minimum constants.
    // The request's constant also limits the vector capacity expected in the lying count test.
    EXPECT_EQ(body_of(chord::chord_carrier_request{}).size(), chord::carrier_request_min_bytes);
    EXPECT_EQ(body_of(chord::chord_carrier_reply{}).size(), chord::carrier_reply_min_bytes);

    chord::chord_carrier_request full;
    full.node = {filled_id(0x11), v4("10.1.2.3", 2836)};
    full.id = filled_id(0x22);
    full.client_id = 300;
    full.uuid = {1, 2, filled_id(0x33), 7};
    full.options = 0x38;
    full.flag = 1;
    full.payload_kind = 6;
    full.payload = payload;
    const std::string full_wire = repeat("11", 32) + " 80 03 02 01 0A 14 0B " + repeat("22", 32) + " AC 02 " +
                                  "01 02 " + repeat("33", 32) + " 07 " + "38 00 01 06 03 01 00 00";
    EXPECT_EQ(to_hex(body_of(full)), full_wire);

    const bytes wire = hex(full_wire);
    input_stream in(wire.data(), wire.size());
    chord::chord_carrier_request back;
    ASSERT_FALSE(chord::read_carrier_request(in, back));
    EXPECT_EQ(back, full);
    EXPECT_EQ(back.payload.data(), wire.data() + wire.size() - 3) << "the payload views the input";
}

TEST(Frame, CarrierRequestRejectsBadFamilyAndShortPayload) {
    const std::string head = repeat("00", 32);
    // Supplies plenty of bytes after the bad family byte 05, so the expected error cannot come
    // from running out of input.
    const std::string tail =
        " 00 00 00 00 00 " + repeat("00", 32) + " 00 " + repeat("00", 32) + " 00 00 00 00 01 00";
    struct bad_case {
        std::string wire;
        error_code expected;
    };
    // The second input stops after two of the four address bytes.
    const bad_case cases[] = {
        {head + " 05" + tail, serialization::unexpected_byte()},
        {head + " 80 00 00", serialization::unexpected_end()},
        // A payload length one more than the bytes left.
        {head + " 80 00 00 00 00 00 00 " + repeat("00", 32) + " 00 00 00 " + repeat("00", 32) +
             " 00 00 00 01 00 02 AA",
         serialization::unexpected_end()},
    };
    for (const auto& c : cases) {
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        chord::chord_carrier_request r;
        EXPECT_EQ(chord::read_carrier_request(in, r), c.expected) << c.wire;
    }
}

TEST(Frame, HeaderErrors) {
    struct header_case {
        const char* name;
        std::string wire;
        error_code expected;
    };
    const error_code invalid_version = make_error(protocol_error::invalid_version);
    const error_code invalid_header = make_error(protocol_error::invalid_header);
    // 47 and 255 lie within 20 to 255 and give the version error when eight length bytes follow;
    // 19 and 300 lie outside and give the header error, as does 47 with three length bytes. The
    // last case claims 2 bytes, the uuid alternative 0C and one 00; the 34 zeros behind them would
    // complete the uuid if the body could reach them.
    const header_case cases[] = {
        {"version 47 with a length", "14 0B 2F 00 01 00 00 00 00 00 00 00 00", invalid_version},
        {"version 255 with a length", "14 0B FF 00 01 00 00 00 00 00 00 00", invalid_version},
        {"version 47 without a length", "14 0B 2F 00 01 00 00", invalid_header},
        {"version 19", "14 0B 13 00 01 00 00 00 00 00 00 00 00", invalid_header},
        {"version 300", "14 0B 2C 01 01 00 00 00 00 00 00 00 00", invalid_header},
        {"only 4 bytes", "14 0B 30 00", invalid_header},
        {"wrong magic", "15 0B 30 00 01 00 00 00 00 00 00 00 00", invalid_header},
        {"length cut short", "14 0B 30 00 01 00 00", invalid_header},
        {"length 0", "14 0B 30 00 00 00 00 00 00 00 00 00", invalid_header},
        {"length beyond the input", "14 0B 30 00 02 00 00 00 00 00 00 00 00",
         serialization::unexpected_end()},
        {"huge length", "14 0B 30 00 FF FF FF FF FF FF FF FF 00", serialization::unexpected_end()},
        {"alternative 18", "14 0B 30 00 01 00 00 00 00 00 00 00 12", serialization::inconsistent_result()},
        // The body may not borrow bytes of what follows the frame.
        {"body beyond its frame", "14 0B 30 00 02 00 00 00 00 00 00 00 0C 00 " + repeat("00", 34),
         serialization::unexpected_end()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes wire = hex(c.wire);
        input_stream in(wire.data(), wire.size());
        message m;
        const error_code ec = read_message(in, m);
        EXPECT_EQ(ec, c.expected);
        // The texts are checked just for protocol errors; the serialization errors in the table
        // belong to another category.
        if (ec.category() == protocol_category()) {
            EXPECT_EQ(ec.message(),
                      ec == invalid_version ? "invalid protocol version" : "the packet header is invalid");
        }
    }
}

TEST(Frame, ReadFrameLengthCountsFromTheLengthField) {
    const bytes wire = hex("05 00 00 00 00 00 00 00");
    input_stream in(wire.data(), wire.size());
    std::uint64_t length = 0;
    ASSERT_FALSE(read_frame_length(in, length));
    // 5 plus the eight bytes of the length field.
    EXPECT_EQ(length, 13u);
    // One byte short: the read fails, and the 13 from before must be overwritten with 0.
    input_stream short_in(wire.data(), 7);
    EXPECT_EQ(read_frame_length(short_in, length), make_error(protocol_error::invalid_header));
    EXPECT_EQ(length, 0u);
}

TEST(Frame, Alternative17KeepsThePresetAlternative) {
    const chord::node_info loopback{filled_id(0xAB), v4("127.0.0.1", 2836)};
    // The length 28 is 40: the alternative byte 11, which is 17, and the 39 bytes of a node with
    // an IPv4 address.
    bytes wire = hex("14 0B 30 00 28 00 00 00 00 00 00 00 11");
    const bytes body = body_of(loopback);
    wire.insert(wire.end(), body.begin(), body.end());
    input_stream in(wire.data(), wire.size());
    // The preset decides what is parsed: byte 17 stands for no type of its own, so the reader
    // fills the alternative that m already holds.
    message m = chord::node_info{};
    ASSERT_FALSE(read_message(in, m));
    ASSERT_EQ(m.index(), 14u);
    EXPECT_EQ(std::get<chord::node_info>(m), loopback);

    // The same bytes on a message preset to a ping read nothing and leave the body unread.
    message ping = chord::chord_request_ping{};
    input_stream again(wire.data(), wire.size());
    // Succeeds with nothing parsed; the stream still moves past the frame, because read_message
    // skips by the frame's length and not by the bytes read.
    ASSERT_FALSE(read_message(again, ping));
    EXPECT_EQ(ping.index(), 0u);
}

TEST(Frame, EncryptedFrameWrapsTheSealedBytes) {
    const std::uint8_t sealed[] = {0xDE, 0xAD, 0xBE};
    output_buffers out;
    buffer scratch;
    ASSERT_FALSE(write_encrypted_frame(sealed, out, scratch));
    EXPECT_EQ(to_hex(serialization::testing::flatten(out)),
              "14 0B 30 00 04 00 00 00 00 00 00 00 03 DE AD BE");
    // Header and size byte form one run in the scratch; the sealed bytes are a piece of their own.
    EXPECT_EQ(out.size(), 2u);

    const bytes wire = serialization::testing::flatten(out);
    input_stream in(wire.data(), wire.size());
    std::span<const std::uint8_t> view;
    ASSERT_FALSE(read_encrypted_frame(in, view));
    EXPECT_EQ(to_hex(view.data(), view.size()), "DE AD BE");
    EXPECT_EQ(in.left, 0u);
    // The size byte claims 4, but the frame's length leaves 3 bytes after it.
    const bytes lying = hex("14 0B 30 00 04 00 00 00 00 00 00 00 04 DE AD BE");
    input_stream bad(lying.data(), lying.size());
    EXPECT_EQ(read_encrypted_frame(bad, view), serialization::unexpected_end());
    const bytes old = hex("14 0B 2F 00 04 00 00 00 00 00 00 00 03 DE AD BE");
    input_stream old_in(old.data(), old.size());
    EXPECT_EQ(read_encrypted_frame(old_in, view), make_error(protocol_error::invalid_version));

    output_buffers plain;
    // Reuses scratch, which ends the use of out: its pieces pointed there, and it was flattened
    // above.
    ASSERT_FALSE(serialize_message_plaintext(message(mvl::uuid{}), plain, scratch));
    // 0C is alternative 12, the uuid, with no magic, version or length before it.
    EXPECT_EQ(to_hex(serialization::testing::flatten(plain)), "0C 00 00 " + repeat("00", 32) + " 00");
}

// ---------------------------------------------------------------------------------------------
// Every alternative, filled to its widest, round-trips and stays within its bound.

chord::node_info widest_node(std::uint8_t seed) {
    // An IPv6 address takes 16 bytes against 4 for IPv4, so this node reaches the full 51 bytes of
    // its bound.
    boost::asio::ip::address_v6::bytes_type b;
    b.fill(seed);
    return {filled_id(seed), {boost::asio::ip::address_v6(b), 65535}};
}

mvl::uuid widest_uuid() {
    // The two 64-bit varints take ten bytes each, the id 32 and the 32-bit varint five: 57, the
    // uuid's bound.
    return {UINT64_MAX, UINT64_MAX, filled_id(0x5A), UINT32_MAX};
}

// At namespace scope, because the requests and results built below keep views of these arrays
// after their builder functions return.
const std::uint8_t payload_bytes[] = {9, 8, 7, 6, 5};
const char content_a[] = "first piece";
const char content_b[] = "second";

result widest_result() {
    result r;
    r.error = serialization::make_error(serialization::serialization_error::too_large);
    // sizeof counts the terminating NUL, so the contents also hold zero bytes; two pieces exercise
    // the joining.
    r.content.emplace_back(content_a, sizeof content_a);
    r.content.emplace_back(content_b, sizeof content_b);
    r.value = INT64_MIN;
    r.uuid = widest_uuid();
    // 255 is the longest label whose length fits the low byte; one of 300 would come back as 44
    // bytes.
    r.profile_label = std::string(255, 'L');
    // 1ull << 63 has its top bit set and needs ten varint bytes, as UINT64_MAX does, while 0 takes
    // one.
    r.profile = {{1, UINT64_MAX}, {255, 0}, {7, 1ull << 63}};
    return r;
}

chord::chord_carrier_request widest_request() {
    return {widest_node(0x10), filled_id(0x20), UINT64_MAX, widest_uuid(), 0xFFFF, 0xFF,
            UINT64_MAX,        payload_bytes};
}

chord::chord_carrier_reply widest_reply() {
    return {widest_node(0x30), widest_uuid(), UINT64_MAX, widest_result(), {}, {}};
}

// The order must be that of the variant, since the round-trip test expects entry i to have index
// i, and the length must match message_alternatives.
std::vector<message> every_alternative() {
    return {
        chord::chord_request_ping{},
        chord::chord_request_timestamp{},
        chord::chord_request_config{},
        chord::chord_request_predecessor_changed{widest_node(1)},
        chord::chord_request_get_successor_of{filled_id(2)},
        chord::chord_request_new_range{{widest_node(3), widest_node(4), widest_node(5)}, widest_uuid()},
        chord::chord_request_node_stop{std::string(300, 's')},
        chord::chord_request_closest_preceding_finger{filled_id(6)},
        widest_request(),
        std::vector<chord::chord_carrier_request>{widest_request(), widest_request(), widest_request()},
        widest_reply(),
        std::vector<chord::chord_carrier_reply>{widest_reply(), widest_reply()},
        widest_uuid(),
        chord::arc{widest_node(7), widest_node(8), widest_node(9)},
        widest_node(10),
        chord::config_directory_placeholder{},
        widest_result(),
    };
}

TEST(Frame, EveryAlternativeRoundTripsWithinItsBound) {
    const auto messages = every_alternative();
    ASSERT_EQ(messages.size(), message_alternatives);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(i);
        const message& m = messages[i];
        ASSERT_EQ(m.index(), i);
        const size_bound bound = serialized_size_bound(m);

        output_buffers out;
        buffer scratch;
        ASSERT_FALSE(write_frame(m, out, scratch));
        // The 3 are the header pieces that write_frame reserves beyond the bound.
        EXPECT_LE(out.size(), bound.pieces + 3);
        std::uint64_t in_scratch = 0;
        for (const auto& p : out) {
            const auto* d = static_cast<const std::uint8_t*>(p.data());
            // Tells pieces in the scratch from payload and content pieces, which lie elsewhere and
            // do not count against the byte bound.
            if (d >= scratch.begin() && d < scratch.end()) {
                EXPECT_LE(d + p.size(), scratch.end());
                in_scratch += p.size();
            }
        }
        // 13 is the 12-byte header plus the alternative byte.
        EXPECT_LE(in_scratch, bound.bytes + 13);

        const bytes wire = serialization::testing::flatten(out);
        ASSERT_EQ(wire[12], i);
        input_stream in(wire.data(), wire.size());
        message back;
        ASSERT_FALSE(read_message(in, back));
        EXPECT_EQ(in.left, 0u);
        EXPECT_TRUE(same_message(m, back));

        // Every truncation fails cleanly.
        for (std::size_t cut = 13; cut < wire.size(); ++cut) {
            std::vector<std::uint8_t> part(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(cut));
            // The length is rewritten to match the cut; otherwise open_frame would reject the
            // frame and the body readers would not be tested. At cut 13 the length is 1, the
            // alternative byte alone.
            const std::uint64_t length = cut - 12;
            for (int b = 0; b < 8; ++b) part[4 + b] = static_cast<std::uint8_t>(length >> (8 * b));
            input_stream short_in(part.data(), part.size());
            message partial;
            EXPECT_TRUE(read_message(short_in, partial)) << "cut at " << cut;
        }
    }
}

TEST(Frame, LargeRequestVectorRoundTrips) {
    // Each request's payload breaks the run of scratch writes: two pieces per request.
    const std::uint8_t payload[] = {1, 2, 3};
    std::vector<chord::chord_carrier_request> requests(1000);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Different client ids reveal a lost or shifted request, and from 128 on they take two
        // varint bytes.
        requests[i].client_id = i;
        requests[i].flag = 1;
        requests[i].payload = payload;
    }
    output_buffers out;
    buffer scratch;
    // The vector is copied into a temporary message that is gone after this statement; the pieces
    // stay usable because they point into scratch and the payload array.
    ASSERT_FALSE(write_frame(requests, out, scratch));
    EXPECT_EQ(out.size(), 2000u);  // a scratch run and a payload per request
    const bytes wire = serialization::testing::flatten(out);
    input_stream in(wire.data(), wire.size());
    message back;
    ASSERT_FALSE(read_message(in, back));
    EXPECT_EQ(std::get<std::vector<chord::chord_carrier_request>>(back), requests);
}

TEST(Frame, LyingRequestCountReservesOnlyWhatTheBytesHold) {
    // 20,000 requests claimed (within 10 x the bytes left), two present.
    const bytes one = body_of(chord::chord_carrier_request{});
    // 09 is the request vector, and A0 9C 01 is 32 + 28 * 128 + 16384 = 20000. After the count, 2
    // * 112 + 2000 = 2224 bytes remain.
    bytes body = hex("09 A0 9C 01");
    for (int i = 0; i < 2; ++i) body.insert(body.end(), one.begin(), one.end());
    // FF fills the third request's id and then stands where its family byte is due, which gives
    // the unexpected byte error.
    body.resize(body.size() + 2000, 0xFF);
    bytes wire = hex("14 0B 30 00 00 00 00 00 00 00 00 00");
    // Patched once the body is complete; body.size() includes the alternative byte at its front.
    for (int b = 0; b < 8; ++b) wire[4 + b] = static_cast<std::uint8_t>(body.size() >> (8 * b));
    wire.insert(wire.end(), body.begin(), body.end());
    input_stream in(wire.data(), wire.size());
    message m;
    EXPECT_EQ(read_message(in, m), serialization::unexpected_byte());
    const auto& requests = std::get<std::vector<chord::chord_carrier_request>>(m);
    EXPECT_EQ(requests.size(), 3u);  // the two present, then the failing one as far as it was read
    // 2224 / 112 rounds down to 19, so the vector may have room for at most 19 requests and not
    // for the 20000 claimed.
    EXPECT_LE(requests.capacity(), (2 * one.size() + 2000) / chord::carrier_request_min_bytes);
}

TEST(Frame, SizeBoundsOfTheFixedAlternatives) {
    struct bound_case {
        message m;
        size_bound expected;
    };
    // Pairs are pieces, then bytes, and they add up: a node is 32 + 1 + 16 + 2 = 51, an arc three
    // nodes, 153, and a new range adds a 57-byte uuid, 210. Four requests are 4 * 173 plus 10 for
    // the count, 702. The widest result adds to the plain one two content pieces without bytes, a
    // label piece of 255 bytes, and two pieces and 11 bytes for each of three profile entries.
    const bound_case cases[] = {
        {chord::chord_request_ping{}, {0, 0}},
        {chord::config_directory_placeholder{}, {0, 0}},
        {chord::node_info{}, {5, 51}},
        {chord::chord_request_predecessor_changed{}, {5, 51}},
        {chord::chord_request_get_successor_of{}, {1, 32}},
        {chord::chord_request_new_range{}, {19, 210}},
        {chord::chord_request_node_stop{}, {2, 10}},
        {chord::chord_carrier_request{}, {16, 173}},
        {std::vector<chord::chord_carrier_request>(4), {65, 702}},
        {std::vector<chord::chord_carrier_reply>{}, {2, 20}},
        {chord::chord_carrier_reply{}, {20, 211}},
        {mvl::uuid{}, {4, 57}},
        {chord::arc{}, {15, 153}},
        {result{}, {10, 93}},
        {widest_result(), {10 + 2 + 1 + 6, 93 + 255 + 33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m.index());
        EXPECT_EQ(serialized_size_bound(c.m), c.expected);
    }
}

}  // namespace
}  // namespace mvl::protocol
