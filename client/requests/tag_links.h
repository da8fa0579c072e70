// The tag links of entries for the query engine: every entry's request (carrier message 10 over
// the tag-entry ending ".'{entry}'.tag") goes to every node of the request state's ring snapshot,
// found by walking the snapshot from its first node to each node's follower; e entries on a ring
// of k nodes hold e x k carrier requests, all of one entry sharing one payload buffer.
// The policy gathers, per tagged entry, the tags named by the tag entries the nodes list; a node
// answering "entry not found" contributes nothing. Its decode runs on the event loop per node,
// so the result map has its own lock.
#pragma once

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/network/node_groups.h"
#include "client/wire/carrier_requests.h"

namespace mvl::query {

mvl_error_t add_tag_links_requests(client::request_state& state, const client::affix_listing& request);

struct get_tag_links_batch_policy {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> tags_by_entry;
    // Every reply's messages go in twice: once before its error is looked at, once after.
    client::message_sink* sink = nullptr;

    boost::system::error_code decode_replies(const client::node_group& group,
                                             std::span<const chord::chord_carrier_reply> replies);
};

}  // namespace mvl::query
