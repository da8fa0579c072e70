/*
 * Sizes, writes and reads the body of a message by visiting the variant with one function object
 * per job. A sender asks serialized_size_bound() for the room it needs, then serialize_message()
 * appends the fields of the current alternative; the index byte is not written here. A receiver
 * calls read_message_body(), which takes that byte, switches the variant through a table of
 * emplacers and then fills the fields in. The three visitors are parallel lists: a field added to
 * one needs its counterpart in the others, in the same order for writing and reading.
 */
#include "client/wire/message.h"

#include <array>
#include <utility>

#include "runtime/serialization/counted_vectors.h"

namespace mvl::protocol {

using namespace serialization;

namespace {

// Gives {pieces, bytes} for an alternative. A bound must cover what write_visitor emits for the
// same type. std::visit does not compile when no overload accepts an alternative, but nothing
// checks the numbers.
struct bound_visitor {
    size_bound operator()(const chord::chord_request_ping&) const noexcept { return {0, 0}; }
    size_bound operator()(const chord::chord_request_timestamp&) const noexcept { return {0, 0}; }
    size_bound operator()(const chord::chord_request_config&) const noexcept { return {0, 0}; }
    size_bound operator()(const chord::config_directory_placeholder&) const noexcept { return {0, 0}; }
    size_bound operator()(const chord::chord_request_predecessor_changed&) const noexcept {
        return {chord::node_info_pieces_bound, chord::node_info_bytes_bound};
    }
    size_bound operator()(const chord::node_info&) const noexcept {
        return {chord::node_info_pieces_bound, chord::node_info_bytes_bound};
    }
    size_bound operator()(const chord::chord_request_get_successor_of&) const noexcept { return {1, 32}; }
    size_bound operator()(const chord::chord_request_closest_preceding_finger&) const noexcept {
        return {1, 32};
    }
    size_bound operator()(const chord::chord_request_new_range&) const noexcept {
        return {chord::arc_pieces_bound + uuid_pieces_bound, chord::arc_bytes_bound + uuid_bytes_bound};
    }
    // The length of the reason is not part of the bound: two pieces and ten scratch bytes have to
    // be enough for write_blob() with a text of any size.
    size_bound operator()(const chord::chord_request_node_stop&) const noexcept { return {2, 10}; }
    size_bound operator()(const chord::chord_carrier_request& r) const noexcept {
        return {chord::carrier_request_pieces_bound + r.payload_pieces.size(),
                chord::carrier_request_bytes_bound};
    }
    size_bound operator()(const std::vector<chord::chord_carrier_request>& v) const noexcept {
        const std::uint64_t n = v.size();
        // The added 1, like the 10 bytes below, leaves room for the count, so an empty list still
        // gets {1, 10}. Two requests with 3 and 0 payload pieces need 2 *
        // carrier_request_pieces_bound + 1 + 3 pieces; payloads add pieces but no bytes.
        std::uint64_t pieces = chord::carrier_request_pieces_bound * n + 1;
        for (const auto& r : v) pieces += r.payload_pieces.size();
        return {pieces, chord::carrier_request_bytes_bound * n + 10};
    }
    size_bound operator()(const chord::chord_carrier_reply& r) const noexcept {
        const size_bound b = result_size_bound(r.result);
        return {b.pieces + chord::carrier_reply_pieces_bound, b.bytes + chord::carrier_reply_bytes_bound};
    }
    size_bound operator()(const std::vector<chord::chord_carrier_reply>& v) const noexcept {
        // Starts with room for the count, so an empty list gives {2, 20}. The replies are summed,
        // not multiplied, because the bound of a reply depends on the result it carries.
        size_bound total{2, 20};
        for (const auto& r : v) {
            const size_bound b = (*this)(r);
            total.pieces += b.pieces;
            total.bytes += b.bytes;
        }
        return total;
    }
    size_bound operator()(const mvl::uuid&) const noexcept { return {uuid_pieces_bound, uuid_bytes_bound}; }
    size_bound operator()(const chord::arc&) const noexcept {
        return {chord::arc_pieces_bound, chord::arc_bytes_bound};
    }
    size_bound operator()(const result& r) const noexcept { return result_size_bound(r); }
};

// The members are references, so the const operators still advance the caller's cursor. A
// predecessor change and a plain node_info produce the same body, as do the two id requests; the
// index byte is what tells them apart.
struct write_visitor {
    output_buffers& out;
    write_cursor& cur;

