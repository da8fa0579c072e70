// Pieces of the entry, blob, tag and node-configuration calls that hold rules of their own.
//
// - expiry_from_ms(): 0 is no expiry {0, 0}; -1 is {0, -1}; any other value v is
//   {v / 1000, (v % 1000) x 1,000,000}, both truncating toward zero.
// - tag_of_link(): the tag a link name "..tag.'T'.'E'.tag" names for the entry's suffix
//   ".'E'.tag"; empty when the name is not such a link.
// - node_endpoint_text(): a node URI without its optional "mvl://".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/time/time_point.h"

namespace mvl::api {

mvl::timespec expiry_from_ms(std::int64_t ms) noexcept;
std::string tag_of_link(std::string_view link, std::string_view entry_suffix);
std::string_view node_endpoint_text(std::string_view uri) noexcept;

}  // namespace mvl::api
