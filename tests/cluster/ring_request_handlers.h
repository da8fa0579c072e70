// The stand-in node's answers to the requests addressed to every node of the ring rather than to
// an entry's owner:
//
//   131        alias blob (with its NUL; length 0 for no alias)   the node's disk usage: content
//                                                                 u8 0 and varint64 the bytes of
//                                                                 the contents the node holds
//   143, 147, 149
//              a statement message (its body is not read)         success and no content; 143
//                                                                 an empty broken-shard list, 147
//                                                                 count and bytes 0
//              (canned 143 and 147 answers per table: statement_answers.h; 134 is answered from
//              the stored rows, column_rows.h, and 137, 138, 139 and 142 change them,
//              statement_changes.h)
//
// Both must come with option 8 (131) or 56 (the statements), addressed by the node's own id; anything
// else is kernel error "unexpected value", so a test sees a request sent the wrong way. Tests
// replace a handler (carrier_handlers::set) for canned answers. Handlers run on the cluster's I/O
// thread.
#pragma once

#include "tests/cluster/entry_store.h"

namespace mvl::testing {

inline constexpr std::uint16_t disk_usage_option = 8;
inline constexpr std::uint16_t statement_option = 56;

void install_ring_request_handlers(node& self, entry_store& store);

}  // namespace mvl::testing
