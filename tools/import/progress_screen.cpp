/*
 * Turns the import's counters into a screen and runs the thread that shows it. make_screen() loads
 * the counters, derives rates and fractions, takes errors from the log and returns a component
 * tree; on a terminal, body() draws that tree and sends the changes to the descriptor. Otherwise
 * report_errors() empties the log to standard error. The constructor starts one of the two loops,
 * and the destructor clears running_ and joins, after which the loop has made one last pass. The
 * options, counters, log and stop flag are held by reference and must outlive the progress_run.
 */
#include "tools/import/progress_screen.h"

#include <fmt/color.h>
#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <locale>

#include "runtime/util/message_print.h"

namespace mvl::itch {

speeds compute_speeds(std::uint64_t previous, std::uint64_t current, std::int64_t elapsed_ns,
                      std::int64_t start, std::int64_t end, std::int64_t now) {
    speeds s;
    // A counter that has not grown leaves the rate at 0, and no time elapsed would mean a division
    // by zero. Growing from 1,000 to 1,500 in 250 ms gives 2,000 per second.
    if (elapsed_ns != 0 && current > previous)
        s.instantaneous = (static_cast<double>(current) - static_cast<double>(previous)) /
                          static_cast<double>(elapsed_ns) * 1e9;
    // Once end is set the span stops growing, so the average stays put while later frames are
    // drawn.
    const std::int64_t span = (end != 0 ? end : now) - start;
    if (span != 0 && current != 0) s.average = static_cast<double>(current) / static_cast<double>(span) * 1e9;
    return s;
}

std::string size_to_text(std::uint64_t value, std::string_view unit, double base) {
    static constexpr const char* prefixes[] = {" ", " K", " M", " G", " T", " P", " E", " Z", " Y"};
    if (unit.size() > 25) return {};
    double v = static_cast<double>(value);
    std::size_t divisions = 0;
    // Eight divisions at most keep the index within the nine prefixes. With base 1024, 1,500,000
    // is divided twice to 1.4305, which gives "1.431 M" before the unit.
    while (v >= base && divisions < 8) {
        v /= base;
        ++divisions;
    }
    // At most three decimals, trailing zeros dropped but one kept after the point.
    std::string number = fmt::format("{:.3f}", v);
    while (number.size() > 2 && number.back() == '0' && number[number.size() - 2] != '.') number.pop_back();
    return number + prefixes[divisions] + std::string(unit);
}

namespace {

float fraction_of(std::uint64_t done, std::uint64_t total) {
    // Equality is tested first so that 0 of 0 counts as complete instead of dividing by zero. A
    // done above total gives 0, not a fraction over 1.
    if (done == total) return 1.0f;
    return done < total ? static_cast<float>(done) / static_cast<float>(total) : 0.0f;
}

kit::component_ptr progress_line(float fraction, kit::style look, int empty_background, int filled_background,
                                 std::string tail) {
    // The percentage is padded with zeros to six characters ("050.00", "100.00"), so the bar
    // starts in the same column at any value. The single space in the normal style resets the
    // bar's background, which would otherwise run on under the tail.
    return kit::flow({kit::text(fmt::format("{:06.2f} % - ", fraction * 100.0), look),
                      kit::width_limit(20, kit::bar(fraction, {' ', kit::background(empty_background)},
                                                    {' ', kit::background(filled_background)})),
                      kit::text(" ", kit::normal), kit::text(std::move(tail), look)});
}

kit::component_ptr errors_panel(error_log& errors) {
    std::vector<error_log::error> popped;
    // The size is tested before try_pop, so an eleventh error stays queued for the next frame and
    // is not taken and lost.
    for (error_log::error e; popped.size() < 10 && errors.try_pop(e);) popped.push_back(std::move(e));
    if (popped.empty()) return kit::text("No error", kit::normal);
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Nanoseconds divided by 100 give ticks of 100 ns, the unit e.time has to be in; dividing by
    // 10,000 below then gives milliseconds, so 25,000 ticks show as 2 ms.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    std::vector<kit::component_ptr> lines;
    for (const error_log::error& e : popped)
        lines.push_back(kit::text(
            fmt::format(std::locale(), "{:L} ms ago: {}", (now - e.time) / 10'000, e.message), kit::normal));
    return kit::stack(std::move(lines));
}

}  // namespace

// Building a screen uses up the errors it shows, so call this once for each frame drawn; a tree
// that is built and thrown away loses them.
kit::component_ptr make_screen(const options& o, const statistics& stats, error_log& errors,
                               const frame_memory& previous, std::int64_t elapsed_ns, std::int64_t now,
                               int stop_signal) {
    const std::locale locale;  // the global one: en_US.UTF-8 in the program
    const auto grouped = [&](std::uint64_t v) { return fmt::format(locale, "{:L}", v); };
    const std::uint64_t read_bytes = stats.read_bytes.load();
    // Loaded before rows on purpose of order: while both counters only grow, rows can only move
    // further ahead in between. The other way round, rows pushed in the gap could exceed the older
    // total, and fraction_of would drop the bar to 0.
    const std::uint64_t pushed = stats.writers.pushed_rows.load();
    const std::uint64_t rows = stats.writers.rows.load();
    // Bytes use the end of reading and rows the end of the run, so the read average can settle
    // while rows are still being written.
    const speeds bytes = compute_speeds(previous.read_bytes, read_bytes, elapsed_ns, stats.start_time,
                                        stats.read_end_time, now);
    const speeds row_rates =
        compute_speeds(previous.pushed_rows, pushed, elapsed_ns, stats.start_time, stats.end_time, now);
    const kit::style cyan = kit::color(36, true);
    const kit::style magenta = kit::color(35, true);
    // The rate is cut to a whole number before scaling, so anything under 1 per second shows as
    // 0.0.
    const auto rate = [](double r, std::string_view unit, double base) {
        return size_to_text(static_cast<std::uint64_t>(r), unit, base) + "/s";
    };
    const float read_fraction = fraction_of(read_bytes, stats.file_size);
    const float write_fraction = fraction_of(pushed, rows);
    auto reading = kit::stack(
        {kit::flow({kit::text("R - ", kit::normal),
                    kit::text(grouped(stats.decoded_messages.load()) + " read", kit::color(32)),
                    kit::text(" - ", kit::normal),
                    kit::text(grouped(stats.skipped_messages.load()) + " skipped", kit::color(33)),
                    kit::text(" - Inst. speed: ", kit::normal),
                    kit::text(rate(bytes.instantaneous, "iB", 1024), cyan),
                    kit::text(" - Avg. speed: ", kit::normal),
                    kit::text(rate(bytes.average, "iB", 1024), cyan)}),
         progress_line(read_fraction, cyan, 46, 44,
                       fmt::format("- {}/{} bytes", grouped(read_bytes), grouped(stats.file_size)))});
    auto writing = kit::stack(
        {kit::flow({kit::text("W - ", kit::normal), kit::text(grouped(pushed) + " rows", kit::color(32)),
                    kit::text(" - ", kit::normal),
                    kit::text(grouped(stats.writers.tables.load()) + " tables", kit::color(33)),
                    kit::text(" - ", kit::normal),
                    kit::text(grouped(stats.writers.errors.load()) + " errors", kit::color(33)),
                    kit::text(" - Inst. speed: ", kit::normal),
                    kit::text(rate(row_rates.instantaneous, " rows", 1000), magenta),
                    kit::text(" - Avg. speed: ", kit::normal),
                    kit::text(rate(row_rates.average, " rows", 1000), magenta)}),
         progress_line(write_fraction, magenta, 45, 41,
                       fmt::format("- {}/{} rows", grouped(pushed), grouped(rows)))});
    const std::string header =
        fmt::format("Reading: {} | Connected to: {} | {} thread{} | shard size {}ms", o.file.string(),
                    o.cluster_uri, o.threads, o.threads > 1 ? "s" : "", o.shard_size_ms);
    // The stop's line stands in the frame: a line written beside it would be drawn over.
    const std::string stopping = stop_signal == 0 ? " " : stopping_text(stop_signal);
    // The blank lines in the normal style do more than space things out: attributes carry over
    // from row to row, and without the reset the unstyled header would take on the title's bold.
    // The stopping text is cut at its first newline because a newline inside a cell would split
    // the row. With no signal a single space holds its place, so the panels below do not move.
    return kit::stack(
        {kit::text("Morvalen Nasdaq ITCH orders and trades loader", kit::bold), kit::text(" ", kit::normal),
         kit::flow({kit::text(header)}), kit::text(stopping.substr(0, stopping.find('\n')), kit::bold),
         kit::text(" ", kit::normal), reading, writing, kit::text(" ", kit::normal), errors_panel(errors)});
}

progress_run::progress_run(const options& o, const statistics& stats, error_log& errors, int fd,
                           const std::atomic<int>& stop)
    : options_(o), stats_(stats), errors_(errors), fd_(fd), stop_(stop) {
    // Set before either thread starts: both loops test running_ first and would go straight to
    // their last pass if it were still false.
    running_.store(true);
    if (::isatty(fd_) == 1)
        thread_ = std::thread([this] { body(); });
    else
        thread_ = std::thread([this] { report_errors(); });
}

void progress_run::pause_while_running() {
    const auto wake = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    // Sleeping in steps of 10 ms lets the destructor's join return soon after the stop instead of
    // waiting out the 250 ms.
    while (running_.load() && std::chrono::steady_clock::now() < wake)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void progress_run::report_errors() {
    std::uint64_t printed = 0;
    bool stop_said = false;
    const auto drain = [&] {
        // stop_said keeps the line to one appearance, as the flag stays set and drain runs many
        // times.
        if (const int signal = stop_.load(); signal != 0 && !stop_said) {
            util::write_message(stderr, stopping_text(signal));
            stop_said = true;
        }
        for (error_log::error e; errors_.try_pop(e);) {
            if (printed == printed_error_limit) continue;  // taken all the same: the queue stays open
            util::print_message(stderr, "{}\n", e.message);
            ++printed;
        }
        std::fflush(stderr);
    };
    while (running_.load()) {
        drain();
        pause_while_running();
    }
    // Picks up errors queued after the loop's last drain and before the stop.
    drain();
    // The count covers the errors the full queue could not take too.
    const std::uint64_t total = stats_.writers.errors.load();
    // With 37 errors counted and 10 printed, 27 are reported. The comparison also keeps the
    // unsigned subtraction from wrapping.
    if (total > printed)
        util::print_message(stderr, "{:L} more writer errors were not shown.\n", total - printed);
}

progress_run::~progress_run() {
    running_.store(false);
    // The join has to finish before the members go away, since the thread uses them through this;
    // destroying a thread that is still joinable would end the program.
    if (thread_.joinable()) thread_.join();
}

void progress_run::body() {
    // An exception that left the thread's function would end the whole program, so it is caught
    // here and only the drawing stops.
    try {
        std::string previous;
        // Starting from the current counters keeps work done before this thread from appearing as
        // a burst in the first frame's instantaneous rate.
        frame_memory memory{stats_.read_bytes.load(), stats_.writers.pushed_rows.load()};
        std::int64_t frame_start = steady_nanoseconds();
        const auto write = [this](const std::string& text) {
            // write() may take only part of the text, so the loop goes on from the first byte not
            // yet sent.
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
                if (n <= 0) return;  // a console that cannot take the frame is not the import's problem
                done += static_cast<std::size_t>(n);
            }
        };
        const auto one_frame = [&] {
            const std::int64_t now = steady_nanoseconds();
            // draw_frame hands back the old text when nothing changed, so previous stays equal to
            // what the terminal was last sent and the next transition erases the right number of
            // lines.
            previous = draw_frame(
                previous,
                *make_screen(options_, stats_, errors_, memory, now - frame_start, now, stop_.load()), write);
            memory = {stats_.read_bytes.load(), stats_.writers.pushed_rows.load()};
            frame_start = now;
        };
        while (running_.load()) {
            one_frame();
            pause_while_running();
        }
        // Drawn after running_ is cleared, so the screen is left with the counters as they stand
        // at the stop and not up to 250 ms earlier.
        one_frame();
    } catch (const std::exception& e) {
        util::write_message(stdout, fmt::format(fmt::fg(fmt::rgb(0xFF0000)),
                                                "exception caught in rendering thread: {}", e.what()));
    }
}

}  // namespace mvl::itch
