/*
 * Decodes entry metadata from a stream or from a whole reply content, and the one-byte reply to a
 * removal; the whole-content form runs the stream form and then checks that nothing is left.
 */
#include "client/wire/entry_metadata.h"

namespace mvl::kernel {

serialization::error_code read_entry_metadata(serialization::input_stream& in, entry_metadata& out) {
    using namespace serialization;
    // Fields go directly into the caller's record, so after an error those read earlier are
    // already overwritten.
    if (error_code ec = read_blob(in, out.name)) return ec;
    if (error_code ec = read_varint64(in, out.size)) return ec;
    if (error_code ec = read_u8(in, out.flags)) return ec;
    if (error_code ec = read_uuid(in, out.modified)) return ec;
    if (error_code ec = read_uuid(in, out.expiry)) return ec;
    if (error_code ec = read_u8(in, out.type)) return ec;
    return read_varint32(in, out.extra);
}

serialization::error_code read_entry_metadata(std::span<const std::uint8_t> content, entry_metadata& out) {
    serialization::input_stream in(content.data(), content.size());
    if (serialization::error_code ec = read_entry_metadata(in, out)) return ec;
    if (!in.empty()) return serialization::inconsistent_result();
    return {};
}

serialization::error_code read_removal_reply(std::span<const std::uint8_t> content, std::uint8_t& type) {
    // No bytes counts as a cut reply, two or more as a wrong layout; in both cases the caller's
    // type stays as it was.
    if (content.empty()) return serialization::unexpected_end();
    if (content.size() != 1) return serialization::inconsistent_result();
    type = content[0];
    return {};
}

}  // namespace mvl::kernel
