// The text of a processor fault and the error dump written when one happens.
//
// Dump layout, appended to a descriptor:
//   "\n-- BEGIN MORVALEN ERROR DUMP --\n"
//   "The error occurred on YYYY.MM.DD-HH.MM.SS.nnnnnnnnn in the process id N\n"
//   "morvalen version V build B\n" "Boost libraries version X.Y.Z\n"
//   "Intel tbb M.m - interface I.i - C.0 compatible - runtime interface R.r\n"
//   "Virtual memory: used/total\n" "Physical memory: used/total\n" (left out when unknown)
//   "Operating system: ...\n"
//   "\nError context:\n" the fault's text "\n"
//   "\nBacktrace:\n" and " + from address - 0x<16 hex digits> - <module>+0x<offset>\n" per frame
//   (" - (symbol missing)\n" outside the modules known at start-up), or
//   "\nNo backtrace available.\n"
//   "\n-- END MORVALEN ERROR DUMP --\n"
// Each composed line is cut at its limit (255, 199, 99 characters, newline included).
//
// Everything here except prepare_dump_texts() allocates nothing, takes no lock and uses only
// async-signal-safe calls, so the fault handler can run it on its alternate stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvl::sys {

// Fault codes: the operating-system exception codes the texts are keyed by.
namespace fault_code {
inline constexpr std::uint32_t guard_page_violation = 0x80000001;
inline constexpr std::uint32_t datatype_misalignment = 0x80000002;
inline constexpr std::uint32_t breakpoint = 0x80000003;
inline constexpr std::uint32_t single_step = 0x80000004;
inline constexpr std::uint32_t unwind_consolidate = 0x80000029;
inline constexpr std::uint32_t access_violation = 0xC0000005;
inline constexpr std::uint32_t in_page_error = 0xC0000006;
inline constexpr std::uint32_t invalid_handle = 0xC0000008;
inline constexpr std::uint32_t illegal_instruction = 0xC000001D;
inline constexpr std::uint32_t noncontinuable_exception = 0xC0000025;
inline constexpr std::uint32_t invalid_disposition = 0xC0000026;
inline constexpr std::uint32_t array_bounds_exceeded = 0xC000008C;
inline constexpr std::uint32_t float_denormal_operand = 0xC000008D;
inline constexpr std::uint32_t float_divide_by_zero = 0xC000008E;
inline constexpr std::uint32_t float_inexact_result = 0xC000008F;
inline constexpr std::uint32_t float_invalid_operation = 0xC0000090;
inline constexpr std::uint32_t float_overflow = 0xC0000091;
inline constexpr std::uint32_t float_stack_check = 0xC0000092;
inline constexpr std::uint32_t float_underflow = 0xC0000093;
inline constexpr std::uint32_t integer_divide_by_zero = 0xC0000094;
inline constexpr std::uint32_t integer_overflow = 0xC0000095;
inline constexpr std::uint32_t privileged_instruction = 0xC0000096;
inline constexpr std::uint32_t stack_overflow = 0xC00000FD;
}  // namespace fault_code

// The registers the fault text names (64-bit values; the labels keep their 32-bit names).
struct register_set {
    std::uint64_t ax, bx, cx, dx, si, di, sp, bp, ip;
};

struct fault_record {
    std::uint32_t code;
    std::uint64_t access_kind;  // access violations: 0 read, 1 write, 8 execution (Dep)
    std::uint64_t address;      // the address accessed
    register_set registers;
};

// The fault's text: a static text, or (access violations with a buffer) the buffer after
// "Write access violation at address 0x00000010 (eip = 0x...)" and the register line were
// formatted into it.
const char* seh_exception_text(const fault_record& fault, char* buffer, std::size_t size) noexcept;

// Appends "\neax = 0x... | ebx = ... | ebp = 0x..." to the NUL-terminated text in buffer, within
// size.
void append_register_dump(char* buffer, std::size_t size, const register_set& registers) noexcept;

// Composes the version and operating-system lines once, outside any fault.
void prepare_dump_texts();

void dump_occurrence(int fd) noexcept;
void dump_versions(int fd) noexcept;
void dump_system_state(int fd) noexcept;
void dump_backtrace(int fd) noexcept;
// The whole dump, markers included.
void write_error_dump(int fd, const char* fault_text) noexcept;

}  // namespace mvl::sys
