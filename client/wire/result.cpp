/*
 * Reads a node's answer from the wire, bounds the room that writing one takes, and handles its
 * content as pieces that refer to bytes held elsewhere. read_result must take the fields in the
 * order write_result sends them, and result_size_bound must grow with any field added there.
 */
#include "client/wire/result.h"

#include "runtime/serialization/counted_vectors.h"

namespace mvl::protocol {

using namespace serialization;

std::uint64_t result::content_size() const noexcept {
    std::uint64_t total = 0;
    for (const piece& p : content) total += p.size();
    return total;
}

std::span<const std::uint8_t> result::content_bytes() const noexcept {
    // Returns the first piece only, so a result built from several pieces has to be walked through
    // content instead.
    if (content.empty()) return {};
    return {static_cast<const std::uint8_t*>(content.front().data()), content.front().size()};
}

void result::set_content(const void* data, std::size_t size) {
    content.clear();
    if (size != 0) content.emplace_back(data, size);
}

size_bound result_size_bound(const result& r) noexcept {
    const std::uint64_t label = static_cast<std::uint8_t>(r.profile_label.size());
    const std::uint64_t entries = r.profile.size();
    // The 93 bytes are error code 6, content length 10, value 8, uuid 57, label length 2 and
    // profile count 10; each entry adds 1 + 10. A 300-character label counts as 44, the low 8 bits
    // that are sent.
    return {10 + r.content.size() + (label != 0 ? 1 : 0) + 2 * entries, 93 + label + 11 * entries};
}

error_code read_result(input_stream& in, result& r) {
    r.messages.clear();
    // Fields are stored as they are read, so a reply cut later on leaves r partly overwritten.
    error_code ec = read_error_code(in, r.error);
    read_next(ec, [&] {
        std::span<const std::uint8_t> view;
        error_code e = read_span(in, view);
        if (!e) r.set_content(view.data(), view.size());
        return e;
    });
    read_next(ec, [&] {
        std::uint64_t v = 0;
        if (error_code e = read_u64(in, v)) return e;
        r.value = static_cast<std::int64_t>(v);
        return error_code{};
    });
    read_next(ec, [&] { return read_uuid(in, r.uuid); });
    read_next(ec, [&] {
        std::uint16_t length = 0;
        if (error_code e = read_u16(in, length)) return e;
        // The label is copied straight from the buffer, so its length must be checked first.
        if (length > in.left) return unexpected_end();
        r.profile_label.assign(reinterpret_cast<const char*>(in.next), length);
        in.skip(length);
        return error_code{};
    });
    read_next(ec, [&] {
        return read_vector(in, r.profile, [](input_stream& s, profile_entry& e) {
            error_code step = read_u8(s, e.code);
            read_next(step, s, e.number);
            return step;
        });
    });
    return ec;
}

}  // namespace mvl::protocol
