#include "runtime/platform/backtrace.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/util/no_ipa.h"

// Exported so that the dynamic symbol table names it; MVL_NO_IPA keeps it one function under its
// own name, and the empty asm after the call keeps the call out of tail position, so that the frame
// stays on the stack at any optimisation level.
extern "C" MVL_NO_IPA __attribute__((visibility("default"))) std::size_t mvl_test_capture(void** out,
                                                                                          std::size_t n) {
    const std::size_t count = mvl::sys::capture_backtrace(out, n);
    __asm__ volatile("" : : "r"(count) : "memory");
    return count;
}

namespace {

TEST(Backtrace, CapturesAndNamesTheCallers) {
    void* addresses[63];
    const std::size_t count = mvl_test_capture(addresses, 63);
    ASSERT_GE(count, 2u);
    std::vector<std::string> names{"stale"};
    ASSERT_FALSE(mvl::sys::resolve_symbols(addresses, count, names));
    ASSERT_EQ(names.size(), count);
    // No frame is skipped: the capture itself comes first (after any interceptor), then its caller.
    const auto capture =
        std::find(names.begin(), names.end(), "mvl::sys::capture_backtrace(void**, unsigned long)");
    ASSERT_NE(capture, names.end());
    ASSERT_NE(capture + 1, names.end());
    EXPECT_EQ(*(capture + 1), "mvl_test_capture");
    void* caller = addresses[capture + 1 - names.begin()];
    char raw[64];
    EXPECT_EQ(mvl::sys::symbol_name(caller, raw, sizeof raw), 16u);
    EXPECT_STREQ(raw, "mvl_test_capture");
    // A short buffer cuts the name.
    EXPECT_EQ(mvl::sys::symbol_name(caller, raw, 5), 4u);
    EXPECT_STREQ(raw, "mvl_");
}

// The fault handler's naming: the module's path and the offset from its load address, which
// addr2line takes, without asking the loader at fault time.
TEST(Backtrace, ModuleOffsetNamesTheProgramAndTheOffset) {
    void* addresses[8];
    const std::size_t count = mvl_test_capture(addresses, 8);
    ASSERT_GE(count, 2u);
    mvl::sys::warm_backtrace();
    const void* own = reinterpret_cast<const void*>(&mvl_test_capture);
    Dl_info info;
    link_map* map = nullptr;
    ASSERT_NE(::dladdr1(own, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP), 0);
    ASSERT_NE(map, nullptr);
    const std::string expected =
        fmt::format("{}+0x{:x}", std::filesystem::read_symlink("/proc/self/exe").string(),
                    reinterpret_cast<std::uintptr_t>(own) - map->l_addr);
    char out[512];
    EXPECT_EQ(mvl::sys::module_offset_name(own, out, sizeof out), expected.size());
    EXPECT_EQ(std::string(out), expected);
    // A short buffer cuts the text; an address in no module gives nothing.
    EXPECT_EQ(mvl::sys::module_offset_name(own, out, 4), 3u);
    EXPECT_EQ(std::string(out), expected.substr(0, 3));
    int on_the_stack = 0;
    EXPECT_EQ(mvl::sys::module_offset_name(&on_the_stack, out, sizeof out), 0u);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(mvl::sys::module_offset_name(nullptr, out, sizeof out), 0u);
}

TEST(Backtrace, EdgeCases) {
    std::vector<std::string> names{"a", "b"};
    EXPECT_EQ(mvl::sys::resolve_symbols(nullptr, 3, names), boost::system::errc::invalid_argument);
    void* none[1] = {nullptr};
    EXPECT_FALSE(mvl::sys::resolve_symbols(none, 0, names));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(mvl::sys::resolve_symbols(none, 1, names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "");
}

}  // namespace
