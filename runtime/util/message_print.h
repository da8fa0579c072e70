// Messages written to a standard stream without letting the stream decide the outcome: fmt::print
// throws when the write fails (standard error on a full disk or on /dev/full), which inside a
// catch block turns a refusal into another failure and on a thread of its own ends the process.
// A message that cannot be written is given up; the stream's error flag stays set, so a caller
// that checks the stream (standard output at the end of main) still sees it.
// Header only, so that every program may use it whatever it links. Any thread.
#pragma once

#include <fmt/format.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace mvl::util {

inline void write_message(std::FILE* stream, std::string_view text) noexcept {
    std::fwrite(text.data(), 1, text.size(), stream);
}

template <class... Args>
void print_message(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
    write_message(stream, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace mvl::util
