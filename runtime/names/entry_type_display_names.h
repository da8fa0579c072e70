// The display names of the kernel's entry type codes, as the storage tools print them: 0 "blob",
// 1 "integer", ..., 50 "directory (internal)", -1 "undefined", any other code "unknown".
// A constant table; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace mvl::kernel {

std::string_view entry_type_display_name(std::int8_t type) noexcept;

}  // namespace mvl::kernel
