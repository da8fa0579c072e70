// Test support: C interface strings spelled as literals.
#pragma once

#include <string>

#include "client/api.h"

namespace mvl::api::testing {

inline mvl_string_t text(const char* s) {
    return {s, std::char_traits<char>::length(s)};
}

}  // namespace mvl::api::testing
