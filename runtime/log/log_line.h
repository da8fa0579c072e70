// The two text layouts of a log record.
//
// - Console: "HH:MM:SS.nnnnnnnnn", the thread id centred in 10, the level name centred in 12, the
//   text, "\n" (UTC; the date is not printed).
// - File: "YYYY.MM.DD-HH.MM.SS.nnnnnnnnn" TAB process id TAB thread id (each cut to 9 digits) TAB
//   the level name centred in 10 TAB the text "\n".
// - Centring a value of n characters in a field of w: w - floor((w + n) / 2) spaces before,
//   spaces after up to w; a value of w or more characters is neither padded nor cut.
// - Pure except for the final writes; generation uses buffers on the stack and allocates nothing,
//   so the timestamp writer may also run inside the fault handler.
#pragma once

#include <cstddef>
#include <cstdio>

#include "runtime/log/log.h"
#include "runtime/platform/precise_clock.h"

namespace mvl::log {

// Room for any console prefix or file line.
inline constexpr std::size_t max_line_length = 1023;

// Writes the 29-character "2021.07.04-15.00.36.123456789" form (longer numbers are not cut);
// returns the characters written. `out` must hold 64 characters.
std::size_t timestamp_generator(char* out, const mvl::sys::civil_time& time) noexcept;

// Writes text centred in width; returns the characters written (max(width, length)).
std::size_t write_centred(char* out, const char* text, std::size_t length, std::size_t width) noexcept;

// The console prefix (time of day, thread, level) into out (at least 64 characters).
std::size_t make_console_prefix(const record& r, char* out) noexcept;
// The whole file line into out, capped at capacity - 1 characters.
std::size_t make_file_line(const record& r, char* out, std::size_t capacity) noexcept;

// Prefix, text and newline as three writes to `stream`.
void write_console_line(const record& r, std::FILE* stream = stdout) noexcept;
// The file line in one write(2) on descriptor; the result is not checked.
void format_line(const record& r, int descriptor) noexcept;

}  // namespace mvl::log