    void operator()(const chord::chord_request_ping&) const noexcept {}
    void operator()(const chord::chord_request_timestamp&) const noexcept {}
    void operator()(const chord::chord_request_config&) const noexcept {}
    void operator()(const chord::config_directory_placeholder&) const noexcept {}
    void operator()(const chord::chord_request_predecessor_changed& v) const {
        chord::write_node_info(out, cur, v.predecessor);
    }
    void operator()(const chord::node_info& v) const { chord::write_node_info(out, cur, v); }
    void operator()(const chord::chord_request_get_successor_of& v) const { write_id(out, cur, v.id); }
    void operator()(const chord::chord_request_closest_preceding_finger& v) const {
        write_id(out, cur, v.id);
    }
    void operator()(const chord::chord_request_new_range& v) const {
        chord::write_arc(out, cur, v.range);
        write_uuid(out, cur, v.uuid);
    }
    void operator()(const chord::chord_request_node_stop& v) const {
        write_blob(out, cur, v.reason.data(), v.reason.size());
    }
    void operator()(const chord::chord_carrier_request& v) const {
        chord::write_carrier_request(out, cur, v);
    }
    void operator()(const std::vector<chord::chord_carrier_request>& v) const {
        // The count goes first because the reader must know how many elements follow; for an empty
        // list it is the whole body.
        write_count(out, cur, v.size());
        for (const auto& r : v) chord::write_carrier_request(out, cur, r);
    }
    void operator()(const chord::chord_carrier_reply& v) const { chord::write_carrier_reply(out, cur, v); }
    void operator()(const std::vector<chord::chord_carrier_reply>& v) const {
        write_count(out, cur, v.size());
        for (const auto& r : v) chord::write_carrier_reply(out, cur, r);
    }
    void operator()(const mvl::uuid& v) const { write_uuid(out, cur, v); }
    void operator()(const chord::arc& v) const { chord::write_arc(out, cur, v); }
    void operator()(const result& v) const { write_result(out, cur, v); }
};

// Fills the alternative already in place and never changes which one the variant holds. The empty
// requests consume nothing and succeed.
struct read_visitor {
    input_stream& in;

    error_code operator()(chord::chord_request_ping&) const noexcept { return {}; }
    error_code operator()(chord::chord_request_timestamp&) const noexcept { return {}; }
    error_code operator()(chord::chord_request_config&) const noexcept { return {}; }
    error_code operator()(chord::config_directory_placeholder&) const noexcept { return {}; }
    error_code operator()(chord::chord_request_predecessor_changed& v) const {
        return chord::read_node_info(in, v.predecessor);
    }
    error_code operator()(chord::node_info& v) const { return chord::read_node_info(in, v); }
    error_code operator()(chord::chord_request_get_successor_of& v) const { return read_id(in, v.id); }
    error_code operator()(chord::chord_request_closest_preceding_finger& v) const {
        return read_id(in, v.id);
    }
    error_code operator()(chord::chord_request_new_range& v) const {
        // Arc before uuid, as write_visitor lays them down. The uuid read is passed as a lambda,
        // so it has not begun when read_next() receives the outcome of the arc.
        error_code ec = chord::read_arc(in, v.range);
        read_next(ec, [&] { return read_uuid(in, v.uuid); });
        return ec;
    }
    error_code operator()(chord::chord_request_node_stop& v) const { return read_string(in, v.reason); }
    error_code operator()(chord::chord_carrier_request& v) const {
        return chord::read_carrier_request(in, v);
    }
    error_code operator()(std::vector<chord::chord_carrier_request>& v) const {
        return read_vector(
            in, v,
            [](input_stream& s, chord::chord_carrier_request& r) {
                return chord::read_carrier_request(s, r);
            },
            chord::carrier_request_min_bytes);
    }
    error_code operator()(chord::chord_carrier_reply& v) const { return chord::read_carrier_reply(in, v); }
    error_code operator()(std::vector<chord::chord_carrier_reply>& v) const {
        return read_vector(
            in, v,
            [](input_stream& s, chord::chord_carrier_reply& r) { return chord::read_carrier_reply(s, r); },
            chord::carrier_reply_min_bytes);
    }
    error_code operator()(mvl::uuid& v) const { return read_uuid(in, v); }
    error_code operator()(chord::arc& v) const { return chord::read_arc(in, v); }
    error_code operator()(result& v) const { return read_result(in, v); }
};

// Turns an index known at run time into emplace<I>(), which needs it at compile time. The
// captureless lambdas convert to plain function pointers: emplacers[4] runs m.emplace<4>() and
// leaves a chord_request_get_successor_of with a value-initialized id.
template <std::size_t... I>
constexpr auto make_emplacers(std::index_sequence<I...>) {
    return std::array<void (*)(message&), sizeof...(I)>{[](message& m) { m.template emplace<I>(); }...};
}
// Holds entries 0 to 16, so the index must be checked before the lookup; keep_alternative, 17, is
// already one past the end.
constexpr auto emplacers = make_emplacers(std::make_index_sequence<message_alternatives>());

}  // namespace

// m must hold a value: for a valueless variant std::visit throws std::bad_variant_access, which
// noexcept turns into std::terminate.
size_bound serialized_size_bound(const message& m) noexcept {
    return std::visit(bound_visitor{}, m);
}

void serialize_message(output_buffers& out, write_cursor& cur, const message& m) {
    std::visit(write_visitor{out, cur}, m);
}

// An unreadable index byte, or one above 17, returns with m untouched. Once the alternative has
// been replaced the old value is gone, and a failing field leaves the new one partly filled.
error_code read_message_body(input_stream& in, message& m) {
    std::uint8_t index = 0;
    if (error_code ec = read_u8(in, index)) return ec;
    if (index > keep_alternative) return inconsistent_result();
    if (index < message_alternatives) {
        // Replaces the value even when m already holds this alternative, so no field of an earlier
        // message survives. Index 17 skips this and reads over the existing value.
        emplacers[index](m);
    } else if (m.valueless_by_exception()) {
        // There is no alternative to keep, and std::visit below would throw instead of returning
        // an error.
        return inconsistent_result();
    }
    return std::visit(read_visitor{in}, m);
}

}  // namespace mvl::protocol
