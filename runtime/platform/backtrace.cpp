/*
 * Captures return addresses and names them in two ways. For the fault handler, warm_backtrace
 * copies the address ranges of the loaded modules into a fixed array, and module_offset_name later
 * searches that array and formats into the caller's buffer. For ordinary use, symbol_name and
 * resolve_symbols ask the dynamic loader through dladdr. An address in a module loaded after the
 * last warming is therefore not in the array, though the loader may still name it.
 */
#include "runtime/platform/backtrace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <boost/system/errc.hpp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace mvl::sys {
namespace {

// The modules loaded when the backtrace was last warmed: the fault handler names frames from this
// copy because the loader's own lookup (dladdr) takes a lock the faulting thread may hold.
struct module_span {
    std::uintptr_t bias;  // what the module's addresses are relative to
    std::uintptr_t low;
    std::uintptr_t high;
    char name[256];
};
constexpr std::size_t module_capacity = 256;
module_span modules[module_capacity];
std::atomic<std::size_t> module_count{0};
// Taken only while a snapshot is written; module_offset_name does not take it, since a fault
// handler must not wait for a lock.
std::mutex snapshot_lock;

void copy_name(char* out, std::size_t size, const char* name) noexcept {
    std::size_t n = std::strlen(name);
    if (n >= size) n = size - 1;
    std::memcpy(out, name, n);
    out[n] = '\0';
}

int note_module(dl_phdr_info* info, std::size_t, void* data) noexcept {
    auto& count = *static_cast<std::size_t*>(data);
    // A nonzero result ends dl_iterate_phdr, so modules beyond the 256th are left out.
    if (count == module_capacity) return 1;
    module_span& m = modules[count];
    m.bias = info->dlpi_addr;
    // The range starts out empty, so the first loadable segment sets both ends and later ones
    // widen it.
    m.low = UINTPTR_MAX;
    m.high = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (start < m.low) m.low = start;
        if (start + segment.p_memsz > m.high) m.high = start + segment.p_memsz;
    }
    // Without a loadable segment the range is still empty. The count is not raised, so the next
    // module reuses this slot.
    if (m.low >= m.high) return 0;
    const char* name = info->dlpi_name;
    if (name == nullptr || name[0] == '\0') {
        // The program itself is listed without a name.
        const ssize_t n = ::readlink("/proc/self/exe", m.name, sizeof m.name - 1);
        // readlink writes no NUL and returns -1 on failure; the size passed to it leaves one byte
        // free for the terminator.
        m.name[n > 0 ? n : 0] = '\0';
        if (n <= 0) copy_name(m.name, sizeof m.name, "(program)");
    } else {
        copy_name(m.name, sizeof m.name, name);
    }
    ++count;
    return 0;
}

void snapshot_modules() noexcept {
    std::lock_guard guard(snapshot_lock);
    // Readers see only the entries published before; a new snapshot is taken outside any fault.
    module_count.store(0, std::memory_order_release);
    std::size_t count = 0;
    ::dl_iterate_phdr(note_module, &count);
    module_count.store(count, std::memory_order_release);
}

char hex_digit(unsigned v) noexcept {
    // Only the low four bits are used, so the caller can pass the whole remaining offset.
    return "0123456789abcdef"[v & 15u];
}

}  // namespace

// No frame is dropped: this function's own frame is in the list, ahead of its caller's.
std::size_t capture_backtrace(void** addresses, std::size_t capacity) noexcept {
    if (addresses == nullptr || capacity == 0) return 0;
    const int n = ::backtrace(addresses, static_cast<int>(capacity));
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

void warm_backtrace() noexcept {
    void* frames[4];
    // The frames are thrown away; the call is made so that the first use of the unwinder happens
    // here.
    capture_backtrace(frames, 4);
    snapshot_modules();
}

std::size_t module_offset_name(const void* address, char* out, std::size_t size) noexcept {
    if (size == 0) return 0;
    out[0] = '\0';
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    // The acquire load pairs with the release store made after the entries are filled.
    const std::size_t count = module_count.load(std::memory_order_acquire);
    for (std::size_t i = 0; i < count; ++i) {
        const module_span& m = modules[i];
        if (a < m.low || a >= m.high) continue;
        // The longest text fits: 255 characters of name, 3 for "+0x" and 16 hex digits make 274 of
        // 276 bytes.
        char text[sizeof m.name + 20];
        std::size_t n = std::strlen(m.name);
        std::memcpy(text, m.name, n);
        text[n++] = '+';
        text[n++] = '0';
        text[n++] = 'x';
        char digits[16];
        std::size_t d = 0;
        // Measured from the bias, not from low, which also includes the lowest segment's own
        // address. For a program linked at a fixed address the bias is 0 and the offset equals the
        // address.
        std::uintptr_t offset = a - m.bias;
        // Digits come out lowest first and are copied back in reverse: 0x1a4 is stored as 4, a, 1.
        // Testing at the end makes an offset of 0 still give one digit.
        do {
            digits[d++] = hex_digit(static_cast<unsigned>(offset));
            offset >>= 4;
        } while (offset != 0);
        while (d != 0) text[n++] = digits[--d];
        if (n >= size) n = size - 1;
        std::memcpy(out, text, n);
        out[n] = '\0';
        return n;
    }
    return 0;
}

std::size_t symbol_name(const void* address, char* out, std::size_t size) noexcept {
    if (size == 0) return 0;
    out[0] = '\0';
    Dl_info info;
    // dladdr can find the module and yet no symbol, so the name is checked separately from the
    // result.
    if (::dladdr(address, &info) == 0 || info.dli_sname == nullptr) return 0;
    std::size_t n = std::strlen(info.dli_sname);
    if (n >= size) n = size - 1;
    std::memcpy(out, info.dli_sname, n);
    out[n] = '\0';
    return n;
}

boost::system::error_code resolve_symbols(void* const* addresses, std::size_t count,
                                          std::vector<std::string>& names) {
    if (addresses == nullptr) return make_error_code(boost::system::errc::invalid_argument);
    // Old contents are replaced, and an address without a name keeps its empty string, so names[i]
    // still belongs to addresses[i].
    names.assign(count, std::string());
    for (std::size_t i = 0; i < count; ++i) {
        Dl_info info;
        if (::dladdr(addresses[i], &info) == 0 || info.dli_sname == nullptr) continue;
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        // Demangling fails for plain C names such as mvl_test_capture, and the raw name is used
        // then.
        names[i] = status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        // The demangler allocates its result with malloc, and names[i] holds its own copy by now.
        // After a failure the pointer is null, which free accepts.
        std::free(demangled);
    }
    return {};
}

}  // namespace mvl::sys
