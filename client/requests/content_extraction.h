// Handing a reply's content to a C caller: unpacked when it travelled packed, in a buffer the
// handle tracks as "associated buffer" until mvl_release.
//
// An empty content gives a null result, size 0 and status 0; a content that unpacks to nothing
// gives 0xA3000031. Any thread; the tracker locks itself.
#pragma once

#include <cstddef>
#include <span>

#include "client/api/handle.h"

namespace mvl::client {

mvl_error_t extract_content(api::handle& h, std::span<const std::uint8_t> content, const void*& result,
                            std::size_t& size);

}  // namespace mvl::client
