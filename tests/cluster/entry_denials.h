// Per-entry access denial on the stand-in nodes: reads (message 1) of the chosen aliases are
// answered with kernel error "access denied", as a node enforcing the entry's access-control list
// would; every other read goes on to the handler the node had before. Call it once the cluster
// runs, before the reads; the denied aliases stay for the cluster's life.
#pragma once

#include <set>
#include <string>

namespace mvl::testing {

class cluster;

void deny_entry_reads(cluster& ring, std::set<std::string> aliases);

}  // namespace mvl::testing
