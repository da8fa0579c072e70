#include "client/api/security_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::api {

namespace {

boost::system::error_code last_system_error() {
    return {errno, boost::system::system_category()};
}

boost::system::error_code generic(int value) {
    return {value, boost::system::generic_category()};
}

// A descriptor closed on every path out of a reader.
class open_file {
public:
    // A directory opens for reading on this platform, and its size is no byte count: it is
    // refused here with the reason a read would give.
    explicit open_file(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
        }
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const noexcept { return fd_; }

    // The size by seeking to the end and back, as a stream would.
    bool size(off_t& out) const noexcept {
        out = ::lseek(fd_, 0, SEEK_END);
        return out >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
    }

    // Reads exactly `size` bytes; false on a short read or a failure.
    bool read_exactly(char* into, std::size_t size) const noexcept {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd_, into + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

}  // namespace

public_key_file load_cluster_public_key_file(const std::string& path) {
    public_key_file result;
    const open_file file(path);
    if (file.fd() < 0) {
        result.error = last_system_error();
        return result;
    }
    off_t size = 0;
    if (!file.size(size)) {
        result.error = last_system_error();
        return result;
    }
    // A key text is about 45 characters: anything far larger is not a key, and is not read.
    if (static_cast<std::size_t>(size) > max_cluster_public_key_file_size) {
        result.error = crypto::make_error(crypto::crypto_error::invalid_key);
        return result;
    }
    result.text.resize(static_cast<std::size_t>(size));
    errno = 0;
    if (!file.read_exactly(result.text.data(), result.text.size())) {
        // A file that shrank under the read leaves errno at 0.
        result.text.clear();
        result.error = generic(errno != 0 ? errno : EIO);
    }
    return result;
}

boost::system::error_code read_whole_file(const std::string& path, std::string& out) {
    const open_file file(path);
    if (file.fd() < 0) {
        const auto error = last_system_error();
        log::log(log::level::warning, "io: cannot open file {}", path);
        return error;
    }
    off_t size = 0;
    if (!file.size(size)) {
        const auto error = last_system_error();
        log::log(log::level::warning, "io: cannot obtain size of the file {}", path);
        return error;
    }
    if (size == 0) {
        log::log(log::level::warning, "io: empty file {}", path);
        return generic(EINVAL);
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    errno = 0;
    if (!file.read_exactly(bytes.data(), bytes.size())) {
        // A file that shrank under the read leaves errno at 0: still a failure.
        const int error = errno != 0 ? errno : EIO;
        log::log(log::level::warning, "io: cannot read file {}", path);
        return generic(error);
    }
    out = std::move(bytes);
    return {};
}

user_credentials load_user_security_file(const std::string& path) {
    user_credentials result;
    if (path.empty()) return result;
    const auto invalid = [&result](boost::system::error_code error) {
        result.user_name.clear();
        result.secret_key.clear();
        result.error = error;
        return result;
    };
    std::string text;
    // The system's reason for a file it would not give (missing, a directory, not allowed); an
    // empty file is no security file, an I/O error.
    if (const boost::system::error_code error = read_whole_file(path, text))
        return invalid(error == generic(EINVAL) ? generic(EIO) : error);
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    const auto bad_key = crypto::make_error(crypto::crypto_error::invalid_key);
    if (root.is_discarded() || !root.is_object()) return invalid(bad_key);
    for (const auto& [key, field] :
         {std::pair{"username", &result.user_name}, std::pair{"secret_key", &result.secret_key}}) {
        const auto found = root.find(key);
        if (found == root.end()) continue;
        if (!found->is_string()) return invalid(bad_key);
        *field = found->get<std::string>();
    }
    return result;
}

}  // namespace mvl::api
