// Writing a group key from its decoded values, in the layout of group_key.h: the 5-byte header
// (u32 total size, u8 item count), then per value its tag and payload (null 1 byte, interval 33,
// int64 and double 9, byte string 5 plus its length, timestamp 17). The record is allocated in
// one piece from the caller's arena; a list without values gives the null key, as stored keys
// have it. A list of more than 255 values, or one larger than 4 GiB, has no encoding: false.
// Arenas are not thread-safe.
#pragma once

#include <cstdint>

#include "client/wire/group_key.h"
#include "runtime/memory/buffer_arena.h"

namespace mvl::query {

std::uint64_t encoded_group_key_size(const decoded_group_key& values) noexcept;
bool encode_group_key(mvl::buffer_arena& arena, const decoded_group_key& values, group_key& out);

}  // namespace mvl::query
