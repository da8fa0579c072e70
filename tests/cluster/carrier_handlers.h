// The stand-in node's answers to carrier requests, looked up by carrier message id.
//
// A handler gets the carrier request with its envelope already taken apart (message id, flag,
// and a stream over the fields that follow) and gives back what the carrier reply's result
// carries: an error, the 64-bit value, the content bytes and the result's uuid. The node adds the
// rest of the reply (its node_info, the request's uuid and client id). A message id without a
// handler is answered with kernel error "unknown message id", so a test sees which request the
// node does not know. Handlers run on the cluster's I/O thread one request at a time, in the
// order the requests arrived; they must not block.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "client/wire/carrier.h"
#include "config/node_configuration.h"

namespace mvl::testing {

struct carrier_call {
    std::size_t node = 0;
    const config::node_configuration* configuration = nullptr;
    const chord::chord_carrier_request* request = nullptr;
    std::uint16_t message_id = 0;
    std::uint8_t flag = 0;
    serialization::input_stream fields;  // the bytes after the message id and the flag
};

struct carrier_answer {
    boost::system::error_code error;
    std::int64_t value = 0;
    std::vector<std::uint8_t> content;
    // Set while `content` is empty: the reply views these bytes instead of a copy of them, for a
    // large answer prepared once and given many times.
    std::shared_ptr<const std::vector<std::uint8_t>> shared_content;
    mvl::uuid uuid;
    // Set: the reply carries this client id instead of echoing the request's (a faulty node).
    std::optional<std::uint64_t> client_id;
};

using carrier_handler = std::function<carrier_answer(carrier_call&)>;

// An answer carrying only an error.
inline carrier_answer fail(boost::system::error_code ec) {
    carrier_answer a;
    a.error = ec;
    return a;
}

class carrier_handlers {
public:
    carrier_handlers();
    // Replaces (or, with an empty function, removes) the handler of one message id.
    void set(std::uint16_t message_id, carrier_handler handler);
    // A copy of the handler, empty when there is none.
    carrier_handler find(std::uint16_t message_id) const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, carrier_handler> handlers_;
};

// The node-configuration query (message 23): one byte, the kind; 2 replication factor, 3 the
// input buffer limit, 5 profiling (1 or 0), all as the result's value.
carrier_answer answer_configuration_query(carrier_call& call);

// Splits a carrier request's payload into its envelope; false when it is shorter than 3 bytes.
bool open_envelope(const chord::chord_carrier_request& request, carrier_call& call);

}  // namespace mvl::testing
