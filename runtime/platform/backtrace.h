// Return addresses of the calling thread and their symbol names.
//
// - capture_backtrace and module_offset_name allocate nothing, take no lock and may run in the
//   fault handler once warm_backtrace() has run outside it (the unwinder loads on first use, and
//   the list of loaded modules is copied then).
// - symbol_name asks the dynamic loader, which takes its lock: not for the fault handler.
// - resolve_symbols gives demangled names for ordinary use; a name that cannot be found is empty.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <string>
#include <vector>

namespace mvl::sys {

std::size_t capture_backtrace(void** addresses, std::size_t capacity) noexcept;
void warm_backtrace() noexcept;

// "<module path>+0x<offset from the module's load address>" of address into out, from the modules
// loaded when warm_backtrace last ran (NUL-terminated, cut to size - 1); returns its length, 0
// for an address outside them.
std::size_t module_offset_name(const void* address, char* out, std::size_t size) noexcept;

// The raw symbol name of address into out (NUL-terminated, cut to size - 1); returns its length,
// 0 when unnamed.
std::size_t symbol_name(const void* address, char* out, std::size_t size) noexcept;

// names is resized to count and filled; a null address array gives errc::invalid_argument.
boost::system::error_code resolve_symbols(void* const* addresses, std::size_t count,
                                          std::vector<std::string>& names);

}  // namespace mvl::sys
