// The small file handle that the log file output and the error dump write through: one plain
// descriptor, no buffer (callers write(2) on descriptor()).
//
// - open() closes an open handle first; a failed open leaves it closed (descriptor -1, mode 0).
// - Modes read_write, truncate and append create a missing file (read and write permission) and
//   give an existing file without owner read/write permission that permission first; when that
//   change fails the open fails.
// - Failures are returned as error codes (system category: errno), never thrown. One thread at a
//   time per handle.
#pragma once

#include <boost/system/error_code.hpp>
#include <filesystem>

namespace mvl::log {

enum class open_mode : int { read = 1, read_write = 2, truncate = 3, append = 4 };

class file_output {
public:
    file_output() noexcept = default;
    ~file_output() { close(); }
    file_output(const file_output&) = delete;
    file_output& operator=(const file_output&) = delete;
    file_output(file_output&& other) noexcept : mode_(other.mode_), descriptor_(other.descriptor_) {
        other.mode_ = 0;
        other.descriptor_ = -1;
    }
    file_output& operator=(file_output&& other) noexcept;

    // Any mode value outside 1 to 4 gives the generic "invalid argument" without touching the
    // file system.
    boost::system::error_code open(const std::filesystem::path& path, open_mode mode) noexcept;
    void close() noexcept;

    bool is_open() const noexcept { return descriptor_ != -1; }
    int descriptor() const noexcept { return descriptor_; }
    int mode() const noexcept { return mode_; }

private:
    int mode_ = 0;
    int descriptor_ = -1;
};

}  // namespace mvl::log
