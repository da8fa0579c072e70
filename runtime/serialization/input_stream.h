// The reader state over received bytes: the next unread byte and the count of bytes left.
//
// - Every successful read advances `next` and lowers `left` by exactly the bytes it consumed; a
//   failed read leaves both as they were unless its reader says otherwise.
// - The stream only views the bytes; they belong to the received buffer, which must outlive the
//   stream and every span read from it.
// - The count is 32 bits: a view larger than 4 GiB is clamped, so readers stay inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mvl::serialization {

struct input_stream {
    const std::uint8_t* next = nullptr;
    std::uint32_t left = 0;

    input_stream() noexcept = default;
    input_stream(const void* data, std::size_t size) noexcept
        : next(static_cast<const std::uint8_t*>(data)),
          left(size > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(size)) {}
    explicit input_stream(std::span<const std::uint8_t> bytes) noexcept
        : input_stream(bytes.data(), bytes.size()) {}
    explicit input_stream(std::string_view bytes) noexcept : input_stream(bytes.data(), bytes.size()) {}

    void skip(std::uint32_t n) noexcept {
        next += n;
        left -= n;
    }
    bool empty() const noexcept { return left == 0; }
};

}  // namespace mvl::serialization
