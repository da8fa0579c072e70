// Frames from a node: the message reader must never read past its input, throw or crash, and
// whatever it accepts must write back into a frame that reads the same.
//
// Allocation bound: 1 MiB + 16 bytes per input byte (the message, its rewritten frame and the alias
// listing).
// libFuzzer options: -max_len=262144
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "client/wire/alias_list.h"
#include "client/wire/frame.h"
#include "fuzz/allocation_bound.h"

namespace {

using mvl::protocol::message;
using mvl::serialization::input_stream;

std::vector<std::uint8_t> rewrite(const message& m) {
    mvl::serialization::output_buffers out;
    mvl::buffer scratch;
    mvl::protocol::write_frame(m, out, scratch);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());
    return bytes;
}

// The first byte picks the alternative a reply holder is preset to, so index 17 reaches every
// alternative's reader.
message preset(std::uint8_t selector) {
    message m;
    const std::size_t index = selector % mvl::protocol::message_alternatives;
    const std::uint8_t frame[13] = {
        0x14, 0x0B, 0x30, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(index)};
    input_stream in(frame, sizeof frame);
    mvl::protocol::read_message(in, m);  // an empty body is enough to select it, even if it fails
    if (m.index() != index) m = mvl::chord::chord_request_ping{};
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 16 * size);
    if (size == 0) return 0;
    // The reader sees an exact copy so that any read past the input hits the sanitizer.
    std::vector<std::uint8_t> input(data + 1, data + size);
    message m = preset(data[0]);
    input_stream in(input.data(), input.size());
    if (!mvl::protocol::read_message(in, m)) {
        const std::vector<std::uint8_t> first = rewrite(m);
        message again;
        input_stream in2(first.data(), first.size());
        if (mvl::protocol::read_message(in2, again) || in2.left != 0) std::abort();
        if (rewrite(again) != first) std::abort();
    }

    // The same bytes as an encrypted frame: the sealed view must lie inside the input.
    std::span<const std::uint8_t> sealed;
    input_stream encrypted(input.data(), input.size());
    if (!mvl::protocol::read_encrypted_frame(encrypted, sealed)) {
        if (sealed.data() < input.data() || sealed.data() + sealed.size() > input.data() + input.size())
            std::abort();
    }

    // The same bytes as one node's alias listing.
    std::vector<mvl::client::alias_record> records;
    input_stream listing(input.data(), input.size());
    if (!mvl::client::read_alias_records(listing, records)) {
        std::sort(records.begin(), records.end());
        mvl::client::alias_list list;
        list.add_sorted(records.data(), records.size());
        list.finish();
        for (std::size_t i = 0; i < list.pointers.size(); ++i) {
            if (list.pointers[i][list.records[i].bytes.size() - 1] != '\0') std::abort();
        }
    }
    return 0;
}
