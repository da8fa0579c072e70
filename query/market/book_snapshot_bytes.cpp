// The snapshot content of a book (all integers little-endian, varints unsigned LEB128, doubles
// their 8 IEEE-754 bytes):
//   book sequence         varint
//   bid side, ask side    u16 magic 0x0C01, u16 version 4, varint count, count x
//                         (16-byte id, varint sequence, f64 price, f64 size); removed orders are
//                         not written
//   bid, ask history      varint count, count x (varint seconds, varint nanoseconds, both
//                         two's complement, f64 price, f64 amount), in timestamp order
// Nothing follows; bytes after the last block are ignored when reading.
#include <bit>
#include <cstring>

#include "query/market/order_book.h"

namespace mvl::finance {

namespace {

constexpr std::uint16_t side_magic = 0x0C01;
constexpr std::uint16_t side_version = 4;
// The largest record of each kind and of the fixed fields, so that one buffer is sized once.
constexpr std::size_t largest_order_record = 16 + 10 + 8 + 8;
constexpr std::size_t largest_history_record = 10 + 10 + 8 + 8;
constexpr std::size_t largest_fixed_part = 10 + 2 * (2 + 2 + 10) + 2 * 10;
// The smallest: a one-byte varint in place of each.
constexpr std::uint32_t smallest_order_record = 16 + 1 + 8 + 8;
constexpr std::uint32_t smallest_history_record = 1 + 1 + 8 + 8;

using serialization::output_buffers;
using serialization::write_cursor;

void write_double(output_buffers& out, write_cursor& cur, double value) {
    serialization::write_u64(out, cur, std::bit_cast<std::uint64_t>(value));
}

void write_side(output_buffers& out, write_cursor& cur, const book_side& side) {
    serialization::write_u16(out, cur, side_magic);
    serialization::write_u16(out, cur, side_version);
    serialization::write_varint64(out, cur, side.live_count());
    for (const book_order& order : side.orders) {
        if (order.removed()) continue;
        serialization::write_copied_bytes(out, cur, order.id.data(), order.id.size());
        serialization::write_varint64(out, cur, order.sequence);
        write_double(out, cur, order.price);
        write_double(out, cur, order.size);
    }
}

void write_history(output_buffers& out, write_cursor& cur, const top_of_book_history& history) {
    serialization::write_varint64(out, cur, history.entries.size());
    for (const auto& [when, top] : history.entries) {
        serialization::write_timespec(out, cur, when);
        write_double(out, cur, top.price);
        write_double(out, cur, top.amount);
    }
}

serialization::error_code read_double(serialization::input_stream& in, double& value) noexcept {
    std::uint64_t bits = 0;
    if (auto ec = serialization::read_u64(in, bits)) return ec;
    value = std::bit_cast<double>(bits);
    return {};
}

serialization::error_code read_side(serialization::input_stream& in, std::vector<book_order>& orders) {
    std::uint16_t magic = 0;
    std::uint16_t version = 0;
    std::uint64_t count = 0;
    if (auto ec = serialization::read_u16(in, magic)) return ec;
    if (magic != side_magic) return serialization::unexpected_byte();
    if (auto ec = serialization::read_u16(in, version)) return ec;
    if (version != side_version) return serialization::unsupported_type();
    if (auto ec = serialization::read_varint64(in, count)) return ec;
    // Checked before anything is reserved: a count the bytes cannot hold is a cut content.
    if (count > in.left / smallest_order_record) return serialization::unexpected_end();
    orders.assign(static_cast<std::size_t>(count), book_order{});
    for (book_order& order : orders) {
        if (in.left < order.id.size()) return serialization::unexpected_end();
        std::memcpy(order.id.data(), in.next, order.id.size());
        in.skip(static_cast<std::uint32_t>(order.id.size()));
        if (auto ec = serialization::read_varint64(in, order.sequence)) return ec;
        if (auto ec = read_double(in, order.price)) return ec;
        if (auto ec = read_double(in, order.size)) return ec;
    }
    return {};
}

using history_entries = std::vector<std::pair<mvl::timespec, top_of_book>>;

serialization::error_code read_history(serialization::input_stream& in, history_entries& entries) {
    std::uint64_t count = 0;
    if (auto ec = serialization::read_varint64(in, count)) return ec;
    if (count > in.left / smallest_history_record) return serialization::unexpected_end();
    entries.assign(static_cast<std::size_t>(count), {});
    for (auto& [when, top] : entries) {
        if (auto ec = serialization::read_timespec(in, when)) return ec;
        if (auto ec = read_double(in, top.price)) return ec;
        if (auto ec = read_double(in, top.amount)) return ec;
    }
    return {};
}

void insert_history(top_of_book_history& history, const history_entries& entries) {
    for (const auto& [when, top] : entries) history.add(when, top);
}

}  // namespace

std::size_t order_book::write_snapshot(buffer& bytes) const {
    const std::size_t bound =
        largest_order_record * (bids.live_count() + asks.live_count()) +
        largest_history_record * (bid_history.entries.size() + ask_history.entries.size()) +
        largest_fixed_part;
    bytes.resize(bound);
    output_buffers pieces;
    write_cursor cur(bytes.data(), bytes.size());
    serialization::write_varint64(pieces, cur, sequence);
    write_side(pieces, cur, bids);
    write_side(pieces, cur, asks);
    write_history(pieces, cur, bid_history);
    write_history(pieces, cur, ask_history);
    return static_cast<std::size_t>(pieces.total_length());
}

serialization::error_code order_book::deserialize(std::span<const std::uint8_t> bytes) {
    serialization::input_stream in(bytes);
    // Everything is decoded aside first, so that a failure anywhere leaves no half-read book.
    std::uint64_t read_sequence = 0;
    std::vector<book_order> bid_orders;
    std::vector<book_order> ask_orders;
    history_entries bid_entries;
    history_entries ask_entries;
    serialization::error_code ec = serialization::read_varint64(in, read_sequence);
    serialization::read_next(ec, [&] { return read_side(in, bid_orders); });
    serialization::read_next(ec, [&] { return read_side(in, ask_orders); });
    serialization::read_next(ec, [&] { return read_history(in, bid_entries); });
    serialization::read_next(ec, [&] { return read_history(in, ask_entries); });
    if (ec) {
        clear();
        return ec;
    }
    sequence = read_sequence;
    bids.rebuild(std::move(bid_orders));
    asks.rebuild(std::move(ask_orders));
    insert_history(bid_history, bid_entries);
    insert_history(ask_history, ask_entries);
    return {};
}

}  // namespace mvl::finance
