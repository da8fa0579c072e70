/*
 * Runs both readers against real files, directories, links and a FIFO in a temporary directory
 * made anew for each test. Refusals are checked by status and full message text, so a changed
 * wording fails here as well as a changed rule. Several reasons are the system's own strerror()
 * texts, so these expectations rest on the platform's wording.
 */
#include "client/api/user_config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/api/api_exception.h"

namespace {

namespace fs = std::filesystem;
using mvl::api::max_user_config_file_size;
using mvl::api::read_user_config_file;
using mvl::api::read_user_config_file_in;

class UserConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mvl_user_config_XXXXXX").string();
        // mkdtemp() overwrites the X characters in place, so pattern holds the real name
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& contents) const {
        const std::string path = (dir / name).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // A file of `size` bytes that takes no disk space.
    std::string sparse(const std::string& name, std::size_t size) const {
        const std::string path = (dir / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        return path;
    }
    static void expect_refused(const std::string& path, const std::string& reason) {
        try {
            read_user_config_file(path);
            // Reached only if nothing was thrown; an exception of another type passes the handler
            // and fails the test through the framework.
            ADD_FAILURE() << path << " was read";
        } catch (const mvl::api_exception& e) {
            EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT) << path;
            EXPECT_EQ(std::string(e.what()), "Cannot read user configuration file '" + path + "': " + reason);
        }
    }

    fs::path dir;
};

TEST_F(UserConfigFile, ReadsARegularFileByteForByte) {
    // The literal has 19 characters, and the length 20 takes in its closing NUL too, so the
    // contents hold two NULs and a byte that is not ASCII.
    const std::string contents = std::string("{\"users\": [\"a\"]}\n\0\xff", 20);
    EXPECT_EQ(read_user_config_file(write("users.json", contents)), contents);
    // Exactly the cap is still accepted: the buffer is one byte larger, so the read after the last
    // byte reports the end.
    const std::string at_cap = read_user_config_file(sparse("at_cap", max_user_config_file_size));
    EXPECT_EQ(at_cap.size(), max_user_config_file_size);
    EXPECT_EQ(at_cap.find_first_not_of('\0'), std::string::npos);
}

TEST_F(UserConfigFile, RefusesAnythingButARegularFileWithinTheCap) {
    expect_refused(dir.string(), "not a regular file");
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expect_refused(fifo, "not a regular file");  // no writer: the open must not wait for one
    // The device would deliver bytes without end, so the type must be checked before the first
    // read.
    expect_refused("/dev/zero", "not a regular file");
    const std::string target = write("target.json", "{}");
    const std::string link = (dir / "link.json").string();
    fs::create_symlink(target, link);
    expect_refused(link, "Too many levels of symbolic links");
    expect_refused(sparse("over_cap", max_user_config_file_size + 1), "larger than 16 MiB");
    expect_refused(write("empty.json", ""), "the file is empty");
    expect_refused((dir / "missing.json").string(), "No such file or directory");
    expect_refused("", "no file name");
    try {
        read_user_config_file(std::string("users\0.json", 11));
        ADD_FAILURE() << "a name with a NUL was read";
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT);
        EXPECT_STREQ(e.what(), "Cannot read user configuration file: the name holds a NUL character");
    }
}

// Names taken inside a chosen directory: query text must not reach a file outside it.
TEST_F(UserConfigFile, InsideADirectoryOnlyNamesBelowItWithoutLinks) {
    fs::create_directories(dir / "sub" / "deeper");
    write("sub/deeper/users.json", "abc");
    write("top.json", "{}");
    EXPECT_EQ(read_user_config_file_in(dir.string(), "sub/deeper/users.json"), "abc");
    EXPECT_EQ(read_user_config_file_in(dir.string(), "./sub//deeper/users.json"), "abc");
    EXPECT_EQ(read_user_config_file_in((dir / "sub").string(), "deeper/users.json"), "abc");

    // Both links point to places inside dir, yet both are refused: the walk rejects a link without
    // looking at where it leads.
    fs::create_directory_symlink(dir / "sub", dir / "linked_dir");
    fs::create_symlink(dir / "top.json", dir / "sub" / "linked.json");
    const std::string outside = "only names inside the user configuration directory are read";
    struct refusal {
        std::string directory;
        std::string name;
        std::string reason;
    };
    // The name sub/deeper opens without error, since a directory can be opened for reading, and is
    // refused by its type. For top.json/x the open fails with ENOTDIR and the second look finds a
    // plain file, so the system's text stays. The name ./ leaves no component at all.
    const refusal refusals[] = {
        {(dir / "sub").string(), "../top.json", outside},
        {(dir / "sub").string(), "deeper/../../top.json", outside},
        {(dir / "sub").string(), (dir / "top.json").string(), outside},
        {dir.string(), "linked_dir/deeper/users.json", "a symbolic link is on the way"},
        {dir.string(), "sub/linked.json", "a symbolic link is on the way"},
        {dir.string(), "sub/deeper", "not a regular file"},
        {dir.string(), "sub/missing.json", "No such file or directory"},
        {dir.string(), "top.json/x", "Not a directory"},
        {(dir / "none").string(), "top.json", "No such file or directory"},
        {dir.string(), "./", "no file name"},
        {dir.string(), "", "no file name"},
    };
    for (const refusal& r : refusals) {
        try {
            read_user_config_file_in(r.directory, r.name);
            ADD_FAILURE() << r.name << " was read";
        } catch (const mvl::api_exception& e) {
            EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT) << r.name;
            // The message carries the name only, even when it is the directory that is missing.
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read user configuration file '" + r.name + "': " + r.reason);
        }
    }
}

}  // namespace
