// mvl::auth::acl: an entry's access-control list as the client reads and merges it, and the
// payload of the request that writes record sets back (message 101).
//
// - Wire form of a list (the content of a message-17 reply, and each set of message 101): varint64
//   count, then per record varint32 user id, varint64 privileges, varint64 inherited privileges.
// - merge_privileges / merge_inherited_privileges: a set of all ones is ignored; DENIED (bit 0)
//   absorbs every other privilege of the same field; only the low 20 bits of a set are kept;
//   merging ORs into what the user already has.
// - read_acl() merges record by record and stops at the first field that does not decode (what
//   was merged before stays); records are merged as read, so no count is trusted for memory.
// - Message 101: alias with NUL, then the second set, then the first (payload kind 5).
// Plain values; one thread per list.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "client/wire/carrier_payload.h"

namespace mvl::auth {

inline constexpr std::uint64_t denied = 1;

struct acl_entry {
    std::uint64_t privileges = 0;
    std::uint64_t inherited_privileges = 0;
    friend bool operator==(const acl_entry&, const acl_entry&) = default;
};

using acl = tsl::robin_map<std::uint32_t, acl_entry>;

// The field's new value and whether the user was inserted.
std::pair<std::uint64_t, bool> merge_privileges(acl& list, std::uint32_t user, std::uint64_t set);
std::pair<std::uint64_t, bool> merge_inherited_privileges(acl& list, std::uint32_t user, std::uint64_t set);

}  // namespace mvl::auth

namespace mvl::client {

serialization::error_code read_acl(std::span<const std::uint8_t> content, auth::acl& out);

// Sets are written in the list's iteration order.
built_payload build_entry_sets_update_request(std::string_view alias_with_nul, const auth::acl& first,
                                              const auth::acl& second);

}  // namespace mvl::client
