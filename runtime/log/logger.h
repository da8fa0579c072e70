// The process-wide asynchronous logger and its life cycle.
//
// - One logger per process, reference counted: initialize() creates it (or counts one more
//   user), shutdown() drops a user and the last one stops the task thread, writes what is still
//   queued and destroys the outputs and the logger. The count starts at 1 and the first creation
//   leaves it there, so one initialize is matched by one shutdown.
// - 30,000 records, allocated once and zeroed, cycle between a lock-free free-record stack, the
//   producers (mvl::log::log), a lock-free record queue and the consumer. Both are linked through
//   the records (record_links.h), so a push onto the queue always finds room.
// - The consumer (the "async log task" thread every drain interval, or any thread calling
//   flush()) takes records in batches of at most 10,000 under the outputs lock and writes each
//   batch to every output.
// - initialize, add_outputs and shutdown run on the program's main thread before other threads
//   start and after they end; add_output and flush may run on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "runtime/log/log.h"
#include "runtime/log/outputs.h"
#include "runtime/log/record_links.h"

namespace mvl::log {

inline constexpr std::size_t record_pool_size = 30'000;
inline constexpr std::size_t drain_batch_size = 10'000;
static_assert(record_pool_size < 65'535, "records are addressed by small indices");

// Settings each program fills before it starts the logger.
struct options {
    mvl::log::level level = mvl::log::level::info;
    std::int64_t drain_interval_ms = 3'000;
    std::filesystem::path directory;  // empty: no file output
    bool console = false;
    bool syslog = false;  // answered with a warning: not supported on this platform
};

class logger : public detail::logger_head {
public:
    explicit logger(mvl::log::level threshold);
    ~logger();
    logger(const logger&) = delete;
    logger& operator=(const logger&) = delete;

    record* pop_free() noexcept;
    void push_free(record* r) noexcept;
    void push_queue(record* r) noexcept;

    std::uint32_t add_output(output o);

    // Drains until the queue is empty, then flushes standard output and standard error when a
    // console output exists. Takes the outputs lock.
    void flush();
    // One batch of at most 10,000 records to every output; the outputs lock must be held.
    // True when fewer than 10,000 records were taken.
    bool drain();
    std::mutex& outputs_lock() noexcept { return outputs_lock_; }

    // For the fault handler, as the process ends: takes every queued record and writes its file
    // line to descriptor. No lock (the faulting thread may hold the outputs lock) and no
    // allocation; the records are not given back to the pool. On the thread of a drain under
    // way the batch it took comes first (outputs that had it may show its lines twice).
    void write_queued_lines(int descriptor) noexcept;
    // For a handler that ends the process at once: appends every queued record's line to the
    // last file output added, and writes its console line to standard output when a console
    // output was added (nothing without either). Only open, write and close. A drain's batch
    // under way on the same thread comes first, as above.
    void write_queued_lines_to_outputs() noexcept;

    // Under the outputs lock: destroys every output.
    void destroy_outputs();

    // Counts the free records by taking them all and putting them back; meaningful only while no
    // producer runs.
    std::size_t count_free_records() noexcept;

private:
    // Takes the queue's consumer end for the calling thread; false when another thread keeps it
    // past `patience_ns` of the monotonic clock (0: wait as long as it takes).
    bool take_consumer_end(std::uint32_t thread, std::int64_t patience_ns) noexcept;
    // With the consumer end taken: how many records of batch_ an interrupted drain of this thread
    // holds (0 when none), no longer noted.
    std::size_t held_batch() noexcept;

    std::unique_ptr<pooled_record[]> storage_;
    record_stack free_records_;
    std::mutex outputs_lock_;
    std::unordered_map<std::uint32_t, output> outputs_;
    std::atomic<std::uint32_t> next_output_id_{0};
    record_queue queue_;
    // The thread id of the queue's one consumer (a drain, or the fault handler), 0 when none. A
    // drain keeps it until its batch is written: a handler that ends the process waits for those
    // lines rather than cutting them off.
    std::atomic<std::uint32_t> consumer_{0};
    // The batch being written. One array serves every drain (they hold the outputs lock), and it
    // lives here rather than on the stack of whichever thread flushes: callers of the C interface
    // flush on threads whose stacks we do not size.
    record* batch_[drain_batch_size] = {};
    // How many records of batch_ the drain holding the consumer end took, 0 between drains: a
    // handler on that same thread (a fault in an output) writes them before the queue.
    std::atomic<std::size_t> batch_taken_{0};
    // The last file output's path, kept as a C string for write_queued_lines_to_outputs, which
    // may not allocate; set once the path is whole.
    char file_path_[4096] = {};
    std::atomic<bool> file_path_set_{false};
    // Whether a console output was added, for the same.
    std::atomic<bool> console_set_{false};
};

// The current logger, or null.
logger* current_logger() noexcept;

// Creates the logger with its task thread, or counts one more user (then level and interval are
// ignored).
void initialize(mvl::log::level threshold, std::int64_t drain_interval_ms);
// initialize, then the file output "<directory>/<program_name>.log" when a directory is given,
// the console output once per logger, and the syslog warning once per logger.
void add_outputs(const std::string& program_name, const options& settings);
// Throws std::invalid_argument "An empty path is not a valid log output" for an empty path, but
// only when a logger exists; without a logger it does nothing.
void add_file_output(const std::filesystem::path& path);
// The new output's id, or 0xFFFFFFFF without a logger. Ids are never reused.
std::uint32_t add_output(output o);
void flush();
void shutdown();
void flush_and_shutdown();

// The logger's reference count (1 while no logger exists).
std::int32_t reference_count() noexcept;

}  // namespace mvl::log
