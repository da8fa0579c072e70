// Ring-wide alias listings: every node of the ring is asked once, the answers are merged into one
// sorted list without duplicates, cut to the caller's maximum (the smallest names stay) and made
// C strings (alias_list::finish()).
//
// - by one affix (message 10), by prefix and suffix (102), by entry type (18); the caller passes
//   the request's fields and an empty list.
// - Statuses: 0xC200001C invalid handle, 0xC2000018 a list that is not empty, 0xD2000012 no node
//   or a node without follower, 0xE3000002 a walk that meets a node twice, a node's failure,
//   0xB1000008 when nothing is listed. A connection-class failure empties the handle's ring view
//   so that the next operation walks the ring again.
// - A node whose answer has no content has nothing to list.
// Calling thread; the list is the caller's.
#pragma once

#include <cstdint>

#include "client/api/handle.h"
#include "client/wire/alias_list.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/entry_payloads.h"

namespace mvl::client {

mvl_error_t list_aliases_by_affix(api::handle& h, alias_list& out, const affix_listing& request,
                                  std::uint64_t maximum);
mvl_error_t list_aliases_by_affixes(api::handle& h, alias_list& out, const list_by_affixes_request& request,
                                    std::uint64_t maximum);
mvl_error_t list_aliases_by_type(api::handle& h, alias_list& out, const list_by_type_request& request,
                                 std::uint64_t maximum);

// The names that begin (kind 1) or end (kind 2) with the affix, all of them; the tag operations'
// listing.
mvl_error_t list_all_by_affix(api::handle& h, alias_list& out, std::string_view affix, std::uint8_t kind,
                              bool flag);

// A connection-class failure (origin 0xD with severity) empties the ring view; the status is returned.
mvl_error_t note_connection_error(api::handle& h, mvl_error_t status);

}  // namespace mvl::client
