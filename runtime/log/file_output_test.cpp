/*
 * Runs the file handle against real files in temporary directories. A table crosses the open modes
 * with existing and missing files and compares the content after a two-byte write; the other tests
 * cover invalid modes, the added owner permission and reopening.
 */
#include "runtime/log/file_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_directory.h"

namespace {

using mvl::log::file_output;
using mvl::log::open_mode;
using mvl::testing::read_file;
using mvl::testing::write_file;

TEST(FileOutput, ModesTreatExistingAndMissingFiles) {
    struct row {
        open_mode mode;
        bool existing;
        bool opens;
        // Writing starts at offset 0 in read_write, so "xy" over "old" leaves "xyd"; truncate
        // empties the file first, and append writes at the end, giving "oldxy".
        const char* after_write;  // content after writing "xy", or null when not opened
    } rows[] = {
        {open_mode::read, false, false, nullptr},
        {open_mode::read, true, true, "old"},  // read-only: the write fails
        {open_mode::read_write, false, true, "xy"},
        {open_mode::read_write, true, true, "xyd"},
        {open_mode::truncate, true, true, "xy"},
        {open_mode::truncate, false, true, "xy"},
        {open_mode::append, true, true, "oldxy"},
        {open_mode::append, false, true, "xy"},
    };
    for (const auto& r : rows) {
        // A fresh directory per row keeps a file made by one row from existing in the next.
        mvl::testing::temp_directory temp;
        const auto path = temp.path() / "f";
        if (r.existing) write_file(path, "old");
        file_output file;
        const auto ec = file.open(path, r.mode);
        EXPECT_EQ(!ec, r.opens) << static_cast<int>(r.mode) << " " << r.existing;
        EXPECT_EQ(file.is_open(), r.opens);
        if (!r.opens) {
            // The code carries errno in the system category; comparing it with an errc value goes
            // through Boost's mapping to generic conditions.
            EXPECT_EQ(ec, boost::system::errc::no_such_file_or_directory);
            EXPECT_EQ(file.descriptor(), -1);
            EXPECT_EQ(file.mode(), 0);
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        EXPECT_EQ(file.mode(), static_cast<int>(r.mode));
        // The result is not checked because the write must fail in the read row; the content
        // comparison below decides.
        [[maybe_unused]] ssize_t n = ::write(file.descriptor(), "xy", 2);
        file.close();
        EXPECT_EQ(file.descriptor(), -1);
        EXPECT_EQ(file.mode(), 0);
        EXPECT_EQ(read_file(path), r.after_write) << static_cast<int>(r.mode) << " " << r.existing;
    }
}

TEST(FileOutput, InvalidModesDoNotTouchTheFileSystem) {
    mvl::testing::temp_directory temp;
    for (int mode : {0, 5, -1}) {
        file_output file;
        const auto ec = file.open(temp.path() / "never", static_cast<open_mode>(mode));
        EXPECT_EQ(ec, boost::system::errc::invalid_argument);
        // The errc comparison above would also accept an equivalent system code, so the category
        // is checked by address.
        EXPECT_EQ(&ec.category(), &boost::system::generic_category());
        EXPECT_FALSE(file.is_open());
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "never"));
}

TEST(FileOutput, ReadOnlyFileGainsWritePermissionForAppend) {
    mvl::testing::temp_directory temp;
    const auto path = temp.path() / "ro";
    write_file(path, "a");
    ASSERT_EQ(::chmod(path.c_str(), S_IRUSR), 0);
    file_output file;
    // An error_code converts to true on failure, so ASSERT_FALSE means that the open succeeded.
    ASSERT_FALSE(file.open(path, open_mode::append));
    [[maybe_unused]] ssize_t n = ::write(file.descriptor(), "b", 1);
    file.close();
    EXPECT_EQ(read_file(path), "ab");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST(FileOutput, ReopeningClosesTheFirstDescriptorEvenWhenTheOpenFails) {
    mvl::testing::temp_directory temp;
    file_output file;
    ASSERT_FALSE(file.open(temp.path() / "first", open_mode::append));
    const int first = file.descriptor();
    // The parent directory does not exist, so this open must fail. A successful one could receive
    // the number just freed, and the fcntl check below would then find it open.
    EXPECT_TRUE(file.open(temp.path() / "missing" / "second", open_mode::append));
    EXPECT_FALSE(file.is_open());
    // The first descriptor is closed: fcntl on it fails.
    EXPECT_EQ(::fcntl(first, F_GETFD), -1);
}

}  // namespace
