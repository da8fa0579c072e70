// Process-level facts for the logger and the error dump: process and thread ids, memory use, a
// description of the running system, thread names and whether a debugger is attached.
//
// - Safe on any thread; no state of their own beyond per-thread id caches.
// - current_process_id, current_thread_id and memory_status are async-signal-safe (plain system
//   calls, no allocation), so the fault handler may call them.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mvl::sys {

std::uint32_t current_process_id() noexcept;
std::uint32_t current_thread_id() noexcept;

struct memory_usage {
    std::uint64_t virtual_used;
    std::uint64_t virtual_total;
    std::uint64_t physical_used;
    std::uint64_t physical_total;
};

// Fills `out` (zeroed first). Virtual: the process's mapped address space against its address
// space limit; physical: the machine's memory in use against its total. A pair whose used figure
// would exceed its total is reported as 0/0.
boost::system::error_code memory_status(memory_usage& out) noexcept;

// For example "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 (build #1 SMP ...), 64-bit".
std::string os_version_text();

// Names the calling thread for system tools; the kernel keeps at most 15 bytes, cut here at a
// UTF-8 character boundary. Nothing is reported back.
void set_current_thread_name(const char* name, std::size_t length) noexcept;

// The lowest address of the calling thread's stack above its guard pages, or 0 when the
// system does not tell. The initial thread's is worked out from where exec put its stack and
// the stack limit, as glibc reports it, without reading the process's memory map.
std::uintptr_t current_thread_stack_floor() noexcept;

// True when a tracer (debugger) is attached to the process.
bool is_debugger_present() noexcept;

}  // namespace mvl::sys
