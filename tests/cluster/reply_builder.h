// The stand-in node's answer to one decoded frame, before any fault reshapes the bytes.
//
// Replies that carry content keep it in `storage`, which must outlive the serialised frame.
#pragma once

#include <memory>
#include <vector>

#include "client/wire/message.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

struct reply {
    protocol::message message;
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> storage;

    // Keeps the bytes and points the result's content at them.
    void set_content(protocol::result& r, std::vector<std::uint8_t> bytes);
    void set_content(protocol::result& r, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
};

// What node `self` answers to `request`.
reply answer(cluster& ring, node& self, const protocol::message& request);

// Applies the reshaping faults (kernel error, redirect, wrong alternative, reply count, foreign arc,
// client id, bare result, frame size, error result) in that order.
void reshape(cluster& ring, node& self, const protocol::message& request, const std::vector<fault>& faults,
             reply& r);

// The plain frame of a message, as one byte vector (written once, never zero-filled first).
std::vector<std::uint8_t> plain_frame(const protocol::message& m);

}  // namespace mvl::testing
