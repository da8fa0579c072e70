// The importer's console log: one object for the process, with a level threshold, that writes
// whole lines or one transient line that the next transient write blanks and replaces.
//
// - A message of level L (higher is more severe) is written only when the threshold is at most L.
//   The process's log has the threshold 5 and nothing changes it, so the table writer's level-3
//   unsorted-data warning is never shown.
// - write(): a transient write blanks an open transient line ("\r", as many spaces as its prefix
//   and text, "\r") and writes the text without a newline; any other write first ends an open
//   transient line with "\n", then writes each "\n"-separated piece as a line of its own (empty
//   pieces as empty lines). Every line starts with the prefix. A highlighted text goes to standard
//   output, dark on a light background, whatever stream was given.
// - Writes are serialised only when the log is built serialising; the process's log is not (its
//   one caller's level is filtered out).
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace mvl::itch {

class console_log {
public:
    static constexpr std::int32_t process_threshold = 5;

    explicit console_log(std::string prefix = {}, bool serialising = false,
                         std::int32_t threshold = process_threshold)
        : prefix_(std::move(prefix)), serialising_(serialising), threshold_(threshold) {}
    console_log(const console_log&) = delete;
    console_log& operator=(const console_log&) = delete;

    // The process's log, built before main.
    static console_log& process();

    bool passes(std::int32_t level) const noexcept { return threshold_ <= level; }
    void write(bool transient, bool highlight, std::ostream& out, std::string_view text);
    // A plain, non-transient write of a level-L message, when the threshold lets it through.
    void write_at(std::int32_t level, std::ostream& out, std::string_view text) {
        if (passes(level)) write(false, false, out, text);
    }

private:
    void write_lines(bool highlight, std::ostream& out, std::string_view text);
    void write_line(bool highlight, std::ostream& out, std::string_view text);

    const std::string prefix_;
    std::mutex lock_;
    const bool serialising_;
    bool transient_line_open_ = false;
    std::int32_t last_line_length_ = 0;
    const std::int32_t threshold_;
};

}  // namespace mvl::itch
