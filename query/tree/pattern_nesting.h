// How deeply a match pattern nests its groups, read before it is compiled.
//
// Boost.Regex parses each group by a recursive call: a pattern that nests more groups than a
// query worker's stack holds (a few hundred of them fill 256 KiB) must be refused before it
// reaches the compiler. The count follows the POSIX extended syntax the patterns are compiled
// with: an escaped parenthesis is a character, a bracket expression ("[...]", its classes
// "[:alpha:]", "[.x.]" and "[=a=]" included, a backslash in it a plain character) holds no
// groups. Pure function, any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace mvl::query {

// The deepest group nesting a pattern may have; the compiler then needs a few KiB of stack.
inline constexpr std::size_t max_pattern_group_depth = 32;

// The deepest nesting of groups in `pattern`; a closing parenthesis without its group counts
// for nothing.
std::size_t pattern_group_depth(std::string_view pattern) noexcept;

}  // namespace mvl::query
