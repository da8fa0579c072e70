#include "tools/import/mapped_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace mvl::itch {

namespace {

std::string kind_name(const std::filesystem::file_status& s) {
    switch (s.type()) {
        case std::filesystem::file_type::directory:
            return "directory";
        case std::filesystem::file_type::symlink:
            return "symlink";
        case std::filesystem::file_type::block:
            return "block device";
        case std::filesystem::file_type::character:
            return "character device";
        case std::filesystem::file_type::fifo:
            return "fifo";
        case std::filesystem::file_type::socket:
            return "socket";
        default:
            return "unknown file";
    }
}

}  // namespace

mapped_file::mapped_file(const std::string& name) {
    const std::filesystem::path absolute = std::filesystem::absolute(name);
    const std::filesystem::file_status status = std::filesystem::status(absolute);
    if (status.type() == std::filesystem::file_type::not_found)
        throw file_error(fmt::format("The file '{}' does not exist", absolute.string()));
    if (status.type() != std::filesystem::file_type::regular)
        throw file_error(
            fmt::format("Tried to open '{}' which is a {}", absolute.string(), kind_name(status)));
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw file_error(fmt::format("Could not open the file '{}'", name));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw file_error(fmt::format("Could not get the file's size of '{}'", name));
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    void* view = size_ == 0 ? MAP_FAILED : ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) throw file_error(fmt::format("Could not map the file's memory of '{}'", name));
    // The walk is front to back, once.
    ::madvise(view, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(view);
}

mapped_file::~mapped_file() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace mvl::itch
