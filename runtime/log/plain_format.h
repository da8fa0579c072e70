// The common log format, "{}" placeholders and plain text, formatted without fmt's parsing and
// argument dispatch: text is copied, integers and strings written directly, and any other
// argument formatted by fmt as a lone "{}" (which it formats exactly as it would inside the whole
// format). Anything else a format may hold (specifications, explicit indexes, escaped or
// unmatched braces, more placeholders than arguments, a null C string) is left to fmt.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/memory/short_copy.h"
#include "runtime/util/format_instance.h"

namespace mvl::log::detail {

// The output over a fixed text: bytes beyond the capacity are counted but not written.
struct bounded_text {
    char* data;
    std::size_t capacity;
    std::size_t size = 0;

    void append(const char* bytes, std::size_t n) noexcept {
        if (size < capacity) copy_short(data + size, bytes, n < capacity - size ? n : capacity - size);
        size += n;
    }
};

// Writes the decimal digits of `value` ending at `end`; returns where they start.
inline char* decimal_digits(char* end, unsigned long long value) noexcept {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    while (value >= 100) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        *--end = pairs[pair + 1];
        *--end = pairs[pair];
    }
    if (value >= 10) {
        const auto pair = static_cast<std::size_t>(value) * 2;
        *--end = pairs[pair + 1];
        *--end = pairs[pair];
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

template <class T>
void append_integer(bounded_text& out, T value) noexcept {
    char digits[21];
    char* const end = digits + sizeof digits;
    char* start;
    if constexpr (std::is_signed_v<T>) {
        // The magnitude in unsigned arithmetic, so that the most negative value has one too.
        const auto magnitude = static_cast<unsigned long long>(value);
        start = decimal_digits(end, value < 0 ? 0 - magnitude : magnitude);
        if (value < 0) *--start = '-';
    } else {
        start = decimal_digits(end, value);
    }
    // At most 20 characters: copied in place, as a longer run would be pointless here.
    const auto n = static_cast<std::size_t>(end - start);
    for (std::size_t i = 0; i < n && out.size + i < out.capacity; ++i) out.data[out.size + i] = start[i];
    out.size += n;
}

template <class T>
inline constexpr bool is_character =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T>
inline constexpr bool is_c_string =
    std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

// Appends one argument as "{}" formats it; false when fmt must format the whole text.
template <class T>
bool append_argument(bounded_text& out, const T& value) {
    if constexpr (std::is_integral_v<T> && sizeof(T) <= 8 && !std::is_same_v<T, bool> && !is_character<T>) {
        append_integer(out, value);
    } else if constexpr (is_c_string<T>) {
        const char* text = value;
        if (text == nullptr) return false;
        out.append(text, std::strlen(text));
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        out.append(value.data(), value.size());
    } else {
        const std::size_t at = out.size < out.capacity ? out.size : out.capacity;
        out.size += fmt::format_to_n(out.data + at, out.capacity - at, "{}", value).size;
    }
    return true;
}

// The first '{' or '}' in [next, end), or end: eight bytes at a time while eight remain.
inline const char* find_brace(const char* next, const char* end) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (end - next >= 8) {
        std::uint64_t word;
        std::memcpy(&word, next, 8);
        // A byte of x is zero exactly where the word holds the brace; the lowest flag is exact.
        const std::uint64_t open = word ^ (ones * '{');
        const std::uint64_t close = word ^ (ones * '}');
        const std::uint64_t found = ((open - ones) & ~open & highs) | ((close - ones) & ~close & highs);
        if (found != 0) return next + std::countr_zero(found) / 8;
        next += 8;
    }
    while (next != end && *next != '{' && *next != '}') ++next;
    return next;
}

// Formats `format` with `args` into `result` when it is of the common form; false otherwise (the
// text then holds whatever was written so far).
template <class... Args>
bool format_plain(bounded_text& result, fmt::string_view format, const Args&... args) {
    // Worked on in a local copy: through the reference, every character stored would make the
    // compiler reload the size and the pointer (a char may alias them).
    bounded_text out = result;
    const char* next = format.data();
    const char* const end = next + format.size();
    std::size_t argument = 0;
    bool plain = true;
    while (next != end) {
        const char* brace = find_brace(next, end);
        out.append(next, static_cast<std::size_t>(brace - next));
        if (brace == end) break;
        if (*brace != '{' || brace + 1 == end || brace[1] != '}' || argument == sizeof...(Args)) {
            plain = false;
            break;
        }
        bool appended = false;
        std::size_t index = 0;
        // The argument at that index of the pack.
        (void)((index++ == argument ? (appended = append_argument(out, args), true) : false) || ...);
        if (!appended) {
            plain = false;
            break;
        }
        ++argument;
        next = brace + 2;
    }
    result = out;
    return plain;
}

}  // namespace mvl::log::detail
