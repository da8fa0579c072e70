// Attaching tags to an entry inside a transaction.
//
// For entry E and each tag T (k from 0) the requests are, in client-id order: E's metadata (id 0,
// message 2, options 0x24: E must exist), then T's creation as a tag entry (3k+1, message 150,
// type 5), T's access-control list (3k+2, message 17) and the link's creation (3k+3, message 91,
// the link named "..tag.'T'.'E'.tag"), all stamped with the transaction's identities.
// - Tolerated: an existing tag (kernel 2), a tag without list (kernel 1), and with Instance 1 an
//   existing link (kernel 19); with Instance 0 that is 0xB0000029. Any other failure is the
//   attachment's (the last one of a node's replies).
// - The tags' lists are merged and written to E once all requests succeeded (message 101); a list
//   that cannot be read fails the attachment, so no entry is left tagged without its list.
// - attach_tag() runs in a transaction of its own and finishes it (commit, or roll back on any
//   failure); attach_tags_in_transaction() leaves the caller's transaction open.
// - Names that contain an apostrophe or a byte outside printable ASCII are refused (0xC2000018)
//   before anything is sent: their link name would be ambiguous.
#pragma once

#include <mutex>
#include <span>
#include <vector>

#include "client/api/handle.h"
#include "client/requests/transaction.h"
#include "client/wire/access_list.h"
#include "runtime/names/entry_key.h"

namespace mvl::client {

template <int Instance>
struct attach_tag_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    auth::acl collected;
    std::mutex lock;

    boost::system::error_code decode_replies(const node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

mvl_error_t attach_tag(api::handle& h, const api::entry_key& entry, const api::entry_key& tag);
mvl_error_t attach_tags_in_transaction(api::handle& h, transaction& t, const api::entry_key& entry,
                                       const std::vector<api::entry_key>& tags);

// The link of the tag to the entry; the empty key when either name cannot be part of a link.
api::entry_key make_tag_link_key(const api::entry_key& tag, const api::entry_key& entry);

}  // namespace mvl::client
