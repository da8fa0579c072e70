/*
 * Turns a log record into a console line or a file line using stack buffers. Both paths split the
 * record's time into civil fields, write them with write_padded and centre the level name with
 * write_centred. The helpers append at a given position and return the count written, which the
 * callers add to their running offset; they neither check the room nor add a NUL. make_file_line
 * is the one that takes a capacity and terminates its output.
 */
#include "runtime/log/log_line.h"

#include <unistd.h>

#include <cstring>

namespace mvl::log {
namespace {

// Decimal digits of value, zero-padded to at least width; returns the count.
std::size_t write_padded(char* out, std::int64_t value, std::size_t width) noexcept {
    // A 64-bit value has at most 20 digits, and the widths passed here go up to 9.
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int64, whose positive
    // counterpart does not fit.
    std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // The body runs at least once, so 0 yields the digit "0".
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) digits[n++] = '0';
    std::size_t k = 0;
    // The sign is not counted in width: -5 with width 2 gives "-05".
    if (negative) out[k++] = '-';
    while (n > 0) out[k++] = digits[--n];
    return k;
}

std::size_t write_unsigned(char* out, std::uint64_t value) noexcept {
    return write_padded(out, static_cast<std::int64_t>(value), 1);
}

mvl::sys::civil_time split(const record& r) noexcept {
    return mvl::sys::to_civil_time({r.seconds, r.nanoseconds});
}

}  // namespace

const char* level_name(std::uint8_t value) noexcept {
    static const char* const names[] = {"detailed", "debug", "info", "warning", "error", "panic"};
    return value < 6 ? names[value] : "unknown";
}

std::size_t timestamp_generator(char* out, const mvl::sys::civil_time& t) noexcept {
    std::size_t k = 0;
    k += write_padded(out + k, t.year, 4);
    out[k++] = '.';
    k += write_padded(out + k, t.month, 2);
    out[k++] = '.';
    k += write_padded(out + k, t.day, 2);
    out[k++] = '-';
    k += write_padded(out + k, t.hour, 2);
    out[k++] = '.';
    k += write_padded(out + k, t.minute, 2);
    out[k++] = '.';
    k += write_padded(out + k, t.second, 2);
    out[k++] = '.';
    k += write_padded(out + k, static_cast<std::uint32_t>(t.nanosecond), 9);
    return k;
}

std::size_t write_centred(char* out, const char* text, std::size_t length, std::size_t width) noexcept {
    if (length >= width) {
        std::memcpy(out, text, length);
        return length;
    }
    // An odd leftover space goes in front: "warning" in 12 gives 12 - 19 / 2 = 3 before and 2
    // after.
    const std::size_t before = width - (width + length) / 2;
    std::memset(out, ' ', before);
    std::memcpy(out + before, text, length);
    std::memset(out + before + length, ' ', width - before - length);
    return width;
}

std::size_t make_console_prefix(const record& r, char* out) noexcept {
    const mvl::sys::civil_time t = split(r);
    std::size_t k = 0;
    k += write_padded(out + k, t.hour, 2);
    out[k++] = ':';
    k += write_padded(out + k, t.minute, 2);
    out[k++] = ':';
    k += write_padded(out + k, t.second, 2);
    out[k++] = '.';
    k += write_padded(out + k, static_cast<std::uint32_t>(t.nanosecond), 9);
    char id[24];
    const std::size_t id_length = write_unsigned(id, r.thread_id);
    k += write_centred(out + k, id, id_length, 10);
    const char* name = level_name(r.level);
    k += write_centred(out + k, name, std::strlen(name), 12);
    return k;
}

std::size_t make_file_line(const record& r, char* out, std::size_t capacity) noexcept {
    // Every field but the text is bounded (29 + 4 + 9 + 9 + 10 + 1 characters), so the text is
    // cut to whatever room remains.
    char head[128];
    std::size_t k = timestamp_generator(head, split(r));
    char id[24];
    head[k++] = '\t';
    std::size_t n = write_unsigned(id, r.process_id);
    // A 32-bit id can have 10 digits; the leading 9 are kept, so 4000000000 is written as
    // 400000000.
    n = n > 9 ? 9 : n;
    std::memcpy(head + k, id, n);
    k += n;
    head[k++] = '\t';
    n = write_unsigned(id, r.thread_id);
    n = n > 9 ? 9 : n;
    std::memcpy(head + k, id, n);
    k += n;
    head[k++] = '\t';
    const char* name = level_name(r.level);
    k += write_centred(head + k, name, std::strlen(name), 10);
    head[k++] = '\t';

    // With no capacity there is not even room for the NUL, so out stays untouched.
    if (capacity == 0) return 0;
    const std::size_t room = capacity - 1;
    std::size_t total = k < room ? k : room;
    std::memcpy(out, head, total);
    // The text ends at its first NUL here, whereas the console line writes r.length bytes.
    const std::size_t text_length = ::strnlen(r.text, sizeof r.text);
    const std::size_t text_part = text_length < room - total ? text_length : room - total;
    std::memcpy(out + total, r.text, text_part);
    total += text_part;
    // The newline is dropped when head and text fill the room; the last byte is kept for the NUL.
    if (total < room) out[total++] = '\n';
    out[total] = '\0';
    return total;
}

void write_console_line(const record& r, std::FILE* stream) noexcept {
    char prefix[128];
    const std::size_t n = make_console_prefix(r, prefix);
    std::fwrite(prefix, 1, n, stream);
    // A negative length would become a huge size_t, so it counts as 0.
    const std::size_t length = r.length < 0 ? 0 : static_cast<std::size_t>(r.length);
    std::fwrite(r.text, 1, length, stream);
    std::fwrite("\n", 1, 1, stream);
}

void format_line(const record& r, int descriptor) noexcept {
    char line[max_line_length + 1];
    // n excludes the NUL, so the terminator never reaches the descriptor.
    const std::size_t n = make_file_line(r, line, sizeof line);
    [[maybe_unused]] ssize_t ignored = ::write(descriptor, line, n);
}

}  // namespace mvl::log
