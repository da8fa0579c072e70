/*
 * Writes the timestamp as text and reads it back. The parser moves one offset through the text,
 * and where it stops, that offset places the caret in the failure text, which the last function
 * throws as corruption_error.
 */
#include "tools/replicate/synchronized_timestamp_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <optional>

#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

namespace {

// Reads one integer at `at`; on success moves `at` past it. A failure (no digit, out of range)
// leaves `at` where the integer began.
std::optional<std::int64_t> read_integer(std::string_view text, std::size_t& at) {
    std::int64_t value = 0;
    const char* first = text.data() + at;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc{}) return std::nullopt;
    at += static_cast<std::size_t>(end - first);
    return value;
}

std::string failure_text(std::string_view text, std::size_t at) {
    // The caret is right-aligned in a field of at + 1 characters, which puts it under index at:
    // for "12,5" at is 2, the field is 3 wide, and two blanks come before the caret.
    return fmt::format("expected '<sec>.<nsec>', got '{}'.\n{}\n{:>{}}", text, text, "^", at + 1);
}

}  // namespace

std::string format_synchronized_timestamp(const mvl::timespec& t) {
    return fmt::format("{}.{}", t.seconds, t.nanoseconds);
}

std::variant<mvl::timespec, std::string> parse_synchronized_timestamp(std::string_view text) {
    std::size_t at = 0;
    const std::optional<std::int64_t> seconds = read_integer(text, at);
    if (!seconds) return failure_text(text, at);
    // The end is tested first, so text[at] is not read past the view: "12" leaves at equal to the
    // size and fails here.
    if (at == text.size() || text[at] != '.') return failure_text(text, at);
    ++at;
    const std::optional<std::int64_t> nanoseconds = read_integer(text, at);
    if (!nanoseconds) return failure_text(text, at);
    return mvl::timespec{*seconds, *nanoseconds};
}

mvl::timespec read_synchronized_timestamp_text(std::string_view text) {
    auto parsed = parse_synchronized_timestamp(text);
    if (auto* failure = std::get_if<std::string>(&parsed))
        throw corruption_error(synchronized_timestamp_entry, *failure);
    return std::get<mvl::timespec>(parsed);
}

}  // namespace mvl::replicate
