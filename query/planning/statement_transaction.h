// The transaction a statement's requests run in.
//
// - prepare_transaction(): a fresh timestamp into the context's token from the node owning the
//   all-zero key; a transaction already open is then released (its end goes out once) and a new
//   one is built over a copy of the token. A failed timestamp request returns its status and
//   leaves the token and the open transaction as they were.
// Calling thread.
#pragma once

#include "client/api.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

mvl_error_t prepare_transaction(api::handle& h, query_context& context);

}  // namespace mvl::query
