// Length of a C string that never reads past a bound: the alias and tag measures of the C
// interface and the request code. A null pointer has length 0. Pure functions, any thread.
#pragma once

#include <cstddef>

namespace mvl::util {

inline constexpr std::size_t max_name_length = 1024;

// At most `maximum` characters are counted; no byte past them is read.
std::size_t bounded_strlen_n(const char* s, std::size_t maximum) noexcept;
// At most 1,024 characters.
std::size_t bounded_strlen(const char* s) noexcept;
// bounded_strlen plus 1 for the terminating NUL; a null pointer still gives 0.
std::size_t bounded_strlen_with_nul(const char* s) noexcept;

}  // namespace mvl::util
