/*
 * Turns a statement payload into the bytes of one request message. An id is first checked against
 * the known statements; then one writer template runs over a counting sink, a buffer of the
 * counted size is made, and the same writer runs again over a sink that stores. Both passes must
 * see the same id and an unchanged payload, since the storing pass relies on the first one's
 * count. The result owns the buffer and says whether the message reads or writes.
 */
#include "client/wire/statement_messages.h"

#include <cstring>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"

namespace mvl::query {

namespace {

// The body is written twice by one routine: once counting its bytes, once into a buffer of
// exactly that size.
struct size_sink {
    // Total so far; raw adds its length without touching the pointer, so this pass reads no
    // contents through it.
    std::size_t size = 0;
    void raw(const void*, std::size_t n) { size += n; }
    void varint(std::uint64_t v) { size += serialization::varint_size(v); }
};

// Writes at a cursor that moves past each item. It does not know where the buffer ends, so
// whatever is written must have been counted by size_sink first.
struct byte_sink {
    std::uint8_t* at;
    void raw(const void* p, std::size_t n) {
        // An empty vector may hand out a null pointer, which memcpy must not be given even for 0
        // bytes.
        if (n == 0) return;
        std::memcpy(at, p, n);
        at += n;
    }
    void varint(std::uint64_t v) { at += serialization::encode_varint(at, v); }
};

// Holds the layout once for both sinks. A sink needs only raw and varint, and each part below
// comes down to those two, so a layout change here reaches the count and the bytes together.
template <class Sink>
struct body_writer {
    Sink& sink;

    void u8(std::uint8_t b) { sink.raw(&b, 1); }
    void boolean(bool b) { u8(b ? serialization::wire_true : serialization::wire_false); }
    void varint(std::uint64_t v) { sink.varint(v); }
    // Widened through int64 so that the sign is kept: -1 goes out as 2^64 - 1, not as 2^32 - 1.
    void signed32(std::int32_t v) { varint(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))); }
    // Shifting makes the order little-endian on any host: 0x0102 gives 02 01 and six zero bytes.
    void raw64(std::uint64_t v) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
        sink.raw(b, 8);
    }
    void text(const std::string& s) {
        varint(s.size());
        sink.raw(s.data(), s.size());
    }
    // Negative fields are written as their 64-bit two's complement value, without a separate sign.
    void time_point(const mvl::timespec& t) {
        varint(static_cast<std::uint64_t>(t.seconds));
        varint(static_cast<std::uint64_t>(t.nanoseconds));
    }
    void column_item(const statement_column_item& c) {
        u8(c.kind);
        varint(c.number);
        // Presence is decided by the optional, not by the text: a name that is set but empty still
        // writes true and then length 0.
        boolean(c.symbol_table.has_value());
        if (c.symbol_table) text(*c.symbol_table);
    }
    void columns(const statement_payload& p) {
        varint(p.columns.size());
        for (const statement_column& c : p.columns) {
            text(c.name);
            column_item(c.item);
        }
        varint(p.columns_trailer);
    }
    void numbers(const std::vector<std::uint64_t>& values) {
        varint(values.size());
        for (std::uint64_t v : values) raw64(v);
    }
    void ranges(const std::vector<statement_time_range>& rs) {
        varint(rs.size());
        for (const statement_time_range& r : rs) {
            time_point(r.begin);
            time_point(r.end);
        }
    }
    void keys(const std::vector<statement_key>& ks) {
        varint(ks.size());
        for (const statement_key& k : ks) {
            varint(k.key);
            text(k.text);
        }
    }
    // The type byte is the alternative's index, so the order of alternatives in statement_value
    // and assigned_value is part of the wire format; reordering them changes messages. The empty
    // alternative matches no branch and writes its byte 0 alone.
    template <class Variant>
    void tagged(const Variant& v) {
        u8(static_cast<std::uint8_t>(v.index()));
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::int64_t>) {
                    raw64(static_cast<std::uint64_t>(x));
                } else if constexpr (std::is_same_v<T, double>) {
                    // The bit pattern is copied, not converted: 1.0 is 0x3FF0000000000000 and ends
                    // in the bytes F0 3F.
                    std::uint64_t bits = 0;
                    std::memcpy(&bits, &x, 8);
                    raw64(bits);
                } else if constexpr (std::is_same_v<T, mvl::timespec>) {
                    time_point(x);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    text(x);
                } else if constexpr (std::is_same_v<T, std::pair<std::string, std::string>>) {
                    text(x.first);
                    text(x.second);
                }
            },
            v);
    }
    // The condition, where the payload has one, in place of the value.
    void value_or_condition(const statement_value& v, const statement_payload& p) {
        // The condition goes out as it stands, with no type byte or length in front, so its bytes
        // must already form a complete item.
        if (p.condition)
            sink.raw(p.condition->data(), p.condition->size());
        else
            tagged(v);
    }
    void assignments(const std::vector<statement_assignment>& as) {
        varint(as.size());
        for (const statement_assignment& a : as) {
            varint(a.key);
            tagged(a.value);
        }
    }
    // Unlike a tagged value, an integer here is a varint rather than eight raw bytes. The last
    // branch takes the string alternative, and std::get would throw for anything else.
    void argument(const request_argument& a) {
        u8(static_cast<std::uint8_t>(a.index()));
        if (const auto* n = std::get_if<std::int64_t>(&a)) {
            varint(static_cast<std::uint64_t>(*n));
        } else if (const auto* d = std::get_if<mvl::time::duration>(&a)) {
            signed32(d->years);
            signed32(d->months);
            signed32(d->days);
            varint(static_cast<std::uint64_t>(d->seconds));
            varint(static_cast<std::uint64_t>(d->nanoseconds));
        } else {
            text(std::get<std::string>(a));
        }
    }
    void select(const statement_payload& p) {
        const statement_select_body& s = p.select;
        // The payload's condition replaces the select body's own value; p.value is not written for
        // this message.
        value_or_condition(s.value, p);
        u8(s.byte);
        column_item(s.columns[0]);
        column_item(s.columns[1]);
        varint(s.aggregations.size());
        for (const statement_aggregation& a : s.aggregations) {
            u8(a.kind);
            text(a.first);
            text(a.second);
            varint(a.arguments.size());
            for (const request_argument& arg : a.arguments) argument(arg);
            varint(a.numbers[0]);
            varint(a.numbers[1]);
            column_item(a.column);
        }
        // The reverse of the boolean bytes: 4 announces the map, 128 its absence.
        u8(s.groups ? serialization::wire_false : serialization::wire_true);
        // A map that is set but empty writes the announcing byte and a count of 0, which differs
        // from no map at all.
        if (s.groups) {
            varint(s.groups->size());
            for (const statement_group& g : *s.groups) {
                text(g.name);
                varint(g.members.size());
                for (const statement_group_member& m : g.members) {
                    // A member's number takes eight raw bytes, while the key list writes its
                    // numbers as varints.
                    raw64(m.raw);
                    text(m.text);
                }
            }
        }
        for (std::int32_t v : s.small_numbers) signed32(v);
        varint(s.numbers[0]);
        varint(s.numbers[1]);
        keys(s.keys);
    }

    // The id goes out low byte first, then the flag byte: 134 starts the message with 86 00 00 in
    // hex. The head and columns are common to all ids; the switch adds the rest, and the order of
    // calls in each case is the order on the wire.
    void message(std::uint16_t id, const statement_payload& p) {
        u8(static_cast<std::uint8_t>(id));
        u8(static_cast<std::uint8_t>(id >> 8));
        u8(0);
        text(p.head);
        columns(p);
        switch (id) {
            case statement_ids::analyze:
                numbers(p.numbers);
                ranges(p.ranges);
                break;
            case statement_ids::delete_transactional:
                numbers(p.numbers);
                break;
            case statement_ids::delete_rows:
            case statement_ids::trim:
                ranges(p.ranges);
                break;
            case statement_ids::delete_where:
                ranges(p.ranges);
                value_or_condition(p.value, p);
                break;
            case statement_ids::delete_keyed_where:
                ranges(p.ranges);
                keys(p.keys);
                value_or_condition(p.value, p);
                break;
            case statement_ids::select_fetch:
                ranges(p.ranges);
                varint(p.select_number);
                select(p);
                break;
            case statement_ids::update:
                ranges(p.ranges);
                value_or_condition(p.value, p);
                assignments(p.assignments);
                break;
            // Not reached through build_statement_message, which refuses ids without a case above.
            default:
                break;
        }
    }
};

}  // namespace

