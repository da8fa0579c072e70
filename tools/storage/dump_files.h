// Where a shard dump writes: one fresh directory per run and the directories and files under
// it, all reached through directory descriptors so that nothing outside the run's directory can
// be written, whatever the names.
//
// - Names taken from the database or the command line pass through encode_file_name first: '%',
//   '/', '\\', NUL, control bytes and DEL become "%XX" (two upper-case hex digits), a name "."
//   or ".." is written "%2E" or "%2E%2E", and the empty name is "%".
// - The run's directory is "dump_S" (S: seconds since the epoch) in the working directory, or
//   "dump_S_N" with the first N from 1 that does not exist yet; it is created, never reused.
// - Directories are created with mode 0700 and opened with O_NOFOLLOW; files are created with
//   O_CREAT | O_EXCL | O_NOFOLLOW and mode 0600 and never chmod-ed: an existing name is an error.
// - Failures are error codes of the system category. One thread.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace mvl::dbtool {

std::string encode_file_name(std::string_view name);

// What creating a file came to: an error before the file existed (opened false), an error while
// writing, or a write that stopped short (written below the size) without an error.
struct file_result {
    boost::system::error_code error;
    bool opened = false;
    std::size_t written = 0;
};

class dump_directory {
public:
    dump_directory() noexcept = default;
    ~dump_directory() { close(); }
    dump_directory(dump_directory&& other) noexcept;
    dump_directory& operator=(dump_directory&& other) noexcept;
    dump_directory(const dump_directory&) = delete;
    dump_directory& operator=(const dump_directory&) = delete;

    // A new directory "{base}_{S}" (or "{base}_{S}_{N}") under `parent`.
    static boost::system::error_code create_unique(const std::string& parent, std::string_view base,
                                                   std::int64_t seconds, dump_directory& out);

    // The subdirectory `name` (encoded here), created when missing; an existing entry of that
    // name must be a directory and no symbolic link.
    boost::system::error_code subdirectory(std::string_view name, dump_directory& out) const;
    // A new file `name` (encoded here) holding `bytes`.
    file_result create_file(std::string_view name, std::string_view bytes) const;

    bool is_open() const noexcept { return descriptor_ >= 0; }
    // The path as the log lines show it.
    const std::string& path() const noexcept { return path_; }
    std::string path_of(std::string_view name) const;

private:
    void close() noexcept;
    int descriptor_ = -1;
    std::string path_;
};

}  // namespace mvl::dbtool
