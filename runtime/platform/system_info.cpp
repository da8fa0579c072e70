#include "runtime/platform/system_info.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace mvl::sys {
namespace {

// Ids are cached per thread; a forked child starts with the caches of the thread that forked, so
// the fork hook clears them.
thread_local std::uint32_t cached_thread_id = 0;
std::atomic<std::uint32_t> cached_process_id{0};

void forget_ids_after_fork() noexcept {
    cached_thread_id = 0;
    cached_process_id.store(0, std::memory_order_relaxed);
}

const bool fork_hook_installed = [] {
    pthread_atfork(nullptr, nullptr, forget_ids_after_fork);
    return true;
}();

// Reads a small /proc file into buf without allocating; returns the byte count or -1.
ssize_t read_small_file(const char* path, char* buf, std::size_t size) noexcept {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t total = 0;
    while (total + 1 < size) {
        ssize_t n = ::read(fd, buf + total, size - 1 - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    buf[total] = '\0';
    return static_cast<ssize_t>(total);
}

// The decimal number after `key` in text, or 0.
std::uint64_t number_after(const char* text, const char* key) noexcept {
    const char* p = std::strstr(text, key);
    if (p == nullptr) return 0;
    p += std::strlen(key);
    while (*p == ' ' || *p == '\t') ++p;
    std::uint64_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10 + static_cast<std::uint64_t>(*p++ - '0');
    return value;
}

}  // namespace

std::uint32_t current_process_id() noexcept {
    (void)fork_hook_installed;
    std::uint32_t id = cached_process_id.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<std::uint32_t>(::getpid());
        cached_process_id.store(id, std::memory_order_relaxed);
    }
    return id;
}

std::uint32_t current_thread_id() noexcept {
    if (cached_thread_id == 0) cached_thread_id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return cached_thread_id;
}

boost::system::error_code memory_status(memory_usage& out) noexcept {
    out = memory_usage{};
    struct sysinfo info;
    if (::sysinfo(&info) != 0) return {errno, boost::system::system_category()};

    char buf[4096];
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // /proc/self/statm: the first field is the mapped size in pages.
    std::uint64_t mapped = 0;
    if (read_small_file("/proc/self/statm", buf, sizeof buf) > 0) {
        for (const char* p = buf; *p >= '0' && *p <= '9'; ++p)
            mapped = mapped * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    struct rlimit limit;
    std::uint64_t total_virtual = std::uint64_t{1} << 47;  // the x86-64 user address space
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total_virtual = limit.rlim_cur;
    out.virtual_total = total_virtual;
    out.virtual_used = mapped * page;

    const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
    std::uint64_t available = static_cast<std::uint64_t>(info.freeram) * unit;
    if (read_small_file("/proc/meminfo", buf, sizeof buf) > 0) {
        const std::uint64_t kib = number_after(buf, "MemAvailable:");
        if (kib != 0) available = kib * 1024;
    }
    out.physical_total = static_cast<std::uint64_t>(info.totalram) * unit;
    out.physical_used = out.physical_total - available;

    if (out.virtual_used > out.virtual_total) out.virtual_used = out.virtual_total = 0;
    if (out.physical_used > out.physical_total) out.physical_used = out.physical_total = 0;
    return {};
}

std::string os_version_text() {
    struct utsname names;
    if (::uname(&names) != 0) return "Linux unknown version";
    std::string text;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
            text = name + ", ";
            break;
        }
    }
    text += names.sysname;
    text += ' ';
    text += names.release;
    text += " (build ";
    text += names.version;
    text += ")";
    const std::string machine = names.machine;
    if (machine == "x86_64" || machine == "aarch64")
        text += ", 64-bit";
    else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        text += ", 32-bit";
    return text;
}

void set_current_thread_name(const char* name, std::size_t length) noexcept {
    if (name == nullptr || length == 0) return;
    char shortened[16];
    std::size_t n = length < 15 ? length : 15;
    // Do not split a multi-byte character: back off over continuation bytes.
    if (n < length) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(shortened, name, n);
    shortened[n] = '\0';
    ::pthread_setname_np(::pthread_self(), shortened);
}

bool is_debugger_present() noexcept {
    char buf[4096];
    if (read_small_file("/proc/self/status", buf, sizeof buf) <= 0) return false;
    return number_after(buf, "TracerPid:") != 0;
}

namespace {

// The initial thread's stack is the mapping exec set up, which glibc counts as RLIMIT_STACK deep
// below the mapping's end; pthread_getattr_np finds that end in /proc/self/maps, a pass over every
// mapping of the process (a quarter of a millisecond and a file descriptor). exec copies the
// executable's file name first, ending one pointer below the end of that mapping, so a name that
// ends so on a page boundary gives the end (a program started through the dynamic loader has its
// name elsewhere and is left to glibc). The kernel leaves at least 128 MiB free below the stack for it to
// grow into, so a limit within that is never cut short by the mapping below, as glibc would cut it. 0 when
// this thread is not the initial one, the limit is larger or the calling frame is not inside the range (a
// signal or coroutine stack).
std::uintptr_t initial_thread_stack_floor() noexcept {
    constexpr std::uintptr_t gap_kept_free = std::uintptr_t{128} << 20;
    if (current_thread_id() != current_process_id()) return 0;
    const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    struct rlimit limit;
    if (name == nullptr || ::getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t top = reinterpret_cast<std::uintptr_t>(name) + std::strlen(name) + 1 + sizeof(void*);
    const std::uintptr_t depth = static_cast<std::uintptr_t>(limit.rlim_cur) & ~(page - 1);
    if (top % page != 0 || depth == 0 || depth > gap_kept_free || depth > top) return 0;
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return frame < top && frame > top - depth ? top - depth : 0;
}

}  // namespace

std::uintptr_t current_thread_stack_floor() noexcept {
    if (const std::uintptr_t floor = initial_thread_stack_floor(); floor != 0) return floor;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    // glibc reports the stack above its guard pages.
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

}  // namespace mvl::sys
