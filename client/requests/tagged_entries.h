// The entries that carry a tag, found through the names of their tag links: every link of tag T
// begins with "..tag.'T'.", every link of entry E ends with ".'E'.tag".
//
// - get_entry_metadata_in_transaction(): the entry's type, read by one transactional request
//   (message 2; a read, so the transaction does not remember it).
// - list_tagged_entries(): 0 with the output untouched when the tag does not exist or has no
//   link; 0xB1000022 when the entry is not a tag; 0xC2000018 for a tag name no link can be made
//   of (an apostrophe or a byte outside printable ASCII), which would otherwise list the links of
//   other tags.
// - parse_tag_links(): the entry part of each listed link name, in list order; a name that is no
//   link is logged ("*** cannot parse tag link {}") and left out.
// Calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "client/requests/transaction.h"
#include "client/wire/alias_list.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

std::pair<std::uint8_t, mvl_error_t> get_entry_metadata_in_transaction(transaction& t,
                                                                       const api::entry_key& key);
mvl_error_t list_tagged_entries(api::handle& h, transaction& t, const api::entry_key& tag,
                                std::vector<std::string>& output);
std::vector<std::string>& parse_tag_links(std::vector<std::string>& output, const alias_list& listed);

// The link prefix of a tag and the link suffix of an entry; empty for a name no link can be made of.
std::string tag_prefix_of_key(const api::entry_key& key);
std::string tag_suffix_of_key(const api::entry_key& key);

}  // namespace mvl::client
