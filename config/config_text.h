// Reading the text forms of the configuration's endpoints, and the text of node ids.
//
// - Endpoint: "{address}:{port}" for IPv4, "[{address}]:{port}" for IPv6, as
//   mvl::sys::endpoint_text writes them. Reading also takes "{host name}:{port}" and resolves
//   the name on the calling thread (blocking; the resolver's error when it fails).
// - Id: the four 64-bit words from the most significant down, lowercase hexadecimal without
//   leading zeros, joined by "-" (the zero id is "0-0-0-0").
// - Readers return the generic invalid-argument error and leave the output untouched when the
//   text does not match. No state; any thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "config/node_configuration.h"

namespace mvl::config {

boost::system::error_code endpoint_from_text(std::string_view text, endpoint& e);

std::string id_to_text(const id& value);
boost::system::error_code id_from_text(std::string_view text, id& out_id);

}  // namespace mvl::config
