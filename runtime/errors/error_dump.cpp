/*
 * Writes a crash report to a file descriptor, composing its lines in fixed-size buffers.
 * prepare_dump_texts() has to run beforehand, because it stores the version and operating system
 * lines in static arrays that the dump only copies out. write_error_dump() then emits the sections
 * in order, each going straight to the descriptor. seh_exception_text() turns a fault record into
 * a description, with the registers added for access violations, which can be passed on as the
 * dump's error context.
 */
#include "runtime/errors/error_dump.h"

#include <oneapi/tbb/version.h>
#include <unistd.h>

#include <boost/version.hpp>
#include <cerrno>
#include <cstring>
#include <string>

#include "runtime/log/log_line.h"
#include "runtime/platform/backtrace.h"
#include "runtime/platform/precise_clock.h"
#include "runtime/platform/system_info.h"
#include "runtime/platform/system_time.h"
#include "runtime/util/version.h"

namespace mvl::sys {
namespace {

// A bounded line in memory: at most capacity - 1 characters are kept, the rest is cut.
class line_builder {
public:
    // The capacity must be at least 1, since the terminator is written at once and the room is
    // later computed from capacity minus one.
    line_builder(char* buffer, std::size_t capacity) noexcept : buffer_(buffer), capacity_(capacity) {
        buffer_[0] = '\0';
    }

