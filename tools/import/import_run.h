// The import run: one reading thread decodes the mapped file and routes each message by symbol to
// one of N writer threads, which create the tables and write the rows; then the writers drain,
// stop, and the final flush pushes what every table still holds.
//
// - Routing: 32-bit FNV-1a of the symbol's bytes modulo N, so one symbol's messages reach one
//   writer in file order; each routed message is counted in its writer's `routed_messages`
//   entry. The reading thread also registers each new stock locate as it reads
//   the directory message, so a message keyed right after it already finds its symbol.
// - Each writer has a single-producer single-consumer ring of 10001 slots (10000 usable); a full
//   ring makes the reading thread yield. A writer takes everything waiting as one batch and
//   publishes its read index after the batch: an empty ring means every record sent was handled.
//   Its `rows` and `processed_bytes` are added to the shared counters after the batch that
//   brings its unpublished messages to a thousand, and when it stops.
// - A visit that raises is counted in `errors` and its text goes to the error log; the writer
//   goes on with its next record.
// - The final flush runs explicitly on the reading thread after the writers stopped: each table's
//   failure is counted and logged, the others are flushed all the same; then the sessions close.
// - Threads: the importer's constructor opens every writer's session (raising api_error when the
//   first fails, a runtime error naming the writer when a later one does, before anything is read)
//   and starts the writers; run() is called once.
// - Stopping early: run() looks at its stop flag before each frame; once it is set the reading
//   ends there and the run ends as at the file's end, so every message read is written and
//   nothing after it. A stop also tells the writers not to wait on a cluster that does not
//   answer: one push that cannot reach it means it is lost (writer_statistics::stopping), so the
//   stop ends within one time-out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "tools/import/dispatch.h"
#include "tools/import/itch_decoder.h"
#include "tools/import/options.h"
#include "tools/import/session.h"
#include "tools/import/statistics.h"

namespace mvl::itch {

std::uint32_t route_hash(std::string_view symbol) noexcept;
inline std::uint32_t writer_index(std::string_view symbol, std::uint32_t writers) noexcept {
    return route_hash(symbol) % writers;
}

class message_ring {
public:
    static constexpr std::uint32_t slots = 10001;

    // Producer side: false when the ring is full.
    bool try_put(routed_message* m) noexcept;
    bool empty() const noexcept {
        return write_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire);
    }
    // Consumer side: visits every waiting record, then frees its slots.
    template <class Visit>
    std::uint32_t take_all(Visit&& visit) {
        const std::uint32_t r = read_.load(std::memory_order_relaxed);
        const std::uint32_t w = write_.load(std::memory_order_acquire);
        if (w == r) return 0;
        const std::uint32_t n = w > r ? w - r : w + slots - r;
        for (std::uint32_t i = 0; i < n; ++i) visit(ring_[(r + i) % slots]);
        read_.store((r + n) % slots, std::memory_order_release);
        return n;
    }
    ~message_ring();

private:
    std::unique_ptr<routed_message* []> ring_ { new routed_message* [slots] {} };
    alignas(64) std::atomic<std::uint32_t> write_{0};
    // The producer's last look at read_, beside write_ on the producer's line: read_ is loaded
    // again only when the ring looks full, not once per record from the consumer's line.
    std::uint32_t read_seen_ = 0;
    alignas(64) std::atomic<std::uint32_t> read_{0};
};

// The text of writer `number`'s failure to open its session (from the second writer on; the first
// one's is raised as it is), the writer and the count named; a refusal of the local system adds the
// likely reason and the open-file limit.
std::string writer_failure_text(std::uint32_t number, std::uint32_t count, const std::exception& failure);

class importer {
public:
    importer(const options& o, statistics& stats, const client_calls& calls = library_calls());
    importer(const importer&) = delete;
    importer& operator=(const importer&) = delete;
    ~importer();

    // Reads the input until its end or until `stop` is not 0; returns after the final flush.
    // Raises what the run's own session or the reference blobs raise, before any frame is read,
    // and std::runtime_error once the cluster is lost (lost_cluster_pushes pushes in a row that
    // could not reach it): reading stops, the records and rows not yet written are dropped. A run
    // that `stop` ended returns instead, its statistics saying what was written.
    void run(const std::uint8_t* data, std::uint64_t size, const std::atomic<int>& stop = never_stopped);

    error_log& errors() noexcept { return errors_; }
    std::size_t writer_count() const noexcept { return writers_.size(); }

private:
    struct writer {
        session s;
        message_ring ring;
        std::atomic<bool> running{false};
        std::thread thread;
        explicit writer(const client_calls& calls) : s(calls) {}
    };
    void start_writers();
    void stop_writers();
    void writer_body(writer& w);
    void route(routed_message* m, const std::atomic<int>& stop);

    const options& options_;
    statistics& stats_;
    const client_calls& calls_;
    error_log errors_;
    table_writers tables_;
    symbol_directory directory_;
    std::vector<std::unique_ptr<writer>> writers_;
    // Each writer's entry of `routed_messages`, once it has one; the reading thread's alone.
    std::vector<std::atomic<std::uint64_t>*> routed_counts_;
};

}  // namespace mvl::itch
