/*
 * Decodes an entry's stored content and the values beside it into a local record, which replaces
 * the destination only after the last field was read.
 */
#include "client/wire/entry_content.h"

namespace mvl::client {

serialization::error_code read_entry_content_record(serialization::input_stream& in,
                                                    entry_content& destination) {
    using namespace serialization;
    std::span<const std::uint8_t> bytes;
    entry_content local;
    error_code ec = read_span(in, bytes);
    read_next(ec, in, local.first_number);
    read_next(ec, in, local.first_flag);
    read_next(ec, [&] { return read_uuid(in, local.first_descriptor); });
    read_next(ec, [&] { return read_uuid(in, local.second_descriptor); });
    read_next(ec, in, local.second_flag);
    read_next(ec, in, local.second_number);
    if (ec) return ec;
    // The span only views the input, so the bytes are copied here, once no later field can fail
    // any more.
    local.content.assign(bytes.begin(), bytes.end());
    destination = std::move(local);
    return {};
}

}  // namespace mvl::client
