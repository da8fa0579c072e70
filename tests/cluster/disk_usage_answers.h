// The stand-in node's answer to an entry's disk usage (message 19): the request carries the
// entry's name (with its NUL); the answer's content is the entry's type byte, then as a varint
// the bytes of the content the node holds for it. A name another node owns is chord error
// "wrong peer", a missing entry kernel "entry not found". Runs on the cluster's I/O thread.
#pragma once

#include "tests/cluster/entry_store.h"

namespace mvl::testing {

void install_disk_usage_handler(cluster& ring, node& self, entry_store& store);

}  // namespace mvl::testing
