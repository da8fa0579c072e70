/*
 * Checks how scopes fill and empty the thread's call context: on normal exit, while an exception
 * unwinds, and across threads. The tests share the context of the thread that runs them, so each
 * must leave it empty.
 */
#include "runtime/errors/thread_error_context.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

using mvl::sys::call_name_scope;
using mvl::sys::thread_error_context;

TEST(ThreadErrorContext, NormalLeaveDropsTheEntry) {
    auto& context = thread_error_context();
    EXPECT_TRUE(context.empty());
    EXPECT_EQ(context.joined(), "");
    {
        call_name_scope a("a");
        {
            call_name_scope b("b");
            EXPECT_EQ(context.joined(), "a.b");
            EXPECT_EQ(context.depth, 2u);
        }
        EXPECT_EQ(context.joined(), "a");
        EXPECT_EQ(context.depth, 1u);
    }
    EXPECT_TRUE(context.empty());
}

TEST(ThreadErrorContext, UnwindingKeepsThePathUntilTheNextCall) {
    auto& context = thread_error_context();
    try {
        call_name_scope a("a");
        call_name_scope b("b");
        throw std::runtime_error("fails inside b");
    } catch (const std::exception&) {
        // Unwinding destroyed b, then a, taking depth from 2 to 0 while both entries stayed.
        EXPECT_EQ(context.depth, 0u);
        EXPECT_EQ(context.joined(), "a.b");
    }
    {
        // Entering finds two entries at depth 0, drops them and then adds "c".
        call_name_scope c("c");
        EXPECT_EQ(context.joined(), "c");
    }
    EXPECT_TRUE(context.empty());
}

TEST(ThreadErrorContext, EachThreadHasItsOwn) {
    call_name_scope here("main_call");
    std::string seen = "unset";
    std::thread other([&] { seen = thread_error_context().joined(); });
    // The join also makes reading seen free of a data race.
    other.join();
    EXPECT_EQ(seen, "");
    EXPECT_EQ(thread_error_context().joined(), "main_call");
}

}  // namespace
