// Requests from a client to a stand-in node: whatever the node decodes, its answer (and the
// reshaping faults on it) must never crash, and must write a frame that reads back whole.
//
// Input: one byte picking the node, one picking a reshaping fault and one its amount, then the
// message (alternative byte and body) as it follows a frame header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "client/wire/frame.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/reply_builder.h"

namespace {

mvl::testing::cluster& ring() {
    static const std::unique_ptr<mvl::testing::cluster> c = mvl::testing::cluster::start(3);
    return *c;
}

mvl::testing::fault pick_fault(std::uint8_t kind, std::uint8_t amount) {
    using mvl::testing::fault_kind;
    static constexpr fault_kind kinds[] = {fault_kind::redirect,    fault_kind::wrong_alternative,
                                           fault_kind::reply_count, fault_kind::foreign_arc,
                                           fault_kind::frame_size,  fault_kind::node_endpoint};
    mvl::testing::fault f;
    f.kind = kinds[kind % std::size(kinds)];
    f.amount = f.kind == fault_kind::frame_size ? amount * 16u : amount;
    f.delta = static_cast<std::int8_t>(amount);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    mvl::testing::cluster& c = ring();
    mvl::testing::node& self = c.node(data[0] % c.size());
    mvl::serialization::input_stream in(data + 3, size - 3);
    mvl::protocol::message request;
    if (data[3] >= mvl::protocol::message_alternatives || mvl::protocol::read_message_body(in, request) ||
        !in.empty())
        return 0;

    mvl::testing::reply r = mvl::testing::answer(c, self, request);
    if (data[1] & 0x80) mvl::testing::reshape(c, self, request, {pick_fault(data[1], data[2])}, r);
    const std::vector<std::uint8_t> frame = mvl::testing::plain_frame(r.message);
    mvl::serialization::input_stream back(frame.data(), frame.size());
    mvl::protocol::message reread;
    if (mvl::protocol::read_message(back, reread) || !back.empty()) std::abort();
    return 0;
}
