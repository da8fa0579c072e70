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

// The answer of a node that acts on the last carrier request of the frame only and refuses the
// others with kernel error `error`, in request order.
reply answer_last_only(cluster& ring, node& self, const protocol::message& request, std::uint64_t error);

// Applies the reshaping faults (kernel error, redirect, wrong alternative, reply count, foreign arc,
// client id, bare result, frame size, error result) in that order.
void reshape(cluster& ring, node& self, const protocol::message& request, const std::vector<fault>& faults,
             reply& r);

// The plain frame of a message, as one byte vector (written once, never zero-filled first).
std::vector<std::uint8_t> plain_frame(const protocol::message& m);

// A reply's plain frame as the pieces it is sent from: header and fields in `scratch`, contents in
// the reply's storage, none of them copied. The pieces point into the object itself, which
// therefore never moves (frame_of() builds it in place).
struct reply_frame {
    buffer scratch;
    serialization::output_buffers pieces;
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> storage;

    std::vector<std::uint8_t> flatten() const;
};

std::shared_ptr<const reply_frame> frame_of(reply r);

}  // namespace mvl::testing
