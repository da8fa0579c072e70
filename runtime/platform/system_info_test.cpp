/*
 * Checks the process and system facts against what the kernel and glibc report directly. Ids,
 * thread names and stack floors depend on the calling thread, so several tests start a thread, let
 * it write its result to a local and read that only after the join. Tests that need a fresh
 * process or a changed limit fork, and the child answers through its exit status, because an
 * assertion failing there would not reach the parent's test run.
 */
#include "runtime/platform/system_info.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string current_name() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(SystemInfo, IdsAreThoseOfTheCallingProcessAndThread) {
    EXPECT_EQ(mvl::sys::current_process_id(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(mvl::sys::current_thread_id(), static_cast<std::uint32_t>(::gettid()));
    std::uint32_t other = 0;
    std::thread t([&] { other = mvl::sys::current_thread_id(); });
    t.join();
    EXPECT_NE(other, 0u);
    // The calling thread is still alive, so the kernel cannot have given its id to the other
    // thread.
    EXPECT_NE(other, mvl::sys::current_thread_id());
}

TEST(SystemInfo, ForkedChildSeesItsOwnIds) {
    // This call also fills the process id cache before the fork. The child inherits the filled
    // cache and passes only if the fork hook cleared it.
    const std::uint32_t parent = mvl::sys::current_process_id();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool fresh = mvl::sys::current_process_id() == static_cast<std::uint32_t>(::getpid()) &&
                           mvl::sys::current_process_id() != parent &&
                           mvl::sys::current_thread_id() == static_cast<std::uint32_t>(::gettid());
        ::_exit(fresh ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first so that a child killed by a signal counts as a failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemInfo, MemoryFiguresAreConsistent) {
    mvl::sys::memory_usage usage{1, 2, 3, 4};
    ASSERT_FALSE(mvl::sys::memory_status(usage));
    // A pair reported as 0/0 would satisfy the comparisons with the totals, so one figure of each
    // pair must also be above zero.
    EXPECT_GT(usage.virtual_used, 0u);
    EXPECT_LE(usage.virtual_used, usage.virtual_total);
    EXPECT_GT(usage.physical_total, 0u);
    EXPECT_LE(usage.physical_used, usage.physical_total);
}

TEST(SystemInfo, OperatingSystemText) {
    const std::string text = mvl::sys::os_version_text();
    EXPECT_NE(text.find("Linux"), std::string::npos) << text;
    EXPECT_NE(text.find("(build "), std::string::npos) << text;
    // The suffix is 8 characters long and is added only for x86_64 and aarch64, so the test
    // expects one of those machines.
    EXPECT_EQ(text.substr(text.size() - 8), ", 64-bit") << text;
}

TEST(SystemInfo, ThreadNamesAreCutToFifteenBytesOnCharacterBoundaries) {
    struct row {
        std::string name, expected;
    } rows[] = {
        {"async log task", "async log task"},
        {"a name that is far too long", "a name that is "},
        // "é" is two bytes at positions 14 and 15: it is left out whole.
        {"fourteen bytes\xc3\xa9", "fourteen bytes"},
    };
    // Each name is set on a new thread, which leaves the test runner's own name alone. In the last
    // row the 16 bytes are first cut to 15; byte 15 is 0xA9, a continuation byte, so the cut moves
    // back to 14, where 0xC3 starts the character.
    for (const auto& r : rows) {
        std::string seen;
        std::thread t([&] {
            mvl::sys::set_current_thread_name(r.name.data(), r.name.size());
            seen = current_name();
        });
        t.join();
        EXPECT_EQ(seen, r.expected);
    }
    // An empty name changes nothing.
    std::string seen;
    std::thread t([&] {
        // A known name is set first, so that an unchanged name can be told from an inherited one.
        mvl::sys::set_current_thread_name("kept", 4);
        mvl::sys::set_current_thread_name("", 0);
        seen = current_name();
    });
    t.join();
    EXPECT_EQ(seen, "kept");
}

// The calling thread's stack floor as glibc reports it; 0 when it cannot tell.
std::uintptr_t glibc_stack_floor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return known ? reinterpret_cast<std::uintptr_t>(low) : 0;
}

TEST(SystemInfo, StackFloorsAreThoseGlibcReports) {
    // The initial thread (the tests run on it).
    ASSERT_EQ(mvl::sys::current_thread_id(), mvl::sys::current_process_id());
    const std::uintptr_t initial = mvl::sys::current_thread_stack_floor();
    EXPECT_NE(initial, 0u);
    EXPECT_EQ(initial, glibc_stack_floor());
    // The stack grows downwards, so a live frame lies above the floor.
    EXPECT_LT(initial, reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)));
    // A thread on a stack of its own, large enough for ThreadSanitizer's per-thread state
    // (it refuses pthread_create on a given stack under about 900 KiB).
    std::vector<unsigned char> stack(2 * 1024 * 1024);
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // Takes the lowest address and the size. glibc sets up no guard pages in a stack the caller
    // supplies, so the floor expected below is exactly stack.data().
    ASSERT_EQ(pthread_attr_setstack(&attributes, stack.data(), stack.size()), 0);
    std::uintptr_t seen = 0;
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* out) -> void* {
                      *static_cast<std::uintptr_t*>(out) = mvl::sys::current_thread_stack_floor();
                      return nullptr;
                  },
                  &seen),
              0);
    // The join must come before seen is read and before the vector, which is the thread's stack,
    // is destroyed.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(seen, reinterpret_cast<std::uintptr_t>(stack.data()));
}

// The parser's nesting guard reads the floor once per thread; a process out of file descriptors
// must not lose it for the initial thread.
TEST(SystemInfo, InitialThreadStackFloorIsKnownWithoutAFreeFileDescriptor) {
    // Read before the limit drops, as glibc needs a descriptor to open the memory map. The forked
    // child runs on a copy of the same stack at the same addresses, so the value holds there too.
    const std::uintptr_t expected = glibc_stack_floor();
    ASSERT_NE(expected, 0u);
    const pid_t child = ::fork();
    if (child == 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // With a soft limit of 0 each new open fails, so falling back to glibc would give 0
        // instead of the expected floor. The limit changes only in the child.
        limit.rlim_cur = 0;
        const bool limited = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        ::_exit(limited && mvl::sys::current_thread_stack_floor() == expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
