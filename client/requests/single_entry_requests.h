// The operations on one entry: blob read and update, integer read, add and put, and the
// privileges a user holds on an entry. Each sends one carrier request to the entry's owner through
// the single-entry road (entry_exchange.h) and decodes the one carrier reply:
//
//   operation                 id   payload after the envelope                        reply
//   blob_get                  1    alias, 0, 0, u8 0                                 content (maybe packed)
//   integer_get               1    alias, 0, 0, u8 1                                 value
//   blob_put                  30   alias, content (packed when allowed), expiry      nothing
//   blob_update               31   alias, content (packed when allowed), expiry      value 1: created
//   integer_add               72   alias, 8-byte addend, expiry (0, -1)              value: the sum
//   integer_put               70   alias, 8-byte value, expiry                       nothing
//   set_entry_privileges      16   alias, user, first, mask to revoke, mask to grant type byte, varint64
//   set_tagged_privileges     100  the same, once per tagged entry                   type byte, varint64
//   get_entry_privileges      17   alias                                             privilege records
// Aliases travel with their NUL. A failure the reply carries is translated with the remote
// origin; a reply payload missing where one is needed, or present where none may be, is
// 0xA3000031. Writes are tried again only when they cannot have reached the node.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/wire/access_list.h"
#include "client/wire/carrier_payload.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

struct privilege_change {
    std::string_view alias;  // with its NUL
    std::string_view user;
    std::uint64_t first = 0;
    std::uint64_t revoke = 0;
    std::uint64_t grant = 0;
};
// 16 or 100.
built_payload build_privilege_change_request(std::uint16_t message_id, const privilege_change& request);

struct privilege_outcome {
    std::uint8_t entry_type = 0;
    std::uint64_t value = 0;
};

// The content read back, unpacked when it came packed.
mvl_error_t blob_get(api::handle& h, const api::entry_key& key, std::vector<std::uint8_t>& content);
mvl_error_t integer_get(api::handle& h, const api::entry_key& key, std::int64_t& value);
// `compression` 0 sends the content as it is; otherwise a content of 64 bytes or more is packed
// when that makes it smaller. 0 when the entry existed, 0xB0000032 when this created it.
mvl_error_t blob_update(api::handle& h, const api::entry_key& key, std::span<const std::uint8_t> content,
                        const mvl::timespec& expiry, int compression);
// A new entry only: an existing one is the node's "already exists".
mvl_error_t blob_put(api::handle& h, const api::entry_key& key, std::span<const std::uint8_t> content,
                     const mvl::timespec& expiry, int compression);
// With `result` null the reply must carry no payload.
mvl_error_t integer_add(api::handle& h, const api::entry_key& key, std::int64_t amount, std::int64_t* result);
mvl_error_t integer_put(api::handle& h, const api::entry_key& key, std::int64_t value,
                        const mvl::timespec& expiry);
mvl_error_t set_entry_privileges(api::handle& h, const api::entry_key& key, privilege_outcome& outcome,
                                 std::string_view user, std::uint64_t first, std::uint64_t revoke,
                                 std::uint64_t grant);
// One request per entry of `tagged` (the tag's listing, in its order); the first failing status
// stops and is returned. Nothing to send is 0.
mvl_error_t set_tagged_privileges(api::handle& h, std::span<const std::string> tagged, std::string_view user,
                                  std::uint64_t grant, std::uint64_t revoke);
// The same for the entries the tag's links name, listed first (a listing failure is returned
// before anything is sent; a tag without entries is 0).
mvl_error_t set_tagged_privileges(api::handle& h, const api::entry_key& tag, std::string_view user,
                                  std::uint64_t grant, std::uint64_t revoke);
// The access list as read_acl() reads it; a missing entry is 0 with an empty list.
mvl_error_t get_entry_privileges(api::handle& h, const api::entry_key& key, auth::acl& records);

}  // namespace mvl::client
