/*
 * Builds carrier requests byte by byte and decides whether an id lies on an arc of the ring, in
 * two functions that share no state.
 */
#include "tests/cluster/testing_requests.h"

#include <algorithm>

namespace mvl::testing {

chord::chord_carrier_request carrier_request(std::uint16_t message_id,
                                             std::initializer_list<std::uint8_t> fields,
                                             std::uint64_t client_id,
                                             std::vector<std::shared_ptr<std::vector<std::uint8_t>>>& keep,
                                             const chord::entry_id& id) {
    auto payload = std::make_shared<std::vector<std::uint8_t>>();
    // Low byte first: message 300 (0x012C) starts with 2C 01.
    payload->push_back(static_cast<std::uint8_t>(message_id));
    payload->push_back(static_cast<std::uint8_t>(message_id >> 8));
    payload->push_back(0);
    payload->insert(payload->end(), fields);
    chord::chord_carrier_request r;
    r.id = id;
    r.client_id = client_id;
    // Derived from the client, so requests of one client share a uuid: client 1 gives first 0xA1
    // and counter 8.
    r.uuid.first = 0xA0 + client_id;
    r.uuid.counter = static_cast<std::uint32_t>(client_id + 7);
    r.flag = 1;
    r.payload_kind = 2;
    r.payload = {payload->data(), payload->size()};
    keep.push_back(std::move(payload));
    return r;
}

bool arc_holds(const chord::arc& a, const chord::entry_id& id) {
    const auto& p = a.predecessor.id;
    const auto& n = a.node.id;
    // Compares from the last byte down, so the last byte weighs most.
    auto lt = [](const chord::entry_id& x, const chord::entry_id& y) {
        return std::lexicographical_compare(x.rbegin(), x.rend(), y.rbegin(), y.rend());
    };
    // The arc wraps past zero: after 200 up to 10 holds 250 and 5, not 100. Equal ends hold the
    // whole ring.
    if (!lt(p, n)) return lt(p, id) || !lt(n, id);
    return lt(p, id) && !lt(n, id);
}

}  // namespace mvl::testing
