/*
 * Creates the directories and files of a dump relative to open directory descriptors.
 * create_unique opens the parent and makes the run's directory, subdirectory descends from an open
 * one, and create_file writes into it; the latter two pass the name through encode_file_name
 * first. Each dump_directory owns one descriptor, with -1 meaning none, and carries a path string
 * that serves only for display.
 */
#include "tools/storage/dump_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace mvl::dbtool {

namespace {

// Reads errno, so it must be called before any other system call can overwrite it.
boost::system::error_code last_error() {
    return {errno, boost::system::system_category()};
}

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char and pass
// for control bytes; as it is, UTF-8 text stays unchanged.
bool must_encode(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == '/' || c == '\\';
}

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

// Escaping '%' itself keeps distinct names distinct: "a/b" becomes "a%2Fb", while a literal
// "a%2Fb" becomes "a%252Fb". The lone "%" for the empty name cannot collide either, as a real "%"
// becomes "%25".
std::string encode_file_name(std::string_view name) {
    if (name.empty()) return "%";
    if (name == ".") return "%2E";
    if (name == "..") return "%2E%2E";
    std::string out;
    out.reserve(name.size());
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (must_encode(c))
            out += fmt::format("%{:02X}", c);
        else
            out.push_back(ch);
    }
    return out;
}

// The source is set to -1, otherwise both destructors would close the same descriptor.
dump_directory::dump_directory(dump_directory&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    other.descriptor_ = -1;
}

dump_directory& dump_directory::operator=(dump_directory&& other) noexcept {
    if (this != &other) {
        close();
        descriptor_ = other.descriptor_;
        path_ = std::move(other.path_);
        other.descriptor_ = -1;
    }
    return *this;
}

void dump_directory::close() noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

std::string dump_directory::path_of(std::string_view name) const {
    return path_ + "/" + encode_file_name(name);
}

// Tries "dump_42", then "dump_42_1" and so on for base "dump" and 42 seconds, up to suffix 10000,
// after which "file exists" is returned. mkdirat both tests and claims a name, so two runs cannot
// get the same one. The stored path leaves out the parent.
boost::system::error_code dump_directory::create_unique(const std::string& parent, std::string_view base,
                                                        std::int64_t seconds, dump_directory& out) {
    const int parent_fd = ::open(parent.c_str(), directory_flags);
    if (parent_fd < 0) return last_error();
    boost::system::error_code result;
    for (unsigned attempt = 0;; ++attempt) {
        const std::string name = attempt == 0 ? fmt::format("{}_{}", base, seconds)
                                              : fmt::format("{}_{}_{}", base, seconds, attempt);
        if (::mkdirat(parent_fd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST && attempt < 10000) continue;
            result = last_error();
            break;
        }
        const int fd = ::openat(parent_fd, name.c_str(), directory_flags);
        if (fd < 0) {
            result = last_error();
            break;
        }
        // The old descriptor is released only once the new one is open, so on failure the caller's
        // object is unchanged.
        out.close();
        out.descriptor_ = fd;
        out.path_ = name;
        break;
    }
    ::close(parent_fd);
    return result;
}

boost::system::error_code dump_directory::subdirectory(std::string_view name, dump_directory& out) const {
    if (descriptor_ < 0) return {EBADF, boost::system::system_category()};
    const std::string encoded = encode_file_name(name);
    // An existing name is tolerated here; the open below then decides, failing if it is a symbolic
    // link or not a directory.
    if (::mkdirat(descriptor_, encoded.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
    const int fd = ::openat(descriptor_, encoded.c_str(), directory_flags);
    if (fd < 0) return last_error();
    out.close();
    out.descriptor_ = fd;
    out.path_ = path_ + "/" + encoded;
    return {};
}

file_result dump_directory::create_file(std::string_view name, std::string_view bytes) const {
    file_result result;
    if (descriptor_ < 0) {
        result.error = {EBADF, boost::system::system_category()};
        return result;
    }
    const std::string encoded = encode_file_name(name);
    const int fd =
        ::openat(descriptor_, encoded.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.error = last_error();
        return result;
    }
    result.opened = true;
    while (result.written < bytes.size()) {
        // write may accept fewer bytes than asked, so the loop resumes at the count reached so
        // far; a call interrupted before writing anything is repeated.
        const ssize_t n = ::write(fd, bytes.data() + result.written, bytes.size() - result.written);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = last_error();
            break;
        }
        if (n == 0) break;
        result.written += static_cast<std::size_t>(n);
    }
    // Closing can report a late write failure, but it does not replace an earlier error.
    if (::close(fd) != 0 && !result.error) result.error = last_error();
    return result;
}

}  // namespace mvl::dbtool
