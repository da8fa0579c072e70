/*
 * Turns a path into one read-only view of a regular file's bytes, or throws file_error from the
 * step that failed. The constructor asks the filesystem for the entry's kind before it opens
 * anything, then opens, measures and maps the file. The mapping outlives the descriptor, so once
 * the open has succeeded the descriptor is closed on the failing paths and on the good one alike,
 * and the destructor has only the view to release.
 */
#include "tools/import/mapped_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace mvl::itch {

namespace {

// The path as a stream shows it: between double quotes, with each double quote and ampersand
// inside preceded by an ampersand.
std::string stream_form(const std::filesystem::path& p) {
    std::string out = "\"";
    for (const char c : p.string()) {
        if (c == '"' || c == '&') out += '&';
        out += c;
    }
    return out + '"';
}

}  // namespace

std::string_view file_kind_name(std::filesystem::file_type kind) noexcept {
    using std::filesystem::file_type;
    switch (kind) {
        case file_type::not_found:
            return "not found";
        case file_type::regular:
            return "regular file";
        case file_type::directory:
            return "directory";
        case file_type::symlink:
            return "symlink";
        case file_type::block:
            return "block file";
        case file_type::character:
            return "character file";
        case file_type::fifo:
            return "pipe";
        case file_type::socket:
            return "socket";
        default:
            // This platform has no reparse points: every other kind is unknown.
            return "<unknown type>";
    }
}

mapped_file::mapped_file(const std::string& name) {
    const std::filesystem::path absolute = std::filesystem::absolute(name);
    // The status call follows symlinks, so a link to a regular file passes and a link to a
    // directory is refused as a directory.
    const std::filesystem::file_status status = std::filesystem::status(absolute);
    // The stream form brings its own quotes.
    if (status.type() == std::filesystem::file_type::not_found)
        throw file_error(fmt::format("The file {} does not exist", stream_form(absolute)));
    if (status.type() != std::filesystem::file_type::regular)
        throw file_error(fmt::format("Tried to open {} which is a {}", stream_form(absolute),
                                     file_kind_name(status.type())));
    // Each failure of the system says why.
    const auto reason = [] { return std::generic_category().message(errno); };
    // The kind check has to come first: opening a pipe for reading would block here until a writer
    // appeared.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw file_error(fmt::format("Could not open the file '{}': {}", name, reason()));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The reason is taken before the close, which may overwrite errno.
        const std::string why = reason();
        ::close(fd);
        throw file_error(fmt::format("Could not get the file's size of '{}': {}", name, why));
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ == 0) {
        ::close(fd);
        throw file_error(fmt::format("The file '{}' is empty: there is nothing to import", name));
    }
    // A length of zero would make mmap fail, hence the test above.
    void* view = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    const std::string why = view == MAP_FAILED ? reason() : std::string();
    ::close(fd);
    if (view == MAP_FAILED)
        throw file_error(fmt::format("Could not map the file's memory of '{}': {}", name, why));
    // The walk is front to back, once.
    ::madvise(view, size_, MADV_SEQUENTIAL);
    // Set last, after the final throw, so a non-null pointer means that size_ bytes are mapped.
    data_ = static_cast<const std::uint8_t*>(view);
}

mapped_file::~mapped_file() {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace mvl::itch
