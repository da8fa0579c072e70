// The stand-in node's column drops and renamings, beside the catalogue's own handlers:
//
//   148  table, count, names          removes every column of each name
//   140  table, count, (old, new)...  renames every column of each old name
// Sent inside a transaction (option 0x20 with its uuid), these and 118 are checked at once and
// change the catalogue only when the transaction's step on the table's entry commits it (2 or 4);
// a release (3) forgets them. Outside a transaction they change it at once. Missing tables are kernel
// "entry not found", names another node owns chord "wrong peer", and an unknown column kernel
// "no such column" with the table left as it was. Handlers run on the cluster's I/O thread.
#pragma once

namespace mvl::testing {

class cluster;
class node;

void install_column_change_handlers(cluster& ring, node& self);

}  // namespace mvl::testing
