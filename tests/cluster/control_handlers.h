// The stand-in node's answers to the messages that change settings rather than entry contents:
//
//   29   u8 kind, varint64 length, text     the user configuration reload; answered with
//                                           success and no content (kind 1 carries no text)
//   101  name, set, set                     the record sets of an entry's access-control list:
//                                           each set a varint64 count of (varint32 user,
//                                           varint64, varint64); every record of both sets is
//                                           ORed into the entry's list (acl_record per user)
// A malformed request is a serialization error, a name another node owns chord "wrong peer", a
// missing entry kernel "entry not found". Handlers run on the cluster's I/O thread.
#pragma once

#include "tests/cluster/entry_store.h"

namespace mvl::testing {

void install_control_handlers(cluster& ring, node& self, entry_store& store);

}  // namespace mvl::testing
