/*
 * Formats log text as prefixed lines. write chooses between replacing a transient line and writing
 * whole ones; both paths end in write_line, which stores the length that the next transient write
 * must blank.
 */
#include "tools/import/console_log.h"

#include <iostream>

namespace mvl::itch {

namespace {

// Built at static initialisation, so it exists before main and for every thread.
console_log process_log;

}  // namespace

console_log& console_log::process() {
    return process_log;
}

void console_log::write(bool transient, bool highlight, std::ostream& out, std::string_view text) {
    // Deferred, so the mutex is taken only by a serialising log.
    std::unique_lock<std::mutex> held(lock_, std::defer_lock);
    if (serialising_) held.lock();
    if (transient) {
        if (transient_line_open_)
            out << '\r' << std::string(static_cast<std::size_t>(last_line_length_), ' ') << '\r';
        write_line(highlight, out, text);
    } else {
        write_lines(highlight, out, text);
    }
    transient_line_open_ = transient;
}

void console_log::write_lines(bool highlight, std::ostream& out, std::string_view text) {
    if (transient_line_open_) out << '\n';
    for (;;) {
        const std::size_t end = text.find('\n');
        write_line(highlight, out, text.substr(0, end));
        out << '\n';
        // The test comes after the write, so a text ending in a newline adds an empty last line.
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

void console_log::write_line(bool highlight, std::ostream& out, std::string_view text) {
    out << prefix_;
    if (highlight) {
        // Black on white, then the terminal's own colours again.
        std::cout << "\x1b[30;47m" << text << "\x1b[0m";
    } else {
        out << text;
    }
    // Colour codes are left out because they take no room on the line.
    last_line_length_ = static_cast<std::int32_t>(prefix_.size() + text.size());
}

}  // namespace mvl::itch
