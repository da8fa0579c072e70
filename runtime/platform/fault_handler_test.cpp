#include "runtime/platform/fault_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "runtime/log/logger.h"
#include "runtime/util/no_ipa.h"
#include "tests/support/temp_directory.h"

namespace {

using mvl::sys::seh_translation_scope;

// The faults are made in functions the sanitizers leave alone, so that the processor itself
// raises them. Opaque: knowing the dividend, GCC would replace the division with comparisons.
MVL_NO_IPA __attribute__((no_sanitize("undefined"))) int divide(int a, volatile int* b) {
    return a / *b;
}
__attribute__((noinline, no_sanitize("address", "undefined"))) void write_to(std::uintptr_t address) {
    *reinterpret_cast<volatile int*>(address) = 1;
}

void divide_by_zero_in_scope() {
    mvl::sys::install_terminate_handler();
    if (mvl::sys::init_error_dumps("")) std::_Exit(3);
    seh_translation_scope scope;
    volatile int zero = 0;
    std::exit(divide(1, &zero));
}

void write_to_low_address_in_scope(const std::filesystem::path& dump) {
    if (mvl::sys::init_error_dumps(dump)) std::_Exit(3);
    seh_translation_scope outer;
    seh_translation_scope inner;
    write_to(0x10);
    std::exit(0);
}

class FaultHandlerDeath : public ::testing::Test {
protected:
    void SetUp()
        override {  // Forked children share the parent's paths (a re-executed child would make its own).
        GTEST_FLAG_SET(death_test_style, "fast");
    }
};

TEST_F(FaultHandlerDeath, DivisionByZeroWritesACompleteDumpAndAborts) {
    EXPECT_EXIT(
        divide_by_zero_in_scope(), ::testing::KilledBySignal(SIGABRT),
        "-- BEGIN MORVALEN ERROR DUMP --\n"
        "The error occurred on .*"
        "\nError context:\nThe thread tried to divide an integer value by an integer divisor of zero.\n"
        ".*\nBacktrace:\n.*"
        "\n-- END MORVALEN ERROR DUMP --\n");
}

TEST_F(FaultHandlerDeath, AccessViolationGoesToTheDumpFile) {
    mvl::testing::temp_directory temp;
    const auto dump = temp.path() / "dumps" / "error.dump";
    EXPECT_EXIT(write_to_low_address_in_scope(dump), ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = mvl::testing::read_file(dump);
    EXPECT_EQ(text.rfind("\n-- BEGIN MORVALEN ERROR DUMP --\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nError context:\nWrite access violation at address 0x00000010 (eip = 0x"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\neax = 0x"), std::string::npos);
    ASSERT_GE(text.size(), 31u);
    EXPECT_EQ(text.substr(text.size() - 31), "\n-- END MORVALEN ERROR DUMP --\n");
    // One dump only.
    EXPECT_EQ(text.find("-- BEGIN", 1), text.rfind("-- BEGIN"));
}

void write_after_logging(const std::filesystem::path& dump) {
    if (mvl::sys::init_error_dumps(dump)) std::_Exit(3);
    // A drain interval far longer than the test: the lines are still queued at the fault.
    mvl::log::initialize(mvl::log::level::info, 3'600'000);
    mvl::log::add_file_output(dump.parent_path() / "program.log");
    mvl::log::flush();
    for (int i = 1; i <= 3; ++i) mvl::log::log(mvl::log::level::error, "queued line {} before the fault", i);
    seh_translation_scope scope;
    write_to(0x10);
    std::exit(0);
}

TEST_F(FaultHandlerDeath, LinesQueuedBeforeTheFaultFollowTheDump) {
    mvl::testing::temp_directory temp;
    const auto dump = temp.path() / "error.dump";
    EXPECT_EXIT(write_after_logging(dump), ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = mvl::testing::read_file(dump);
    const std::size_t end = text.find("\n-- END MORVALEN ERROR DUMP --\n");
    ASSERT_NE(end, std::string::npos) << text;
    // On a loaded machine the drain task may already have written some lines to the program's
    // log before the fault; those are not lost. Every other line must follow the dump, in order.
    const std::string written = mvl::testing::read_file(temp.path() / "program.log");
    std::size_t at = end;
    int after_dump = 0;
    for (int i = 1; i <= 3; ++i) {
        const std::string line = "\t   error  \tqueued line " + std::to_string(i) + " before the fault\n";
        if (written.find(line) != std::string::npos) continue;
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "line " << i << " is lost or out of order:\n" << text;
        if (found != std::string::npos) at = found + line.size(), ++after_dump;
    }
    if (after_dump == 0) GTEST_SKIP() << "the drain task wrote every line before the fault";
}

bool not_aborted(int status) {
    return !(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) &&
           !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FaultHandlerDeath, FaultOutsideAScopeKeepsThePreviousDisposition) {
    mvl::testing::temp_directory temp;
    const auto dump = temp.path() / "outside.dump";
    EXPECT_EXIT(
        {
            if (mvl::sys::init_error_dumps(dump)) std::_Exit(3);
            { seh_translation_scope closed; }
            write_to(0x10);
            std::exit(0);
        },
        not_aborted, "");
    EXPECT_EQ(mvl::testing::read_file(dump), "");
}

TEST_F(FaultHandlerDeath, AfterShutdownScopesDoNothing) {
    mvl::testing::temp_directory temp;
    const auto dump = temp.path() / "after.dump";
    EXPECT_EXIT(
        {
            if (mvl::sys::init_error_dumps(dump)) std::_Exit(3);
            mvl::sys::shutdown_error_dumps();
            seh_translation_scope scope;
            if (mvl::sys::seh_scope_depth() != 0) std::_Exit(4);
            write_to(0x10);
            std::exit(0);
        },
        not_aborted, "");
    EXPECT_EQ(mvl::testing::read_file(dump), "");
}

TEST(FaultHandler, ScopesCountAndOnlyWorkWhileInitialised) {
    {
        seh_translation_scope before;
        EXPECT_EQ(mvl::sys::seh_scope_depth(), 0);
        EXPECT_FALSE(mvl::sys::seh_thread_buffer());
    }
    ASSERT_FALSE(mvl::sys::init_error_dumps(""));
    {
        seh_translation_scope outer;
        EXPECT_EQ(mvl::sys::seh_scope_depth(), 1);
        const auto buffer = mvl::sys::seh_thread_buffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer[0], '\0');
        {
            seh_translation_scope inner;
            EXPECT_EQ(mvl::sys::seh_scope_depth(), 2);
            EXPECT_EQ(mvl::sys::seh_thread_buffer().get(), buffer.get());
        }
        EXPECT_EQ(mvl::sys::seh_scope_depth(), 1);
        // A scope opened before shutdown still leaves its own count afterwards.
        mvl::sys::shutdown_error_dumps();
        {
            seh_translation_scope while_off;
            EXPECT_EQ(mvl::sys::seh_scope_depth(), 1);
        }
        EXPECT_EQ(mvl::sys::seh_scope_depth(), 1);
    }
    EXPECT_EQ(mvl::sys::seh_scope_depth(), 0);
}

TEST(FaultHandler, SecondInitialisationKeepsTheFirstPath) {
    mvl::testing::temp_directory temp;
    ASSERT_FALSE(mvl::sys::init_error_dumps(temp.path() / "first.dump"));
    // Already initialised: the probe of the second path does not even run.
    EXPECT_FALSE(mvl::sys::init_error_dumps(temp.path() / "no" / "such" / "dir" / "second.dump"));
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "no"));
    mvl::sys::shutdown_error_dumps();
    mvl::sys::shutdown_error_dumps();
}

TEST(FaultHandler, UnusableDumpPathIsReported) {
    mvl::testing::temp_directory temp;
    mvl::testing::write_file(temp.path() / "file", "x");
    const auto ec = mvl::sys::init_error_dumps(temp.path() / "file" / "dump");
    EXPECT_EQ(ec, boost::system::errc::not_a_directory);
    mvl::sys::shutdown_error_dumps();
}

TEST(FaultHandler, SehErrorSharesItsBuffer) {
    std::shared_ptr<char[]> buffer(new char[8]());
    const mvl::sys::seh_error error("text of the fault", buffer);
    const mvl::sys::seh_error copy = error;
    EXPECT_STREQ(copy.what(), "text of the fault");
    EXPECT_EQ(copy.buffer().get(), buffer.get());
    EXPECT_EQ(buffer.use_count(), 3);
}

}  // namespace

namespace {

#pragma GCC diagnostic ignored "-Winfinite-recursion"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wexceptions"
#else
#pragma GCC diagnostic ignored "-Wterminate"
#endif
__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[256];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}

TEST_F(FaultHandlerDeath, UsedUpStackIsReportedFromTheAlternateStack) {
    EXPECT_EXIT(
        {
            if (mvl::sys::init_error_dumps("")) std::_Exit(3);
            seh_translation_scope scope;
            std::exit(recurse(0));
        },
        ::testing::KilledBySignal(SIGABRT),
        "\nError context:\nThe thread used up its stack.\n(.|\n)*-- END MORVALEN ERROR DUMP --\n");
}

// Runs f in a child and returns what it wrote to standard error and how it ended.
std::pair<std::string, int> stderr_of_child(void (*f)()) {
    int fds[2];
    if (::pipe(fds) != 0) return {"", -1};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        ::close(fds[0]);
        f();
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {text, status};
}

void throw_through_noexcept() noexcept {
    throw std::runtime_error("escapes");
}

TEST(FaultHandler, TerminateEndsInASilentAbort) {
    const auto [text, status] = stderr_of_child([] {
        mvl::sys::install_terminate_handler();
        throw_through_noexcept();
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_EQ(text, "");
}

// Unoptimised: at -O3 the base's vtable is never installed (the call is undefined behaviour), so
// the derived function would run instead.
#if defined(__clang__)
__attribute__((optnone)) void call_pure_virtual() {
#else
#pragma GCC push_options
#pragma GCC optimize("O0")
void call_pure_virtual() {
#endif
    struct base {
        base() { call(this); }
        virtual ~base() = default;
        virtual void f() = 0;
        MVL_NO_IPA static void call(base* b) { b->f(); }
    };
    struct derived : base {
        void f() override {}
    };
    derived d;
}
#if !defined(__clang__)
#pragma GCC pop_options
#endif

TEST(FaultHandler, PureVirtualCallEndsInASilentAbort) {
    const auto [text, status] = stderr_of_child([] {
        mvl::sys::install_terminate_handler();
        call_pure_virtual();
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    EXPECT_EQ(text, "");
}

}  // namespace

namespace {

void two_threads_fault(const std::filesystem::path& dump) {
    if (mvl::sys::init_error_dumps(dump)) std::_Exit(3);
    std::atomic<int> ready{0};
    auto body = [&ready] {
        seh_translation_scope scope;
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        write_to(0x20);
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
    std::exit(0);
}

TEST_F(FaultHandlerDeath, SimultaneousFaultsLeaveOneWholeDump) {
    mvl::testing::temp_directory temp;
    const auto dump = temp.path() / "two.dump";
    EXPECT_EXIT(two_threads_fault(dump), ::testing::KilledBySignal(SIGABRT), "");
    const std::string text = mvl::testing::read_file(dump);
    EXPECT_EQ(text.rfind("\n-- BEGIN MORVALEN ERROR DUMP --\n", 0), 0u) << text;
    EXPECT_EQ(text.find("-- BEGIN", 2), std::string::npos) << text;
    ASSERT_GE(text.size(), 31u);
    EXPECT_EQ(text.find("-- END"), text.size() - 30) << text;
    EXPECT_NE(text.find("Write access violation at address 0x00000020"), std::string::npos);
}

}  // namespace

namespace {

__attribute__((noinline)) void breakpoint() {
    asm volatile("int3");
}
__attribute__((noinline)) void invalid_instruction() {
    asm volatile("ud2");
}

void in_scope(void (*fault)()) {
    if (mvl::sys::init_error_dumps("")) std::_Exit(3);
    seh_translation_scope scope;
    fault();
    std::exit(0);
}

void outside_scope(void (*fault)()) {
    if (mvl::sys::init_error_dumps("")) std::_Exit(3);
    fault();
    std::exit(0);
}

TEST_F(FaultHandlerDeath, EachFaultKindHasItsText) {
    struct row {
        void (*fault)();
        int signal;
        const char* text;
    } rows[] = {
        {breakpoint, SIGTRAP, "\nError context:\nA breakpoint was encountered.\n"},
        {invalid_instruction, SIGILL,
         "\nError context:\nThe thread tried to execute an invalid instruction.\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EXIT(in_scope(r.fault), ::testing::KilledBySignal(SIGABRT), r.text);
        // Outside a scope the default action of the signal ends the process, even for a trap that
        // would not recur by itself.
        EXPECT_EXIT(outside_scope(r.fault), ::testing::KilledBySignal(r.signal), "");
    }
}

}  // namespace
