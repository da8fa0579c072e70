// The character set that guards keywords: a keyword matches only when the byte after it is not
// one of these. '$' is not in the set (identifiers may contain it, keywords may be followed by
// it); bytes 0x80 to 0xFF never are. Read-only constants, shared by all threads.
#pragma once

#include <string_view>

namespace mvl::query {

// The set as its character-set text.
inline constexpr std::string_view identifier_chars = "0-9a-zA-Z_";

constexpr bool is_identifier_char(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace mvl::query
