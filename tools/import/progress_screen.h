// The progress screen: a frame of about a dozen lines redrawn four times a second while an import
// runs, from the run's counters, and only when standard output is a terminal.
//
// - make_screen(): the title (bold), the header "Reading: {} | Connected to: {} | {} thread{} |
//   shard size {}ms", the reading panel (messages read and skipped, byte rates, a bar over the
//   file's bytes), the writing panel (rows pushed, tables, errors, row rates, a bar over the rows
//   built: 100.00 with a full bar while none is built) and up to ten of the errors queued since
//   the previous frame ("{:L} ms ago: {}"), or "No error". Rendered at 160 columns.
// - progress_run: on a terminal, a rendering thread draws a frame every 250 ms, sending only the
//   transition from the previous frame (nothing when it is unchanged), and one last frame when
//   it is stopped. Elsewhere a thread writes the first printed_error_limit errors to standard
//   error as they come and, at the stop, "{:L} more writer errors were not shown." for the rest.
//   A stop signal's line (stopping_text) is shown within one frame's time either way.
//   A failure in the drawing thread is reported once in red and ends the drawing, never the import.
// The screen only reads the counters; frames may mix moments.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tools/import/options.h"
#include "tools/import/progress_kit.h"
#include "tools/import/statistics.h"

namespace mvl::itch {

inline constexpr std::size_t screen_width = 160;
inline constexpr std::uint64_t printed_error_limit = 10;

struct speeds {
    double instantaneous = 0;
    double average = 0;
};

// Rates per second: the first over the last frame, the second over the run up to `end` (or now
// while `end` is 0).
speeds compute_speeds(std::uint64_t previous, std::uint64_t current, std::int64_t elapsed_ns,
                      std::int64_t start, std::int64_t end, std::int64_t now);
// "1.5 Ki" + unit, scaled by `base` at most 8 times; "" for a unit above 25 characters.
std::string size_to_text(std::uint64_t value, std::string_view unit, double base);

struct frame_memory {
    std::uint64_t read_bytes = 0;
    std::uint64_t pushed_rows = 0;
};

// `stop_signal`, when not 0, puts the stopping line under the header.
kit::component_ptr make_screen(const options& o, const statistics& stats, error_log& errors,
                               const frame_memory& previous, std::int64_t elapsed_ns, std::int64_t now,
                               int stop_signal = 0);

// Renders and returns the new previous text; `write` gets the transition when there is one.
template <class Write>
std::string draw_frame(const std::string& previous, const kit::component& screen, Write&& write) {
    std::string next = kit::to_text(kit::render(screen, screen_width));
    const std::string change = kit::transition(previous, next);
    if (change.empty()) return previous;
    write(change);
    return next;
}

class progress_run {
public:
    // `fd` is where frames go; nothing is drawn when it is not a terminal. Once `stop` holds a
    // signal's number its stopping line is shown, in the frame or on standard error.
    progress_run(const options& o, const statistics& stats, error_log& errors, int fd = 1,
                 const std::atomic<int>& stop = never_stopped);
    progress_run(const progress_run&) = delete;
    progress_run& operator=(const progress_run&) = delete;
    // Stops the thread after its last frame.
    ~progress_run();

private:
    void body();
    // Off a terminal: the first printed_error_limit errors to standard error as they come, then
    // the count of the others when the run ends.
    void report_errors();
    // 250 ms, or less when the run stops.
    void pause_while_running();

    const options& options_;
    const statistics& stats_;
    error_log& errors_;
    int fd_;
    const std::atomic<int>& stop_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace mvl::itch
