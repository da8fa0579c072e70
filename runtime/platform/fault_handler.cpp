#include "runtime/platform/fault_handler.h"

#include <fcntl.h>
#include <oneapi/tbb/spin_mutex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <boost/system/errc.hpp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/errors/error_dump.h"
#include "runtime/log/logger.h"
#include "runtime/platform/file_access.h"
#include "runtime/platform/system_info.h"

namespace mvl::sys {
namespace {

constexpr int handled_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr std::size_t text_buffer_size = 1024;
constexpr std::size_t alternate_stack_size = 256 * 1024;

struct thread_state {
    int count = 1;
    std::shared_ptr<char[]> buffer;
    void* own_stack = nullptr;  // our alternate stack, when the thread had none big enough
    stack_t previous_stack{};
    std::uintptr_t stack_low = 0;  // the thread's own stack, to recognise an overflow
    std::uintptr_t stack_high = 0;
};

thread_local thread_state* current_state = nullptr;

tbb::spin_mutex error_dump_lock;
std::atomic<bool> handling_on{false};
bool debugger_attached = false;
std::filesystem::path error_dump_path;
char dump_path_text[4096];  // the same path for the handler, which must not allocate
struct sigaction previous_actions[sizeof handled_signals / sizeof handled_signals[0]];

std::size_t signal_slot(int sig) noexcept {
    for (std::size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        if (handled_signals[i] == sig) return i;
    }
    return 0;
}

register_set registers_of(const void* context) noexcept {
    register_set r{};
#if defined(__x86_64__)
    if (context != nullptr) {
        const mcontext_t& m = static_cast<const ucontext_t*>(context)->uc_mcontext;
        r.ax = static_cast<std::uint64_t>(m.gregs[REG_RAX]);
        r.bx = static_cast<std::uint64_t>(m.gregs[REG_RBX]);
        r.cx = static_cast<std::uint64_t>(m.gregs[REG_RCX]);
        r.dx = static_cast<std::uint64_t>(m.gregs[REG_RDX]);
        r.si = static_cast<std::uint64_t>(m.gregs[REG_RSI]);
        r.di = static_cast<std::uint64_t>(m.gregs[REG_RDI]);
        r.sp = static_cast<std::uint64_t>(m.gregs[REG_RSP]);
        r.bp = static_cast<std::uint64_t>(m.gregs[REG_RBP]);
        r.ip = static_cast<std::uint64_t>(m.gregs[REG_RIP]);
    }
#endif
    return r;
}

fault_record classify(int sig, const siginfo_t* info, const void* context,
                      const thread_state* state) noexcept {
    fault_record f{};
    f.registers = registers_of(context);
    f.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    switch (sig) {
        case SIGSEGV: {
            f.code = fault_code::access_violation;
#if defined(__x86_64__)
            // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
            const auto err =
                context != nullptr ? static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] : 0;
            f.access_kind = (err & 0x10) != 0 ? 8 : (err & 0x2) != 0 ? 1 : 0;
#endif
            // A fault just below the thread's stack is the guard page: the stack is used up.
            if (state != nullptr && state->stack_low != 0 && f.address < state->stack_low + 4096 &&
                f.address + 64 * 1024 >= state->stack_low) {
                f.code = fault_code::stack_overflow;
            }
            break;
        }
        case SIGBUS:
            f.code =
                info->si_code == BUS_ADRALN ? fault_code::datatype_misalignment : fault_code::in_page_error;
            break;
        case SIGILL:
            f.code = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG)
                         ? fault_code::privileged_instruction
                         : fault_code::illegal_instruction;
            break;
        case SIGFPE:
            switch (info->si_code) {
                case FPE_INTDIV:
                    f.code = fault_code::integer_divide_by_zero;
                    break;
                case FPE_INTOVF:
                    f.code = fault_code::integer_overflow;
                    break;
                case FPE_FLTDIV:
                    f.code = fault_code::float_divide_by_zero;
                    break;
                case FPE_FLTOVF:
                    f.code = fault_code::float_overflow;
                    break;
                case FPE_FLTUND:
                    f.code = fault_code::float_underflow;
                    break;
                case FPE_FLTRES:
                    f.code = fault_code::float_inexact_result;
                    break;
                case FPE_FLTINV:
                    f.code = fault_code::float_invalid_operation;
                    break;
                case FPE_FLTSUB:
                    f.code = fault_code::array_bounds_exceeded;
                    break;
                default:
                    f.code = 0;
                    break;
            }
            break;
        case SIGTRAP:
            f.code = info->si_code == TRAP_TRACE ? fault_code::single_step : fault_code::breakpoint;
            break;
        default:
            f.code = 0;
            break;
    }
    return f;
}

// A fault outside any scope goes to whatever disposition was there before ours.
void pass_on(int sig, siginfo_t* info, void* context) noexcept {
    const struct sigaction& previous = previous_actions[signal_slot(sig)];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(sig, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
        previous.sa_handler(sig);
        return;
    }
    // Default action: put it back and raise the signal again. It stays pending while this handler
    // runs and ends the process as soon as the handler returns, also for a trap that would not
    // happen again by itself.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    ::raise(sig);
}

