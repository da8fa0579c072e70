/*
 * Opens a configuration file by path, or by a name below a directory, and returns its whole
 * contents or throws. Both entry points check the name, open the file with the same flags and end
 * in read_opened_config(), which judges the open descriptor rather than the path. A
 * file_descriptor closes what was opened on every way out, the throwing ones included.
 */
#include "client/api/user_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "client/api/api_exception.h"

namespace mvl::api {
namespace {

// Owns one descriptor, where a negative value means none. Copying is deleted because two owners
// would close the same number twice.
class file_descriptor {
public:
    explicit file_descriptor(int fd) noexcept : fd_(fd) {}
    ~file_descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const noexcept { return fd_; }
    void reset(int fd) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

[[noreturn]] void refuse(std::string_view path, std::string_view reason) {
    throw api_exception(MVL_E_INVALID_ARGUMENT, "Cannot read user configuration file '{}': {}", path, reason);
}

// The checks and the read once the file is open.
std::string read_opened_config(const file_descriptor& fd, std::string_view path) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) refuse(path, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) refuse(path, "not a regular file");
    // Pseudo files such as those under /proc report size 0 although they hold text, so they are
    // refused here too.
    if (info.st_size == 0) refuse(path, "the file is empty");
    if (static_cast<unsigned long long>(info.st_size) > max_user_config_file_size)
        refuse(path, "larger than 16 MiB");

    // One byte past the size fstat gave tells a file that grew while it was read.
    std::string contents(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // A 100-byte file gets a 101-byte buffer: after 100 bytes the next read returns 0 and ends
        // the loop. Had it grown to fill all 101, the buffer doubles to 202, limited to one byte
        // past the cap. The size check comes first, so the resize always adds room and read() is
        // never asked for 0 bytes, which would look like the end of the file.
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
    // A file cut to nothing after fstat() gets this far.
    if (contents.empty()) refuse(path, "the file is empty");
    return contents;
}

void check_config_name(std::string_view path) {
    if (path.empty()) refuse(path, "no file name");
    // open() takes a C string and would stop at the NUL, reading another file than the one named.
    if (path.find('\0') != std::string_view::npos)
        throw api_exception(MVL_E_INVALID_ARGUMENT,
                            "Cannot read user configuration file: the name holds a NUL character");
}

constexpr int config_file_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// ELOOP is what O_NOFOLLOW answers for a symbolic link.
[[noreturn]] void refuse_config_open(std::string_view path, int error) {
    refuse(path, error == ELOOP ? "a symbolic link is on the way" : std::strerror(error));
}

}  // namespace

std::string read_user_config_file(std::string_view path) {
    check_config_name(path);
    const std::string name(path);
    file_descriptor fd(::open(name.c_str(), config_file_flags));
    if (fd.get() < 0) refuse(path, std::strerror(errno));
    return read_opened_config(fd, path);
}

std::string read_user_config_file_in(std::string_view directory, std::string_view name) {
    check_config_name(name);
    // openat() ignores its directory for an absolute name. front() needs the non-empty name
    // checked above.
    if (name.front() == '/') refuse(name, "only names inside the user configuration directory are read");
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t slash = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, slash - start);
        // Refused wherever it stands, even in sub/../top.json, which would stay inside.
        if (part == "..") refuse(name, "only names inside the user configuration directory are read");
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = slash + 1;
    }
    if (components.empty()) refuse(name, "no file name");

    const std::string base(directory);
    // No O_NOFOLLOW here: the caller's directory may itself be a symbolic link.
    file_descriptor current(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) refuse(name, std::strerror(errno));
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const int next =
            ::openat(current.get(), components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // With O_DIRECTORY a symbolic link answers "not a directory": say what it is.
            const int error = errno;
            struct stat link {};
            if (error == ENOTDIR &&
                ::fstatat(current.get(), components[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode))
                refuse_config_open(name, ELOOP);
            refuse_config_open(name, error);
        }
        // The parent is closed only now, since openat() needed it to find the child.
        current.reset(next);
    }
    file_descriptor fd(::openat(current.get(), components.back().c_str(), config_file_flags));
    if (fd.get() < 0) refuse_config_open(name, errno);
    return read_opened_config(fd, name);
}

}  // namespace mvl::api
