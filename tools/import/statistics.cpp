/*
 * Queues error texts with their time and builds the lines that close or interrupt a run from the
 * shared counters. Each atomic is loaded separately, so the figures of one text agree with each
 * other only when the writers have finished. Error stamps use the system clock, whereas elapsed
 * time relies on the steady clock, which is not moved by clock changes.
 */
#include "tools/import/statistics.h"

#include <fmt/format.h>

#include <chrono>
#include <locale>

namespace mvl::itch {

bool error_log::push(std::string message) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Integer division drops the rest: 1,234 ns become 12 units.
    const std::int64_t units =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
    // Returns false at once when the queue is full, so a writer never waits here.
    return queue_.try_push(error{units, std::move(message)});
}

std::int64_t steady_nanoseconds() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string total_elapsed_line(std::int64_t start_ns, std::int64_t end_ns) {
    // Whole seconds, cut and not rounded: 2,999,999,999 ns print as 2.
    return fmt::format(std::locale(), "Total elapsed time: {:L} seconds",
                       (end_ns - start_ns) / 1'000'000'000);
}

std::string import_problems_text(const statistics& s) {
    // Loaded once each, so the test for zero and the printed text use the same values.
    const std::uint64_t errors = s.writers.errors.load();
    const std::uint64_t dropped = s.writers.dropped_rows.load();
    const std::uint64_t in_doubt = s.writers.in_doubt_rows.load();
    const std::uint64_t damaged = s.read.damaged_frames;
    if (errors == 0 && dropped == 0 && in_doubt == 0 && damaged == 0) return {};
    std::string text = fmt::format(std::locale(),
                                   "\nThe import had {:L} errors, {:L} dropped rows, {:L} rows in doubt "
                                   "and {:L} damaged frames",
                                   errors, dropped, in_doubt, damaged);
    if (damaged != 0)
        text += fmt::format(std::locale(), " (the first at byte {:L})", s.read.first_damage_offset);
    return text + ".\n";
}

std::string interrupted_text(int signal, const statistics& s, bool clean) {
    // A lost cluster is tested before `clean`, so its row counts win over the claim that
    // everything was written.
    const std::string written =
        cluster_lost(s.writers)
            ? fmt::format(std::locale(),
                          "the cluster stopped answering: of the rows read, {:L} were written, {:L} may have "
                          "been, the others were not",
                          s.writers.pushed_rows.load(), s.writers.in_doubt_rows.load())
        : clean ? std::string("every message read was written, none after")
                : std::string("none after them was written");
    // Skipped messages count as read: 12,000 decoded and 345 skipped print as 12,345.
    return fmt::format(
        std::locale(), "Interrupted by signal {}: read {:L} of {:L} bytes ({:L} messages); {}.\n", signal,
        s.read_bytes.load(), s.file_size, s.decoded_messages.load() + s.skipped_messages.load(), written);
}

std::string stopping_text(int signal) {
    return fmt::format(
        "Stopping on signal {}: the reading stops and what was read is written; a second signal ends the "
        "program at once.\n",
        signal);
}

}  // namespace mvl::itch
