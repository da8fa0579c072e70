// A received frame handed to the network client's decode, as it comes off a socket: it must
// never read past the frame, throw or crash, and a reply it accepts must lie inside the buffer
// handed back with it, so the reply stays valid for as long as the caller keeps that buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "client/network/client.h"

namespace {

bool inside(std::span<const std::uint8_t> view, const mvl::buffer& b) {
    if (view.empty()) return true;
    return view.data() >= b.data() && view.data() + view.size() <= b.data() + b.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static boost::asio::io_context io;
    static const mvl::network::client_ptr client = mvl::network::client::client::create(
        {boost::asio::ip::make_address_v4("127.0.0.1"), 2836}, io, mvl::network::client_settings{}, "fuzz");
    if (size == 0) return 0;
    const bool blob = (data[0] & 1) != 0;
    auto frame = mvl::make_shared_buffer(data + 1, size - 1);
    if (blob) {
        std::span<const std::uint8_t> view;
        const auto r = client->decode_reply(frame, view);
        if (!r.buffer) std::abort();
        if (!r.error && !inside(view, *r.buffer)) std::abort();
    } else {
        mvl::protocol::message reply;
        const auto r = client->decode_reply(frame, reply);
        if (!r.buffer) std::abort();
        if (!r.error) {
            if (const auto* carrier = std::get_if<mvl::chord::chord_carrier_reply>(&reply))
                if (!inside(carrier->result.content_bytes(), *r.buffer)) std::abort();
        }
    }
    return 0;
}
