/*
 * Measures strings through one function, which tests for null first because strnlen must not be
 * given a null pointer.
 */
#include "runtime/util/bounded_strlen.h"

#include <cstring>

namespace mvl::util {

std::size_t bounded_strlen_n(const char* s, std::size_t maximum) noexcept {
    return s == nullptr ? 0 : ::strnlen(s, maximum);
}

std::size_t bounded_strlen(const char* s) noexcept {
    return bounded_strlen_n(s, max_name_length);
}

std::size_t bounded_strlen_with_nul(const char* s) noexcept {
    // An empty string gives 1, which tells it from null; the largest result is 1,025.
    return s == nullptr ? 0 : bounded_strlen(s) + 1;
}

}  // namespace mvl::util
