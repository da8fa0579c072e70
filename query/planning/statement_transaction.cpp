/*
 * Fetches the timestamp into a local token and touches the context only once that has succeeded.
 */
#include "query/planning/statement_transaction.h"

#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "query/runner/query_context.h"

namespace mvl::query {

mvl_error_t prepare_transaction(api::handle& h, query_context& context) {
    client::transaction_token token;
    if (const mvl_error_t s = client::acquire_timestamp(token, h, chord::entry_id{}, false, true);
        s != MVL_SUCCESS)
        return s;
    context.token = std::move(token);
    context.transaction.reset();  // releases the open one
    // The new transaction is given context.token, so the token has to be assigned first.
    context.transaction.emplace(h, context.token);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
