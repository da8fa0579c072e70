// The transaction steps (message 8) of a statement's node-addressed requests: those requests
// name no entry, so their participant is the node itself. A step with an empty name addressed by
// the node's own id is taken (success, nothing stored: the statement requests act at once);
// anything else goes on to the entry store's steps. Handlers run on the cluster's I/O thread.
#pragma once

#include "tests/cluster/cluster.h"

namespace mvl::testing {

void install_statement_step_handlers(node& self);

}  // namespace mvl::testing
