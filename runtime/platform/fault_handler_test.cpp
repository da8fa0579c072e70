#include "runtime/platform/fault_handler.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "runtime/test_directory.h"

namespace {

using mvl::sys::seh_translation_scope;

// The faults are made in functions the sanitizers leave alone, so that the processor itself
// raises them.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, volatile int* b) { return a / *b; }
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
    void SetUp() override { // Forked children share the parent's paths (a re-executed child would make its own).
        GTEST_FLAG_SET(death_test_style, "fast"); }
};

TEST_F(FaultHandlerDeath, DivisionByZeroWritesACompleteDumpAndAborts) {
    EXPECT_EXIT(divide_by_zero_in_scope(), ::testing::KilledBySignal(SIGABRT),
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
    EXPECT_NE(text.find("\nError context:\nWrite access violation at address 0x00000010 (eip = 0x"), std::string::npos) << text;
    EXPECT_NE(text.find("\neax = 0x"), std::string::npos);
    ASSERT_GE(text.size(), 31u);
    EXPECT_EQ(text.substr(text.size() - 31), "\n-- END MORVALEN ERROR DUMP --\n");
    // One dump only.
    EXPECT_EQ(text.find("-- BEGIN", 1), text.rfind("-- BEGIN"));
}

bool not_aborted(int status) { return !(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) && !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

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