void on_fault(int sig, siginfo_t* info, void* context) noexcept {
    thread_state* state = current_state;
    if (!handling_on.load(std::memory_order_acquire) || state == nullptr || state->count <= 0) {
        pass_on(sig, info, context);
        return;
    }
    const fault_record fault = classify(sig, info, context, state);
    const char* text = seh_exception_text(fault, state->buffer.get(), state->buffer ? text_buffer_size : 0);
    // The lock is never released: another thread that faults meanwhile waits here until the
    // process ends, so the one dump that is written is complete and nothing interleaves with it.
    error_dump_lock.lock();
    int fd = STDERR_FILENO;
    if (dump_path_text[0] != '\0') fd = ::open(dump_path_text, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_error_dump(fd, text);
        // The lines logged just before the fault would otherwise die with the process's queue.
        if (mvl::log::logger* lg = mvl::log::current_logger()) lg->write_queued_lines(fd);
        if (fd != STDERR_FILENO) ::close(fd);
    }
    // Nothing may unwind out of a signal handler: the process ends here.
    std::abort();
}

void install_handlers() noexcept {
    for (std::size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(handled_signals[i], &action, &previous_actions[i]);
    }
}

void restore_handlers() noexcept {
    for (std::size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        ::sigaction(handled_signals[i], &previous_actions[i], nullptr);
    }
}

void note_stack_bounds(thread_state& state) noexcept {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return;
    void* base = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &base, &size) == 0) {
        state.stack_low = reinterpret_cast<std::uintptr_t>(base);
        state.stack_high = state.stack_low + size;
    }
    ::pthread_attr_destroy(&attributes);
}

// The handler runs on an alternate stack so that a used-up stack can still be reported.
void ensure_alternate_stack(thread_state& state) noexcept {
    stack_t existing{};
    if (::sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE) == 0 &&
        existing.ss_size >= alternate_stack_size) {
        return;
    }
    void* memory =
        ::mmap(nullptr, alternate_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t ours{};
    ours.ss_sp = memory;
    ours.ss_size = alternate_stack_size;
    if (::sigaltstack(&ours, &state.previous_stack) != 0) {
        ::munmap(memory, alternate_stack_size);
        return;
    }
    state.own_stack = memory;
}

void release_alternate_stack(thread_state& state) noexcept {
    if (state.own_stack == nullptr) return;
    ::sigaltstack(&state.previous_stack, nullptr);
    ::munmap(state.own_stack, alternate_stack_size);
    state.own_stack = nullptr;
}

void terminate_by_abort() noexcept {
    std::abort();
}

}  // namespace

void install_terminate_handler() noexcept {
    std::set_terminate(terminate_by_abort);
}

boost::system::error_code init_error_dumps(const std::filesystem::path& path) noexcept {
    try {
        tbb::spin_mutex::scoped_lock guard(error_dump_lock);
        if (handling_on.load()) return {};
        prepare_dump_texts();
        debugger_attached = is_debugger_present();
        error_dump_path = path;
        const std::string& text = error_dump_path.native();
        const std::size_t n =
            text.size() < sizeof dump_path_text - 1 ? text.size() : sizeof dump_path_text - 1;
        std::memcpy(dump_path_text, text.data(), n);
        dump_path_text[n] = '\0';
        install_handlers();
        handling_on.store(true, std::memory_order_release);
        if (path.empty()) return {};
        // The probe creates missing directories and leaves no empty file of its own behind.
        return check_file_access(path, file_access_mode::write_create_directories);
    } catch (...) {
        return make_error_code(boost::system::errc::interrupted);
    }
}

void shutdown_error_dumps() noexcept {
    try {
        tbb::spin_mutex::scoped_lock guard(error_dump_lock);
        if (!handling_on.load()) return;
        handling_on.store(false, std::memory_order_release);
        restore_handlers();
        error_dump_path.clear();
        dump_path_text[0] = '\0';
    } catch (...) {
    }
}

seh_translation_scope::seh_translation_scope() {
    if (!handling_on.load(std::memory_order_acquire) || debugger_attached) return;
    if (current_state != nullptr) {
        ++current_state->count;
        counted_ = true;
        return;
    }
    auto* state = new (std::nothrow) thread_state;
    if (state == nullptr) return;  // the thread runs without fault handling
    try {
        state->buffer = std::shared_ptr<char[]>(new char[text_buffer_size]());
    } catch (...) {
        delete state;
        throw;
    }
    note_stack_bounds(*state);
    ensure_alternate_stack(*state);
    current_state = state;
    counted_ = true;
}

void seh_translation_scope::leave() noexcept {
    if (!counted_) return;
    counted_ = false;
    thread_state* state = current_state;
    if (state == nullptr) return;
    if (--state->count != 0) return;
    current_state = nullptr;
    release_alternate_stack(*state);
    delete state;
}

std::shared_ptr<char[]> seh_thread_buffer() noexcept {
    return current_state != nullptr ? current_state->buffer : std::shared_ptr<char[]>();
}

int seh_scope_depth() noexcept {
    return current_state != nullptr ? current_state->count : 0;
}

}  // namespace mvl::sys

// The C++ run time's handler prints a message before it terminates; a pure virtual call ends in
// the same silent abort as std::terminate. Hidden: in the shared library it serves the library's
// own classes and leaves the host program's handler alone.
extern "C" __attribute__((visibility("hidden"))) void __cxa_pure_virtual() {
    std::abort();
}
