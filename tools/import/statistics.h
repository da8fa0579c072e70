// What every stage of an import run shares: the run statistics and the error log.
//
// - statistics: the reading side's counters (plain, written by the reading thread only) and the
//   writing side's (atomic, added to by every writer and by the final flush). The progress
//   screen reads both while the run goes on, so a frame may mix moments.
// - error_log: a bounded queue of 1000 failure texts, stamped with the system time in 100 ns
//   units since 1970; a push that finds it full is dropped. Writers push, the screen pops.
#pragma once

#include <tbb/concurrent_queue.h>
#include <tbb/concurrent_unordered_map.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tools/import/itch_decoder.h"

namespace mvl::itch {

// On cache lines of their own: the reading thread stores its counters after every frame, and
// every writer reads `unreached_pushes_in_a_row` before every message.
struct alignas(64) writer_statistics {
    std::atomic<std::uint64_t> errors{0};
    std::atomic<std::uint64_t> tables{0};
    std::atomic<std::uint64_t> rows{0};
    std::atomic<std::uint64_t> pushed_rows{0};
    std::atomic<std::uint64_t> dropped_rows{0};
    std::atomic<std::uint64_t> in_doubt_rows{0};  // a failed push may have stored them
    // Pushes that could not reach the cluster since the last one it answered.
    std::atomic<std::uint32_t> unreached_pushes_in_a_row{0};
    // Set once a stop was asked: a push that cannot reach the cluster is not tried again, and
    // one push that fails means the cluster is lost, so that the stop waits one time-out at most.
    std::atomic<bool> stopping{false};
    std::atomic<std::uint64_t> processed_bytes{0};
    // Messages routed to each writer, by writer index: an entry from its first message on. Only
    // the reading thread adds (relaxed load and store); the screen may read while it does.
    tbb::concurrent_unordered_map<std::uint32_t, std::atomic<std::uint64_t>> routed_messages{8};
};

// The reading thread owns `read`; what the screen shows of it is published after every frame
// into the atomic copies (relaxed stores: one plain move each on this platform).
// So many pushes in a row that cannot reach the cluster mean it is lost: the run stops. After a
// stop one is enough.
inline constexpr std::uint32_t lost_cluster_pushes = 10;

inline bool cluster_lost(const writer_statistics& w) noexcept {
    return w.unreached_pushes_in_a_row.load() >= (w.stopping.load() ? 1 : lost_cluster_pushes);
}

// The stop flag of a run nothing stops.
inline const std::atomic<int> never_stopped{0};

struct statistics {
    std::atomic<std::int64_t> start_time{0};  // steady clock, nanoseconds
    std::atomic<std::int64_t> read_end_time{0};
    std::atomic<std::int64_t> end_time{0};
    read_counters read;
    std::atomic<std::uint64_t> read_bytes{0};
    std::atomic<std::uint64_t> decoded_messages{0};
    std::atomic<std::uint64_t> skipped_messages{0};
    std::uint64_t file_size = 0;
    writer_statistics writers;
};

// The run's closing line when anything went wrong (errors, rows dropped or in doubt, damaged
// frames), with its newlines; empty otherwise. Rows in doubt may be stored or not: a summary
// that left them out would call a run that lost them clean.
std::string import_problems_text(const statistics& s);

// The run's closing line after a stop signal, with its newline: the signal, the bytes read of the
// file's and the messages read (decoded and stepped over), so that a later run can take the file
// up from there; `clean` (no problem to report) says every message read was written. Once the
// cluster is lost it says instead how many of the rows read were written and how many may have
// been.
std::string interrupted_text(int signal, const statistics& s, bool clean);

// What ferrando says at once when a first stop signal arrives.
std::string stopping_text(int signal);

class error_log {
public:
    static constexpr std::size_t capacity = 1000;
    struct error {
        std::int64_t time = 0;  // 100 ns units since 1970-01-01 UTC
        std::string message;
    };

    error_log() { queue_.set_capacity(capacity); }
    bool push(std::string message);
    bool try_pop(error& out) { return queue_.try_pop(out); }

private:
    tbb::concurrent_bounded_queue<error> queue_;
};

std::int64_t steady_nanoseconds() noexcept;

// "Total elapsed time: {:L} seconds" with the whole seconds from start to end, grouped by the
// global locale.
std::string total_elapsed_line(std::int64_t start_ns, std::int64_t end_ns);

}  // namespace mvl::itch
