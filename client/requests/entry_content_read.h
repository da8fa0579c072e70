// The entry content read (message 2): the stored content of an entry and the numbers, flags and
// descriptors the node keeps beside it (client/wire/entry_content.h), fetched from the owner.
//
// The request is built behind 13 bytes of room for the frame header, so that a sender can put the
// header in front without a copy; the payload views the bytes after that room.
#pragma once

#include <string_view>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/wire/carrier_payload.h"
#include "client/wire/entry_content.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

inline constexpr std::size_t frame_header_room = 13;

// `name` is the entry's name with its NUL (the length counts it).
built_payload build_entry_content_request(std::string_view name);

// 0, or: a loop error translated with the local origin; a carried failure with the remote one;
// 0xA3000031 when the reply has no content; a record that does not decode, the local origin.
// The destination changes only on success.
mvl_error_t read_entry_content(api::handle& h, const api::entry_key& key, entry_content& destination);

}  // namespace mvl::client
