// fmt's formatting core, `fmt::detail::vformat_to<char>` with every integer, float and text writer
// below it, compiled once (format_instance.cpp) instead of in every unit that formats into a
// buffer: fmt 9 declares no extern template for it, and each such unit spent seconds compiling
// the same code. libfmt's own copy does not serve: clang mangles the function's dependent
// argument type differently from the GCC that built the library. Include this in place of
// <fmt/core.h> wherever a header formats.
#pragma once

#include <fmt/core.h>

FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>,
                                      locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