    line_builder& put(const char* text, std::size_t length) noexcept {
        // This cannot wrap below zero: size_ never exceeds capacity_ - 1. With a capacity of 100
        // and 95 characters kept, 4 more fit.
        const std::size_t room = capacity_ - 1 - size_;
        const std::size_t n = length < room ? length : room;
        std::memcpy(buffer_ + size_, text, n);
        size_ += n;
        buffer_[size_] = '\0';
        return *this;
    }
    line_builder& put(const char* text) noexcept { return put(text, std::strlen(text)); }
    line_builder& put_decimal(std::uint64_t value) noexcept {
        // A 64-bit value has at most 20 decimal digits, so 24 bytes are enough.
        char digits[24];
        std::size_t n = 0;
        // Digits come out lowest first and are reversed below. Testing at the end of the loop
        // makes zero print as "0".
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[24];
        for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        return put(text, n);
    }
    // Lowercase hexadecimal, zero-filled to at least min_digits.
    line_builder& put_hex(std::uint64_t value, std::size_t min_digits) noexcept {
        static const char hex[] = "0123456789abcdef";
        // A 64-bit value needs up to 16 digits, but the zero filling also lands here unchecked, so
        // min_digits must not exceed 20.
        char digits[20];
        std::size_t n = 0;
        // For 0x1f and a minimum of 6 this collects f and 1, four zeros follow, and the reversal
        // gives "00001f".
        do {
            digits[n++] = hex[value & 15u];
            value >>= 4;
        } while (value != 0);
        while (n < min_digits) digits[n++] = '0';
        char text[20];
        for (std::size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        return put(text, n);
    }

    const char* data() const noexcept { return buffer_; }
    std::size_t size() const noexcept { return size_; }

private:
    char* buffer_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

// Loops because write() may accept only part of the data; the pointer and the remaining size move
// on by what was taken.
void write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal arriving before anything was written is not a failure, so the same piece is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // write failures are ignored
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void write_text(int fd, const char* text) noexcept {
    write_all(fd, text, std::strlen(text));
}

// Composed by prepare_dump_texts(), read by the handler.
char version_lines[3][200];
// Static storage starts out zeroed, so these texts are empty strings until they are prepared.
char os_line[400];
bool texts_ready = false;

// Returns string literals, which need no buffer and stay valid for the whole run. The access
// violation entry serves callers that give no buffer for the detailed text.
const char* fixed_text(std::uint32_t code) noexcept {
    switch (code) {
        case fault_code::guard_page_violation:
            return "The thread accessed memory allocated with the PAGE_GUARD modifier.";
        case fault_code::datatype_misalignment:
            return "The thread tried to read or write data that is misaligned on hardware that does not "
                   "provide alignment. "
                   "For example, 16-bit values must be aligned on 2-byte boundaries; 32-bit values on 4-byte "
                   "boundaries, and so on.";
        case fault_code::breakpoint:
            return "A breakpoint was encountered.";
        case fault_code::single_step:
            return "A trace trap or other single-instruction mechanism signaled that one instruction has "
                   "been executed.";
        case fault_code::unwind_consolidate:
            return "A frame consolidation has been executed.";
        case fault_code::access_violation:
            return "The thread tried to read from or write to a virtual address for which it does not have "
                   "the appropriate access.";
        case fault_code::in_page_error:
            return "The thread tried to access a page that was not present, and the system was unable to "
                   "load the page. "
                   "For example, this exception might occur if a network connection is lost while running a "
                   "program over the network.";
        case fault_code::invalid_handle:
            return "The thread used a handle to a kernel object that was invalid (probably because it had "
                   "been closed.)";
        case fault_code::illegal_instruction:
            return "The thread tried to execute an invalid instruction.";
        case fault_code::noncontinuable_exception:
            return "The thread tried to continue execution after a noncontinuable exception occurred.";
        case fault_code::invalid_disposition:
            return "An exception handler returned an invalid disposition to the exception dispatcher. "
                   "Programmers using a high-level language such as C should never encounter this exception.";
        case fault_code::array_bounds_exceeded:
            return "The thread tried to access an array element that is out of bounds and the underlying "
                   "hardware supports bounds checking.";
        case fault_code::float_denormal_operand:
            return "One of the operands in a floating-point operation is denormal. "
                   "A denormal value is one that is too small to represent as a standard floating-point "
                   "value.";
        case fault_code::float_divide_by_zero:
            return "The thread tried to divide a floating-point value by a floating-point divisor of zero.";
        case fault_code::float_inexact_result:
            return "The result of a floating-point operation cannot be represented exactly as a decimal "
                   "fraction.";
        case fault_code::float_invalid_operation:
            return "This exception represents any floating-point exception not included in this list.";
        case fault_code::float_overflow:
            return "The exponent of a floating-point operation is greater than the magnitude allowed by the "
                   "corresponding type.";
        case fault_code::float_stack_check:
            return "The stack overflowed or underflowed as the result of a floating-point operation.";
        case fault_code::float_underflow:
            return "The exponent of a floating-point operation is less than the magnitude allowed by the "
                   "corresponding type.";
        case fault_code::integer_divide_by_zero:
            return "The thread tried to divide an integer value by an integer divisor of zero.";
        case fault_code::integer_overflow:
            return "The result of an integer operation caused a carry out of the most significant bit of the "
                   "result.";
        case fault_code::privileged_instruction:
            return "The thread tried to execute an instruction whose operation is not allowed in the current "
                   "machine mode.";
        case fault_code::stack_overflow:
            return "The thread used up its stack.";
        default:
            return "SEH UNKNOWN EXCEPTION.";
    }
}

}  // namespace

void append_register_dump(char* buffer, std::size_t size, const register_set& r) noexcept {
    // "{:#08x}": "0x" and at least six digits, eight characters in all.
    char local[256];
    // The longest line fits uncut: the labels take 70 characters and eight values of "0x" plus 16
    // digits take 144, so 214 in all.
    line_builder line(local, sizeof local);
    const struct {
        const char* label;
        std::uint64_t value;
    } fields[] = {{"\neax = ", r.ax},  {" | ebx = ", r.bx}, {" | ecx = ", r.cx}, {" | edx = ", r.dx},
                  {" | esi = ", r.si}, {" | edi = ", r.di}, {" | esp = ", r.sp}, {" | ebp = ", r.bp}};
    for (const auto& f : fields) line.put(f.label).put("0x").put_hex(f.value, 6);
    if (size == 0) return;
    // The search for the terminator stops at size. If none is found, used equals size and the
    // buffer is left as it is.
    const std::size_t used = ::strnlen(buffer, size);
    if (used >= size) return;
    // The builder starts on the old terminator, so the new text continues the existing one. With
    // 90 of 100 bytes used it has a capacity of 10 and adds at most nine characters.
    line_builder rest(buffer + used, size - used);
    rest.put(line.data(), line.size());
}

// The result is either the caller's buffer or a literal, so callers must use the returned pointer.
// The buffer is written only for an access violation and must not be null or empty for that.
const char* seh_exception_text(const fault_record& fault, char* buffer, std::size_t size) noexcept {
    if (fault.code != fault_code::access_violation || buffer == nullptr || size == 0)
        return fixed_text(fault.code);
    const char* kind = fault.access_kind == 0   ? "Read"
                       : fault.access_kind == 1 ? "Write"
                       : fault.access_kind == 8 ? "Dep"
                                                : "Unknown type of";
    line_builder text(buffer, size);
    // Addresses are filled to eight digits but never cut to them: 0x10 prints as 0x00000010, and a
    // longer address prints in full.
    text.put(kind).put(" access violation at address 0x").put_hex(fault.address, 8);
    text.put(" (eip = 0x").put_hex(fault.registers.ip, 8).put(")");
    // The registers are added at the terminator the builder left behind. The builder does not
    // learn of them, so nothing more may be put through it after this call.
    append_register_dump(buffer, size, fault.registers);
    return buffer;
}

// Does the work that needs a std::string ahead of time, so that a dump only has to write finished
// text.
void prepare_dump_texts() {
    {
        line_builder line(version_lines[0], sizeof version_lines[0]);
        line.put("morvalen version ")
            .put(mvl::util::version_text())
            .put(" build ")
            .put(mvl::util::build_text())
            .put("\n");
    }
    {
        line_builder line(version_lines[1], sizeof version_lines[1]);
        // Boost packs its version into one number, with the patch level in the last two digits and
        // the minor version in the three before them: 123456 would read as 1.234.56.
        line.put("Boost libraries version ").put_decimal(BOOST_VERSION / 100000).put(".");
        line.put_decimal(BOOST_VERSION / 100 % 1000).put(".").put_decimal(BOOST_VERSION % 100).put("\n");
    }
    {
        // oneTBB's own version macros; its binary version stands where the compatible-interface
        // version of older releases stood.
        const int runtime_interface = TBB_runtime_interface_version();
        line_builder line(version_lines[2], sizeof version_lines[2]);
        line.put("Intel tbb ").put_decimal(TBB_VERSION_MAJOR).put(".").put_decimal(TBB_VERSION_MINOR);
        line.put(" - interface ")
            .put_decimal(TBB_INTERFACE_VERSION / 1000)
            .put(".")
            .put_decimal(TBB_INTERFACE_VERSION % 1000);
        line.put(" - ").put_decimal(__TBB_BINARY_VERSION).put(".0 compatible - runtime interface ");
        // This part is asked of the loaded library at run time, while the numbers before it are
        // macros fixed at compile time, so the line can show a mismatch. Both interface numbers
        // split at the thousands: 12345 reads as 12.345.
        line.put_decimal(static_cast<std::uint64_t>(runtime_interface / 1000)).put(".");
        line.put_decimal(static_cast<std::uint64_t>(runtime_interface % 1000)).put("\n");
    }
    {
        const std::string os = os_version_text();
        line_builder line(os_line, sizeof os_line);
        line.put("Operating system: ").put(os.c_str());
        // The newline survives a cut: it ends the line whatever its length.
        if (line.size() == sizeof os_line - 1) os_line[sizeof os_line - 2] = '\0';
        // A full line has 399 characters. The cut at index 398 makes room for the newline there,
        // and the terminator goes into the last byte, 399.
        std::strcat(os_line, "\n");
    }
    warm_backtrace();
    // Set last, because both readers of the flag take it to mean that all four lines are complete.
    texts_ready = true;
}

void dump_occurrence(int fd) noexcept {
    char local[256];
    line_builder line(local, sizeof local);
    char stamp[64];
    // The system time in 100-nanosecond ticks, as the log records carry it.
    const std::int64_t ticks = mvl::sys::system_time_ticks();
    // Whole seconds and the rest in nanoseconds are split off: 12,345,678 ticks become 1 second
    // and 234,567,800 nanoseconds.
    const std::size_t n =
        mvl::log::timestamp_generator(stamp, to_civil_time({ticks / 10'000'000, ticks % 10'000'000 * 100}));
    // The stamp is added by its returned length, so it needs no terminator.
    line.put("The error occurred on ")
        .put(stamp, n)
        .put(" in the process id ")
        .put_decimal(current_process_id())
        .put("\n");
    write_all(fd, line.data(), line.size());
}

void dump_versions(int fd) noexcept {
    // Without preparation the section is left out altogether, whereas the operating system line
    // has a fallback text.
    if (!texts_ready) return;
    for (const auto& text : version_lines) write_text(fd, text);
}

void dump_system_state(int fd) noexcept {
    memory_usage usage;
    if (!memory_status(usage)) {
        // One buffer serves both memory lines, as the first is written out before the second
        // builder resets it.
        char local[100];
        line_builder v(local, sizeof local);
        v.put("Virtual memory: ")
            .put_decimal(usage.virtual_used)
            .put("/")
            .put_decimal(usage.virtual_total)
            .put("\n");
        write_all(fd, v.data(), v.size());
        line_builder p(local, sizeof local);
        p.put("Physical memory: ")
            .put_decimal(usage.physical_used)
            .put("/")
            .put_decimal(usage.physical_total)
            .put("\n");
        write_all(fd, p.data(), p.size());
    }
    if (texts_ready)
        write_text(fd, os_line);
    else
        write_text(fd, "Operating system: unknown\n");
}

void dump_backtrace(int fd) noexcept {
    // At most 63 frames are listed, from an array on the stack.
    void* addresses[63];
    const std::size_t count = capture_backtrace(addresses, 63);
    if (count == 0) {
        write_text(fd, "\nNo backtrace available.\n");
        return;
    }
    write_text(fd, "\nBacktrace:\n");
    for (std::size_t i = 0; i < count; ++i) {
        char name[1024];
        const std::size_t named = module_offset_name(addresses[i], name, sizeof name);
        char local[1100];
        // A line cannot lose its newline: the fixed parts and the 16 address digits take 40
        // characters, so even a name of 1024 gives 1064, below the limit of 1099.
        line_builder line(local, sizeof local);
        line.put(" + from address - 0x").put_hex(reinterpret_cast<std::uintptr_t>(addresses[i]), 16);
        if (named != 0)
            line.put(" - ").put(name, named).put("\n");
        else
            line.put(" - (symbol missing)\n");
        // Each frame goes out before the next one is looked up, so the frames already listed
        // survive if a later lookup never returns.
        write_all(fd, line.data(), line.size());
    }
}

// The sections are written one by one instead of being gathered first, so a dump that breaks off
// still leaves what came before. A begin marker without its end marker shows such a case.
void write_error_dump(int fd, const char* fault_text) noexcept {
    write_text(fd, "\n-- BEGIN MORVALEN ERROR DUMP --\n");
    dump_occurrence(fd);
    dump_versions(fd);
    dump_system_state(fd);
    write_text(fd, "\nError context:\n");
    // Null stands for no description and leaves the context empty; write_text() itself needs a
    // real string because it measures it.
    write_text(fd, fault_text != nullptr ? fault_text : "");
    write_text(fd, "\n");
    dump_backtrace(fd);
    write_text(fd, "\n-- END MORVALEN ERROR DUMP --\n");
}

}  // namespace mvl::sys
