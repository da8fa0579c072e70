// The record-set update of one entry (message 101), sent to the entry's owner after a tagging
// transaction collected the tags' access-control lists: the alias with its NUL, then the second
// set, then the first. The node answers without content (content: network error 4, 0xA3000031).
// It goes through the single-entry road (entry_exchange.h): owner, flags 0, at most three
// attempts, and only those that cannot have reached the node are repeated. Calling thread.
#pragma once

#include "client/api/handle.h"
#include "client/wire/access_list.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

mvl_error_t entry_sets_update(api::handle& h, const api::entry_key& key, const auth::acl& first,
                              const auth::acl& second);

}  // namespace mvl::client
