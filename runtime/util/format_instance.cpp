/*
 * Holds the single instantiation that the extern template declaration in the header refers to.
 */
#include "runtime/util/format_instance.h"

#include <fmt/format.h>

FMT_BEGIN_NAMESPACE
namespace detail {
template void vformat_to<char>(buffer<char>&, string_view, basic_format_args<FMT_BUFFER_CONTEXT(char)>,
                               locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
