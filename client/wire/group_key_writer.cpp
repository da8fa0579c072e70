/*
 * Builds the byte record of a group key in two passes over the same values: the first adds up the
 * sizes, the second writes into the block allocated for that sum. Nothing checks bounds while
 * writing, so item_size and the switch in encode_group_key must agree on the bytes of every
 * alternative.
 */
#include "client/wire/group_key_writer.h"

#include <cstring>
#include <limits>

namespace mvl::query {

namespace {

std::uint64_t item_size(const key_value& v) noexcept {
    switch (v.index()) {
        case 0:
            return 1;
        case 1:
            return 33;
        case 2:
        case 3:
            return 9;
        case 4: {
            const auto& b = std::get<4>(v);
            return 5 + (b ? b->size() : 0);
        }
        default:
            return 17;
    }
}

std::uint8_t* put(std::uint8_t* at, const void* bytes, std::size_t n) noexcept {
    // memcpy must not be given a null pointer, even for zero bytes.
    if (n != 0) std::memcpy(at, bytes, n);
    return at + n;
}

}  // namespace

std::uint64_t encoded_group_key_size(const decoded_group_key& values) noexcept {
    std::uint64_t size = group_key_header_size;
    // An int64 and a two-byte string come to 5 + 9 + 7 = 21 bytes.
    for (const key_value& v : values) size += item_size(v);
    return size;
}

bool encode_group_key(mvl::buffer_arena& arena, const decoded_group_key& values, group_key& out) {
    if (values.empty()) {
        out = nullptr;
        return true;
    }
    const std::uint64_t size = encoded_group_key_size(values);
    // The count must fit one byte and the size 32 bits, or the casts below would cut them
    // silently. Refusing before the allocation leaves the arena and out as they were.
    if (values.size() > 255 || size > std::numeric_limits<std::uint32_t>::max()) return false;
    std::uint8_t* record = arena.allocate(size);
    const auto size32 = static_cast<std::uint32_t>(size);
    const auto count = static_cast<std::uint8_t>(values.size());
    std::uint8_t* at = put(record, &size32, 4);
    at = put(at, &count, 1);
    for (const key_value& v : values) {
        *at++ = static_cast<std::uint8_t>(v.index());
        switch (v.index()) {
            case 0:
                break;
            case 1: {
                const auto& i = std::get<1>(v);
                const std::int64_t fields[4] = {i.begin.seconds, i.begin.nanoseconds, i.end.seconds,
                                                i.end.nanoseconds};
                at = put(at, fields, sizeof fields);
                break;
            }
            case 2:
                at = put(at, &std::get<2>(v), 8);
                break;
            case 3:
                at = put(at, &std::get<3>(v), 8);
                break;
            case 4: {
                const auto& b = std::get<4>(v);
                // A null pointer is written as length 0, so a reader cannot tell it from an empty
                // byte string; the null item has a tag of its own.
                const auto length = static_cast<std::uint32_t>(b ? b->size() : 0);
                at = put(at, &length, 4);
                if (length != 0) at = put(at, b->data(), length);
                break;
            }
            default: {
                const auto& t = std::get<5>(v);
                const std::int64_t fields[2] = {t.seconds, t.nanoseconds};
                at = put(at, fields, sizeof fields);
                break;
            }
        }
    }
    out = record;
    return true;
}

}  // namespace mvl::query
