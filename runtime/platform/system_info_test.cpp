#include "runtime/platform/system_info.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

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
    EXPECT_NE(other, mvl::sys::current_thread_id());
}

TEST(SystemInfo, ForkedChildSeesItsOwnIds) {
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SystemInfo, MemoryFiguresAreConsistent) {
    mvl::sys::memory_usage usage{1, 2, 3, 4};
    ASSERT_FALSE(mvl::sys::memory_status(usage));
    EXPECT_GT(usage.virtual_used, 0u);
    EXPECT_LE(usage.virtual_used, usage.virtual_total);
    EXPECT_GT(usage.physical_total, 0u);
    EXPECT_LE(usage.physical_used, usage.physical_total);
}

TEST(SystemInfo, OperatingSystemText) {
    const std::string text = mvl::sys::os_version_text();
    EXPECT_NE(text.find("Linux"), std::string::npos) << text;
    EXPECT_NE(text.find("(build "), std::string::npos) << text;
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
        mvl::sys::set_current_thread_name("kept", 4);
        mvl::sys::set_current_thread_name("", 0);
        seen = current_name();
    });
    t.join();
    EXPECT_EQ(seen, "kept");
}

}  // namespace
