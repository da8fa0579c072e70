// The input file mapped read-only in one piece (64-bit sizes: a file above 4 GiB maps whole on
// this platform). Refuses what is not an existing regular file; every failure is file_error,
// "File error: " and the reason naming the file (the absolute path as a stream shows it, between
// double quotes, when the check refuses it; the name as given when a later step fails). An empty
// file cannot be mapped and fails with the mapping message. Built and destroyed by one thread; the bytes may
// be read by any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mvl::itch {

class file_error : public std::runtime_error {
public:
    explicit file_error(const std::string& message) : std::runtime_error("File error: " + message) {}
};

// The text a message shows for a filesystem entry's kind ("directory", "pipe", ...).
std::string_view file_kind_name(std::filesystem::file_type kind) noexcept;

class mapped_file {
public:
    explicit mapped_file(const std::string& name);
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;
    ~mapped_file();

    const std::uint8_t* data() const noexcept { return data_; }
    std::uint64_t size() const noexcept { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace mvl::itch
