#include "client/wire/entry_metadata.h"

namespace mvl::kernel {

serialization::error_code read_entry_metadata(serialization::input_stream& in, entry_metadata& out) {
    using namespace serialization;
    if (error_code ec = read_blob(in, out.name)) return ec;
    if (error_code ec = read_varint64(in, out.size)) return ec;
    if (error_code ec = read_u8(in, out.flags)) return ec;
    if (error_code ec = read_timespec(in, out.modified)) return ec;
    if (error_code ec = read_timespec(in, out.expiry)) return ec;
    if (error_code ec = read_u8(in, out.type)) return ec;
    return read_varint32(in, out.extra);
}

serialization::error_code read_entry_metadata(std::span<const std::uint8_t> content, entry_metadata& out) {
    serialization::input_stream in(content.data(), content.size());
    return read_entry_metadata(in, out);
}

}  // namespace mvl::kernel
