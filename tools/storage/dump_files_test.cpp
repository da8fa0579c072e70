/*
 * Checks the name encoding on its own, then the directory and file creation against a real
 * temporary directory, including name collisions and symbolic links.
 */
#include "tools/storage/dump_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_directory.h"

namespace mvl::dbtool {
namespace {

namespace fs = std::filesystem;

// Covers the special names, separators, control bytes and '%'. "..." and UTF-8 bytes must pass
// unchanged, and the NUL case gives its length of 5 explicitly because a plain literal would end
// at the NUL.
TEST(DumpFiles, NamesCannotLeaveTheirDirectory) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain-name_0.bin", "plain-name_0.bin"},
        {"", "%"},
        {".", "%2E"},
        {"..", "%2E%2E"},
        {"...", "..."},
        {"a/b", "a%2Fb"},
        {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {"back\\slash", "back%5Cslash"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"tab\tnew\nline\x7F", "tab%09new%0Aline%7F"},
        {"100%", "100%25"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& [name, encoded] : cases) EXPECT_EQ(encode_file_name(name), encoded) << name;
    // Distinct names stay distinct.
    EXPECT_NE(encode_file_name("a/b"), encode_file_name("a%2Fb"));
}

TEST(DumpFiles, FreshDirectoriesAndExclusiveFiles) {
    mvl::testing::temp_directory dir;
    const std::string parent = dir.path().string();
    dump_directory first, second;
    // The same base and second are used twice, so the second call has to move on to the suffix 1.
    ASSERT_FALSE(dump_directory::create_unique(parent, "dump", 42, first));
    ASSERT_FALSE(dump_directory::create_unique(parent, "dump", 42, second));
    EXPECT_EQ(first.path(), "dump_42");
    EXPECT_EQ(second.path(), "dump_42_1");

    dump_directory sub;
    // The slash is encoded, so the name becomes the single component "..%2Fx" inside dump_42
    // instead of climbing out of it.
    ASSERT_FALSE(first.subdirectory("../x", sub));
    EXPECT_TRUE(fs::is_directory(dir.path() / "dump_42" / "..%2Fx"));
    EXPECT_EQ(sub.path(), "dump_42/..%2Fx");
    const file_result made = sub.create_file("f.bin", "abc");
    EXPECT_FALSE(made.error);
    EXPECT_EQ(made.written, 3u);
    struct stat info {};
    ASSERT_EQ(::stat((dir.path() / "dump_42" / "..%2Fx" / "f.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((dir.path() / "dump_42").c_str(), &info), 0);
    // Only the group and other bits are tested; none of them may be set.
    EXPECT_EQ(info.st_mode & 0077, 0u);

    // An existing name is never written over, and links are never followed.
    const file_result again = sub.create_file("f.bin", "xyz");
    EXPECT_FALSE(again.opened);
    EXPECT_EQ(again.error, std::errc::file_exists);
    EXPECT_EQ(mvl::testing::read_file(dir.path() / "dump_42" / "..%2Fx" / "f.bin"), "abc");
    const fs::path outside = dir.path() / "outside";
    std::ofstream(outside) << "keep";
    fs::create_symlink(outside, dir.path() / "dump_42" / "link");
    fs::create_directory_symlink(dir.path(), dir.path() / "dump_42" / "dirlink");
    // O_EXCL refuses an existing name even when it is a link, so the file it points to is not
    // opened.
    EXPECT_FALSE(first.create_file("link", "overwritten").opened);
    dump_directory through;
    // mkdirat reports that the name exists, which subdirectory accepts; it is the open with
    // O_NOFOLLOW that must fail.
    EXPECT_TRUE(first.subdirectory("dirlink", through).failed());
    // Confirms through the target's content that the refused calls wrote nothing.
    EXPECT_EQ(mvl::testing::read_file(outside), "keep");
}

}  // namespace
}  // namespace mvl::dbtool
