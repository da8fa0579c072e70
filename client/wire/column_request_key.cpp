/*
 * Hashes column request keys for map lookup and decodes them from a node's reply. The hash is a
 * chain in which each step takes in the result of the one before, so the order of the pieces
 * counts as well as their bytes. Decoding nests in wire order: the key reader takes the kind, then
 * the table and column, then the argument list, whose elements go through the argument reader.
 * Values are read straight into the destination, so a failed read can leave it partly filled.
 */
#include "client/wire/column_request_key.h"

#include <xxhash.h>

#include "client/wire/column_chunk.h"

namespace mvl::query {

namespace {

std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed) noexcept {
    return XXH3_64bits_withSeed(data, size, seed);
}

std::uint64_t hash_argument(const request_argument& argument, std::uint64_t seed) noexcept {
    // The alternative's index goes in first, so an integer and an 8-character text made of the
    // same 8 bytes hash differently.
    seed = hash_bytes(&seed, sizeof seed, argument.index());
    if (const auto* integer = std::get_if<std::int64_t>(&argument)) return hash_bytes(integer, 8, seed);
    if (const auto* text = std::get_if<std::string>(&argument))
        return hash_bytes(text->data(), text->size(), seed);
    const auto& d = std::get<mvl::time::duration>(argument);
    // Widening the fields into one array of five 64-bit values hashes exactly 40 bytes, with no
    // struct padding that could make equal durations differ.
    const std::int64_t fields[5] = {d.years, d.months, d.days, d.seconds, d.nanoseconds};
    return hash_bytes(fields, sizeof fields, seed);
}

}  // namespace

std::size_t column_request_key_hash::operator()(const column_request_key& key) const noexcept {
    // The table's identity is left out because equality ignores it: equal keys must hash alike
    // whether or not it is set.
    std::uint64_t h = hash_bytes(key.column.table.data(), key.column.table.size(), key.kind);
    h = hash_bytes(&h, sizeof h, key.column.table.size());  // "ab"+"c" and "a"+"bc" apart
    h = hash_bytes(key.column.column.data(), key.column.column.size(), h);
    for (const request_argument& argument : key.arguments) h = hash_argument(argument, h);
    return static_cast<std::size_t>(h);
}

}  // namespace mvl::query

namespace mvl::serialization {

namespace {

// A tag byte and a varint, or a tag byte and an empty string's length: the least an argument takes.
constexpr std::uint32_t min_argument_bytes = 2;

// The calendar fields keep the low 32 bits of what they read.
void read_next_low32(error_code& ec, input_stream& in, std::int32_t& field) noexcept {
    std::uint64_t raw = 0;
    read_next(ec, in, raw);
    // Only the low half survives: 0x100000005 gives 5, and 64 set bits give -1. After an error the
    // field keeps its old value.
    if (!ec) field = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
}

}  // namespace

error_code read_table_column_id(input_stream& in, query::table_column_id& column) {
    if (error_code ec = read_string(in, column.table)) return ec;
    // c_str() guarantees a NUL at index size(), so the extra byte is in bounds: "ab" passes 3
    // bytes, an empty name 1.
    column.table_id = chord::make_id(column.table.c_str(), column.table.size() + 1);
    return read_string(in, column.column);
}

error_code read_request_argument(input_stream& in, query::request_argument& argument) {
    std::uint8_t tag = 0;
    if (error_code ec = read_u8(in, tag)) return ec;
    switch (tag) {
        case 0:
            argument.emplace<0>();
            break;
        case 1:
            argument.emplace<1>();
            break;
        case 2:
            argument.emplace<2>();
            break;
        case 3:
            // A valueless variant holds no alternative to read into, and std::get below would
            // throw on it.
            if (argument.valueless_by_exception()) return inconsistent_result();
            break;
        default:
            return inconsistent_result();
    }
    error_code ec;
    // The payload is chosen by the alternative now held, not by the tag, which lets tag 3 share
    // this path.
    if (auto* integer = std::get_if<std::int64_t>(&argument)) {
        read_next_signed(ec, in, *integer);
    } else if (auto* d = std::get_if<mvl::time::duration>(&argument)) {
        read_next_low32(ec, in, d->years);
        read_next_low32(ec, in, d->months);
        read_next_low32(ec, in, d->days);
        read_next_signed(ec, in, d->seconds);
        read_next_signed(ec, in, d->nanoseconds);
    } else {
        ec = read_string(in, std::get<std::string>(argument));
    }
    return ec;
}

error_code read_request_arguments(input_stream& in, query::request_arguments& arguments) {
    // At 2 bytes or more each, 10 bytes left can hold at most 5 arguments.
    return read_vector(in, arguments, read_request_argument, min_argument_bytes);
}

error_code read_column_request_key(input_stream& in, query::column_request_key& key) {
    error_code ec;
    read_next_u8(ec, in, key.kind);
    read_next(ec, [&] { return read_table_column_id(in, key.column); });
    read_next(ec, [&] { return read_request_arguments(in, key.arguments); });
    return ec;
}

}  // namespace mvl::serialization
