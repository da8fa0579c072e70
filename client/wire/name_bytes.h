// How a name travels in a request: its bytes followed by its terminating NUL (the length counts
// the NUL), except the empty name, which travels as no bytes at all (length 0). Received names
// follow the same rule, which is why a listed empty name has no NUL to strip.
#pragma once

#include <string>
#include <string_view>

namespace mvl::client {

// A view of the name and its NUL inside the string, or the empty view for an empty name; valid
// as long as the string is neither changed nor destroyed.
inline std::string_view with_nul(const std::string& name) noexcept {
    return name.empty() ? std::string_view() : std::string_view(name.c_str(), name.size() + 1);
}

}  // namespace mvl::client
