// Small request builders shared by the stand-in node's tests and by tests of clients that talk
// to it: carrier requests with hand-made envelopes, and the ring containment rule written out
// on its own (so a test does not lean on the node's or the client's copy of it).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/wire/message.h"

namespace mvl::testing {

// A carrier request whose payload is the u16 message id, the flag 0 and `fields`; the payload
// lives in `keep`, which must outlive the request.
chord::chord_carrier_request carrier_request(std::uint16_t message_id,
                                             std::initializer_list<std::uint8_t> fields,
                                             std::uint64_t client_id,
                                             std::vector<std::shared_ptr<std::vector<std::uint8_t>>>& keep,
                                             const chord::entry_id& id = {});

// Whether an arc holds an id: after the predecessor up to and including the node, wrapping.
bool arc_holds(const chord::arc& a, const chord::entry_id& id);

}  // namespace mvl::testing
