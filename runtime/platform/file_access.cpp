#include "runtime/platform/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/system/errc.hpp>
#include <cerrno>
#include <random>
#include <string>

#include "runtime/log/file_output.h"

namespace mvl::sys {
namespace {

using boost::system::errc::make_error_code;
namespace errc = boost::system::errc;

boost::system::error_code from_std(const std::error_code& ec) {
    if (!ec) return {};
    if (ec.category() == std::generic_category()) return {ec.value(), boost::system::generic_category()};
    return {ec.value(), boost::system::system_category()};
}

// Notes the position, seeks to the end, reads the size, seeks back.
boost::system::error_code measure(int fd, off_t& size) {
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) return {errno, boost::system::system_category()};
    size = ::lseek(fd, 0, SEEK_END);
    if (size < 0) return {errno, boost::system::system_category()};
    if (::lseek(fd, here, SEEK_SET) < 0) return {errno, boost::system::system_category()};
    return {};
}

// A random name of the pattern "%%%%%%%%.%%%", each % a random hexadecimal digit.
std::filesystem::path unique_name() {
    static const char digits[] = "0123456789abcdef";
    std::string name = "%%%%%%%%.%%%";
    for (char& c : name) {
        if (c == '%') c = digits[random_file_number() & 15u];
    }
    return name;
}

}  // namespace

std::uint32_t random_file_number() {
    static std::mt19937 engine = [] {
        std::random_device source;
        return std::mt19937(source());
    }();
    return static_cast<std::uint32_t>(engine());
}

boost::system::error_code check_readable(const std::filesystem::path& path) {
    mvl::log::file_output file;
    if (auto ec = file.open(path, mvl::log::open_mode::read)) return ec;
    if (!file.is_open()) return make_error_code(errc::bad_file_descriptor);
    off_t size = 0;
    return measure(file.descriptor(), size);
}

boost::system::error_code check_writable(const std::filesystem::path& path) {
    // An exclusive create tells the file this probe made, and may remove, from one that was there
    // (EEXIST), with no window between the test and the open. It does not follow a final symbolic
    // link either: a dangling link exists, and its target is not created.
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created >= 0) {
        off_t size = 0;
        boost::system::error_code result = measure(created, size);
        ::close(created);
        // A probe that failed half way still removes its own empty file.
        if (result) {
            std::error_code ec;
            size = std::filesystem::file_size(path, ec) == 0 && !ec ? 0 : 1;
        }
        if (size == 0) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            if (!result) result = from_std(ec);
        }
        return result;
    }
    if (errno != EEXIST) return {errno, boost::system::system_category()};

    // The name exists: it must lead to a file that opens for writing. A link without a target is
    // refused here, before the append open below would create one.
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) return {errno, boost::system::system_category()};
    mvl::log::file_output file;
    if (auto ec = file.open(path, mvl::log::open_mode::append)) return ec;
    if (!file.is_open()) return make_error_code(errc::bad_file_descriptor);
    off_t size = 0;
    return measure(file.descriptor(), size);
}

boost::system::error_code check_directory_access(const std::filesystem::path& directory,
                                                 file_access_mode mode) {
    std::error_code ec;
    const auto status = std::filesystem::status(directory, ec);
    if (std::filesystem::exists(status)) {
        if (!std::filesystem::is_directory(status)) return make_error_code(errc::not_a_directory);
        return check_writable(directory / unique_name());
    }
    if (mode == file_access_mode::write_create_directories) {
        std::error_code create_error;
        std::filesystem::create_directories(directory, create_error);
        return from_std(create_error);
    }
    return make_error_code(errc::no_such_file_or_directory);
}

boost::system::error_code check_file_access(const std::filesystem::path& path, file_access_mode mode) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const bool exists = status.type() != std::filesystem::file_type::none &&
                        status.type() != std::filesystem::file_type::not_found;
    if (exists) {
        if (std::filesystem::is_regular_file(status)) {
            switch (mode) {
                case file_access_mode::none:
                    return {};
                case file_access_mode::read:
                    return check_readable(path);
                case file_access_mode::write:
                case file_access_mode::write_create_directories:
                    return check_writable(path);
            }
        }
        if (ec) return from_std(ec);
        return make_error_code(errc::invalid_argument);
    }
    std::filesystem::path directory = path.parent_path();
    if (directory.empty()) directory = ".";
    if (auto r = check_directory_access(directory, mode)) return r;
    return check_writable(path);
}

}  // namespace mvl::sys
