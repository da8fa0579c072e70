/*
 * Sends a transaction's grouped requests with a policy that reports every reply's messages and
 * reduces one node's replies to a single error code.
 */
#include "client/requests/commit_batch.h"

namespace mvl::client {

boost::system::error_code commit_batch_policy::decode_replies(
    const node_group& group, std::span<const chord::chord_carrier_reply> replies) {
    boost::system::error_code first;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const chord::chord_carrier_reply& reply = replies[i];
        add_reply_messages(sink, i < group.entry_names.size() ? group.entry_names[i] : std::string_view{},
                           reply);
        // The loop does not stop at a failure: for replies ok, A, B the result is A, yet B's
        // messages still reach the sink.
        if (!first && reply.result.error.failed()) first = reply.result.error;
    }
    return first;
}

mvl_error_t commit_batch(api::handle& h, request_state& state, transaction& t) {
    commit_batch_policy policy{&h.messages()};
    return run_transactional_batch(h, state, t, policy);
}

}  // namespace mvl::client
