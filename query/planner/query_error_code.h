// Error codes of the query category built from their 8-bit value.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>

#include "runtime/errors/layer_categories.h"

namespace mvl::query {

inline boost::system::error_code make_error_code(std::uint8_t value) noexcept {
    return {static_cast<int>(value), query_category()};
}

}  // namespace mvl::query