// Must list the same ids as the switch in message: an id added only here would go out with just
// its head and columns, and one added only there would be refused.
bool is_statement_message(std::uint16_t id) noexcept {
    switch (id) {
        case statement_ids::select_fetch:
        case statement_ids::delete_where:
        case statement_ids::update:
        case statement_ids::delete_rows:
        case statement_ids::delete_keyed_where:
        case statement_ids::analyze:
        case statement_ids::trim:
        case statement_ids::delete_transactional:
            return true;
        default:
            return false;
    }
}

client::built_payload build_statement_message(std::uint16_t id, const statement_payload& payload) {
    client::built_payload result;
    // Refused before anything is counted or allocated, so the result carries just the error.
    if (!is_statement_message(id)) {
        result.error = serialization::make_error(serialization::serialization_error::unsupported_type);
        return result;
    }
    size_sink counted;
    body_writer<size_sink>{counted}.message(id, payload);
    shared_buffer buffer = make_shared_buffer(counted.size);
    byte_sink bytes{buffer->data()};
    body_writer<byte_sink>{bytes}.message(id, payload);
    // Only the select fetch counts as a read; the other seven ids, analyze included, are marked as
    // writes.
    result.payload_kind = id == statement_ids::select_fetch ? client::payload_reads : client::payload_writes;
    // The pointer and size are taken before the move below gives the buffer away; result.buffer
    // then keeps those bytes alive.
    result.bytes = {buffer->data(), buffer->size()};
    result.buffer = std::move(buffer);
    return result;
}

}  // namespace mvl::query
