/*
 * Opens, moves and closes one POSIX descriptor together with the mode it was opened with. The two
 * members change as a pair: a successful open sets them, and close() or being moved from resets
 * them, so descriptor -1 goes with mode 0.
 */
#include "runtime/log/file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mvl::log {

file_output& file_output::operator=(file_output&& other) noexcept {
    if (this != &other) {
        close();
        mode_ = other.mode_;
        descriptor_ = other.descriptor_;
        other.mode_ = 0;
        other.descriptor_ = -1;
    }
    return *this;
}

boost::system::error_code file_output::open(const std::filesystem::path& path, open_mode mode) noexcept {
    close();
    const int value = static_cast<int>(mode);
    // Tested after close(), so an invalid mode also ends the previous open.
    if (value < 1 || value > 4) return make_error_code(boost::system::errc::invalid_argument);

    const char* name = path.c_str();
    int fd = -1;
    if (mode == open_mode::read) {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } else {
        int flags = O_RDWR | O_CLOEXEC;
        if (mode == open_mode::truncate) flags |= O_TRUNC;
        if (mode == open_mode::append) flags |= O_APPEND;
        struct stat st;
        // Any stat failure leads to the creating open, whose errno is then the one reported.
        if (::stat(name, &st) == 0) {
            const mode_t wanted = S_IRUSR | S_IWUSR;
            // The mask drops the file type bits and keeps the permissions: 0444 becomes 0644.
            if ((st.st_mode & wanted) != wanted && ::chmod(name, (st.st_mode & 07777) | wanted) != 0) {
                return {errno, boost::system::system_category()};
            }
            fd = ::open(name, flags);
        } else {
            fd = ::open(name, flags | O_CREAT, 0666);
        }
    }
    if (fd < 0) return {errno, boost::system::system_category()};
    descriptor_ = fd;
    mode_ = value;
    return {};
}

void file_output::close() noexcept {
    if (descriptor_ != -1) {
        ::close(descriptor_);
        descriptor_ = -1;
        mode_ = 0;
    }
}

}  // namespace mvl::log
