#include "client/api/user_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/api/api_exception.h"

namespace mvl::api {
namespace {

class file_descriptor {
public:
    explicit file_descriptor(int fd) noexcept : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

[[noreturn]] void refuse(std::string_view path, std::string_view reason) {
    throw api_exception(MVL_E_INVALID_ARGUMENT, "Cannot read user configuration file '{}': {}", path, reason);
}

}  // namespace

std::string read_user_config_file(std::string_view path) {
    if (path.empty()) refuse(path, "no file name");
    if (path.find('\0') != std::string_view::npos)
        throw api_exception(MVL_E_INVALID_ARGUMENT,
                            "Cannot read user configuration file: the name holds a NUL character");
    const std::string name(path);
    file_descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) refuse(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) refuse(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) refuse(path, "not a regular file");
    if (info.st_size == 0) refuse(path, "the file is empty");
    if (static_cast<unsigned long long>(info.st_size) > max_user_config_file_size)
        refuse(path, "larger than 16 MiB");

    // One byte past the size fstat gave tells a file that grew while it was read.
    std::string contents(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) {
            if (filled > max_user_config_file_size) refuse(path, "larger than 16 MiB");
            contents.resize(std::min(2 * contents.size(), max_user_config_file_size + 1));
        }
        const ssize_t n = ::read(fd.get(), contents.data() + filled, contents.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            refuse(path, std::strerror(errno));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_user_config_file_size) refuse(path, "larger than 16 MiB");
    contents.resize(filled);
    if (contents.empty()) refuse(path, "the file is empty");
    return contents;
}

}  // namespace mvl::api
