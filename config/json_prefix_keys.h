// The members a position of a JSON text lies inside, read from the text before it.
//
// The text is the part a parser accepted before it stopped: a valid prefix of a JSON document.
// Keys come back decoded (escapes such as \u0061 read as the bytes they stand for; code points
// above 0x7F as '?'), outermost first; an object or array that is not a member's value (the
// document itself, an array element) is named "". Pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mvl::config {

std::vector<std::string> enclosing_member_keys(std::string_view prefix);

}  // namespace mvl::config
