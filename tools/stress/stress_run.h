// drubnik's work: the warning, the random content, one worker per thread that writes its blob,
// reads it `count` times with at most `backoff` reads in flight, and removes it, then the report
// of each thread's read frequency.
//
// - Worker k (from 1, process-wide) keys its blob "alias{k}" and has a handle of its own
//   (timeout 60 s, both size limits 256 MiB, reconnection budget 300 s, retry budget 60 s), so
//   its handle's event loop runs the completions of its reads.
// - Each issued read completes exactly once (blob_get_async.h); a read that could not be issued
//   is reported ("Cannot get content: {}") and counted as done at once, so the wait ends. Reads
//   whose reply reports a failure, and those that could not be issued, are counted per thread
//   and named on standard error after the report; the exit status stays 0.
// - The clock covers the reads and the wait for their completions, not the write or the removal.
// - A blob is created, never replaced: an existing entry of an alias ends the run before any read,
//   naming it. SIGINT or SIGTERM says so at once and stops the reads; the blobs are removed and
//   the status is 128 + the signal's number (a second signal ends the process at once). Until
//   the first blob is written the stop ends the run at once, even in a connection waiting on a
//   cluster that does not answer.
// - Waits are busy loops that yield the processor: the worker and its handle's loop share only
//   the two atomic counters and the failure records.
// Main thread, apart from the workers' run().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>

#include "client/api.h"
#include "client/api/handle.h"
#include "runtime/names/entry_key.h"
#include "tools/stress/stress_options.h"

namespace mvl::stress {

inline constexpr api::handle_settings stress_handle_settings{60'000, 268'435'456, 268'435'456, 300'000,
                                                             60'000};

int stress_main(int argc, const char* const* argv);

int run_stress(const stress_options& options);
// Prints the warning to standard output and reads one line of `answer`: yes only for "y" or "Y".
bool confirm_warning(std::istream& answer);
int run_workers(const stress_options& options);
// "alias" and the next value of the process-wide counter (1 first).
std::string make_stress_alias();

class stress_worker {
public:
    // Connects and creates the blob, unless `may_write` (asked once connected) says no; on
    // failure prints the reason to standard error and throws std::runtime_error ("Cannot
    // connect", "Alias in use" when an entry of the alias exists, "Cannot put content").
    stress_worker(const stress_options& options, std::span<const std::uint8_t> content,
                  const std::function<bool()>& may_write = {});
    // Removes the blob unless run() did.
    ~stress_worker();
    stress_worker(const stress_worker&) = delete;
    stress_worker& operator=(const stress_worker&) = delete;

    // The thread body. Requests that do not fit in memory throw, once the blob is removed.
    void run();

    const api::entry_key& key() const noexcept { return key_; }
    bool holds_blob() const noexcept { return written_; }
    api::handle& handle() noexcept { return *handle_; }
    std::int64_t duration_us() const noexcept { return duration_us_; }
    // Reads that failed (reported by the node, failed on the way, or not issued), and the status
    // of the last of them; valid once run() returned.
    std::uint64_t failed_reads() const noexcept { return failed_.load(); }
    mvl_error_t last_failure() const noexcept { return last_failure_.load(); }

private:
    void count_failure(mvl_error_t status) noexcept;
    void remove_blob();

    api::entry_key key_;
    std::uint64_t size_;
    std::uint64_t count_;
    std::uint64_t backoff_;
    std::int64_t duration_us_ = 0;
    bool written_ = false;
    std::shared_ptr<api::handle> handle_;
    std::atomic<std::int64_t> free_slots_{0};
    std::atomic<std::uint64_t> completed_{0};
    std::atomic<std::uint64_t> failed_{0};
    std::atomic<mvl_error_t> last_failure_{MVL_SUCCESS};
};

// count / duration in reads per second; 0 when nothing was read.
double read_frequency(std::uint64_t count, std::int64_t duration_us) noexcept;

}  // namespace mvl::stress
