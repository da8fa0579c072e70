/*
 * Exercises the start-up file probes on real paths in temporary directories, checking both the
 * error code returned and the state of the disk afterwards. Tests call check_file_access for the
 * route through status, directory probe and file probe, or check_readable and check_writable
 * directly. An error code converts to true on failure, so EXPECT_FALSE on a probe means that it
 * succeeded. Apart from the working directory, which one test swaps and restores, and the random
 * engine, the tests share no state.
 */
#include "runtime/platform/file_access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_directory.h"

namespace {

using mvl::sys::check_file_access;
using mvl::sys::file_access_mode;
using mvl::testing::read_file;
using mvl::testing::write_file;
namespace errc = boost::system::errc;
namespace fs = std::filesystem;

// Counts direct entries only, without descending into subdirectories.
std::size_t entries_in(const fs::path& directory) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(directory)) ++n;
    return n;
}

// The empty rows are the sharp ones: size zero is also the condition for deleting a file the probe
// made, so only the failed exclusive create protects them.
TEST(FileAccess, ExistingFilesAreNeverRemoved) {
    struct row {
        const char* content;
        file_access_mode mode;
    } rows[] = {
        {"", file_access_mode::write},     {"", file_access_mode::write_create_directories},
        {"", file_access_mode::read},      {"", file_access_mode::none},
        {"data", file_access_mode::write}, {"data", file_access_mode::read},
    };
    for (const auto& r : rows) {
        mvl::testing::temp_directory temp;
        const auto path = temp.path() / "kept.log";
        write_file(path, r.content);
        EXPECT_FALSE(check_file_access(path, r.mode)) << static_cast<int>(r.mode);
        ASSERT_TRUE(fs::exists(path))
            << "mode " << static_cast<int>(r.mode) << " removed a file it did not create";
        EXPECT_EQ(read_file(path), r.content);
    }
}

TEST(FileAccess, MissingFileIsCreatedAndRemovedAgain) {
    // The mode is consulted only for a file that exists. For a missing one, even none and read go
    // through the directory probe and check_writable, so all four modes succeed alike.
    for (auto mode : {file_access_mode::none, file_access_mode::read, file_access_mode::write,
                      file_access_mode::write_create_directories}) {
        mvl::testing::temp_directory temp;
        const auto path = temp.path() / "new.dump";
        EXPECT_FALSE(check_file_access(path, mode)) << static_cast<int>(mode);
        EXPECT_FALSE(fs::exists(path));
        // The directory probe picks a random name, so a leftover can be found only by counting
        // entries.
        EXPECT_EQ(entries_in(temp.path()), 0u) << "the directory probe left a file behind";
    }
}

TEST(FileAccess, MissingDirectories) {
    mvl::testing::temp_directory temp;
    const auto path = temp.path() / "a" / "b" / "dump.txt";
    EXPECT_EQ(check_file_access(path, file_access_mode::write), errc::no_such_file_or_directory);
    EXPECT_FALSE(fs::exists(temp.path() / "a"));
    // Here the missing directories are created and stay; only the probed file is removed again.
    EXPECT_FALSE(check_file_access(path, file_access_mode::write_create_directories));
    EXPECT_TRUE(fs::is_directory(temp.path() / "a" / "b"));
    EXPECT_FALSE(fs::exists(path));
}

TEST(FileAccess, WrongKindsOfPath) {
    mvl::testing::temp_directory temp;
    write_file(temp.path() / "plain", "x");
    fs::create_directory(temp.path() / "dir");
    // A path below a plain file has status not_found, so its parent decides the error. Mode 7
    // matches no case of the switch and falls through to invalid_argument.
    struct row {
        fs::path path;
        file_access_mode mode;
        errc::errc_t expected;
    } rows[] = {
        {temp.path() / "plain" / "inside.txt", file_access_mode::write, errc::not_a_directory},
        {temp.path() / "plain" / "inside.txt", file_access_mode::write_create_directories,
         errc::not_a_directory},
        {temp.path() / "dir", file_access_mode::write, errc::invalid_argument},
        {temp.path() / "dir", file_access_mode::none, errc::invalid_argument},
        {temp.path() / "plain", static_cast<file_access_mode>(7), errc::invalid_argument},
    };
    for (const auto& r : rows) {
        const auto ec = check_file_access(r.path, r.mode);
        EXPECT_EQ(ec, r.expected) << r.path << " " << ec.message();
        // Comparing with an errc value also accepts an equivalent system code, so the category is
        // checked separately.
        EXPECT_EQ(&ec.category(), &boost::system::generic_category());
    }
    EXPECT_EQ(read_file(temp.path() / "plain"), "x");
}

// The parent path of a bare name is empty, which check_file_access replaces with ".".
TEST(FileAccess, BareNameIsProbedInTheWorkingDirectory) {
    mvl::testing::temp_directory temp;
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const auto ec = check_file_access("bare.txt", file_access_mode::write);
    // The working directory belongs to the whole process, so it is restored before the results are
    // checked.
    fs::current_path(previous);
    EXPECT_FALSE(ec);
    EXPECT_EQ(entries_in(temp.path()), 0u);
}

TEST(FileAccess, UnreadableFileFailsTheReadProbe) {
    mvl::testing::temp_directory temp;
    EXPECT_EQ(mvl::sys::check_readable(temp.path() / "absent"), errc::no_such_file_or_directory);
    EXPECT_EQ(mvl::sys::check_writable(temp.path() / "no" / "such"), errc::no_such_file_or_directory);
}

// A link is probed through to its target: a dangling one is refused and its target is not
// created, a live one is probed like the file it names and kept with it.
TEST(FileAccess, SymbolicLinksAreProbedThroughWithoutCreatingTargets) {
    for (auto mode : {file_access_mode::write, file_access_mode::write_create_directories}) {
        SCOPED_TRACE(static_cast<int>(mode));
        mvl::testing::temp_directory temp;
        const auto link = temp.path() / "dump.link";
        const auto target = temp.path() / "missing.dump";
        fs::create_symlink(target, link);
        // The link counts as not found because status follows it. The directory probe then passes,
        // and check_writable meets EEXIST on the link before stat reports the missing target.
        EXPECT_EQ(check_file_access(link, mode), errc::no_such_file_or_directory);
        EXPECT_EQ(mvl::sys::check_writable(link), errc::no_such_file_or_directory);
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the probe created the link's target";
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));

        write_file(target, "");
        EXPECT_FALSE(check_file_access(link, mode));
        EXPECT_FALSE(mvl::sys::check_writable(link));
        EXPECT_TRUE(fs::exists(target)) << "an empty file the probe did not create was removed";
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    }
}

TEST(FileAccess, RandomNumbersVary) {
    const std::uint32_t first = mvl::sys::random_file_number();
    bool differs = false;
    // One repeat is legitimate for random numbers; the test fails only if all 16 further draws
    // equal the first.
    for (int i = 0; i < 16 && !differs; ++i) differs = mvl::sys::random_file_number() != first;
    EXPECT_TRUE(differs);
}

}  // namespace
