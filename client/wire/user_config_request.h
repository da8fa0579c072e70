// The user configuration control request (carrier message 29), the one request the client sends
// to every node of the ring: u8 kind (1 reload, 2 reload from the given text), varint64 text
// length, then the text without a NUL.
#pragma once

#include <cstdint>
#include <string>

#include "client/wire/carrier_payload.h"

namespace mvl::protocol::control {

struct user_config {
    std::uint8_t kind = 1;
    std::string config;
};

}  // namespace mvl::protocol::control

namespace mvl::client {

built_payload serialize_user_config_request(const protocol::control::user_config& config);

}  // namespace mvl::client
