// The argument checks in front of the ring-wide alias listings (alias_listing.h).
//
// - prefix_get(): names beginning (mode 1) or ending (mode 2) with the affix; prefix_suffix_get():
//   names with both (mode 4 when the suffix matches fewer names, else 3). A maximum count of 0 or
//   less gives 0xC2000018 before anything is sent.
// - type_get(): names of entries of one type; a negative maximum gives 0xC2000018, 0 means no
//   limit.
// - The nodes are sent the caller's maximum; the merged list is cut at that maximum, clamped to
//   2^32 - 1 names (never reduced to its low 32 bits, which would cut 2^32 to nothing).
// Statuses are the listing's: 0 with at least one name, 0xB1000008 with none, or an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/api.h"
#include "client/wire/alias_list.h"

namespace mvl::api {
class handle;
}

namespace mvl::client {

inline constexpr std::uint64_t listing_cut_limit = 0xFFFFFFFFu;

mvl_error_t prefix_get(api::handle* h, std::uint8_t mode, std::string_view affix, std::int64_t maximum,
                       alias_list& out, bool flag);
mvl_error_t prefix_suffix_get(api::handle* h, std::uint8_t mode, std::string_view prefix,
                              std::string_view suffix, std::int64_t maximum, alias_list& out, bool flag);
mvl_error_t type_get(api::handle* h, alias_list& out, std::uint8_t entry_type, std::int64_t maximum);

}  // namespace mvl::client
