#include "tools/import/import_run.h"

#include <fmt/format.h>
#include <sys/resource.h>

#include <locale>
#include <stdexcept>
#include <string>

#include "tools/import/reference_blobs.h"

namespace mvl::itch {

std::uint32_t route_hash(std::string_view symbol) noexcept {
    std::uint32_t hash = 0x811C9DC5u;
    for (char c : symbol) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

bool message_ring::try_put(routed_message* m) noexcept {
    const std::uint32_t w = write_.load(std::memory_order_relaxed);
    const std::uint32_t next = w + 1 == slots ? 0 : w + 1;
    if (next == read_seen_) {
        read_seen_ = read_.load(std::memory_order_acquire);
        if (next == read_seen_) return false;
    }
    ring_[w] = m;
    write_.store(next, std::memory_order_release);
    return true;
}

message_ring::~message_ring() {
    // Records left by a run that ended early are freed, not written.
    take_all([](routed_message* m) { free_routed_message(m); });
}

std::string writer_failure_text(std::uint32_t number, std::uint32_t count, const std::exception& failure) {
    std::string text = fmt::format(std::locale(), "Writer {:L} of {:L} could not open its session: {}",
                                   number, count, failure.what());
    // The library says no more than that the system refused: the likeliest reason is the count.
    const auto* api = dynamic_cast<const api_error*>(&failure);
    rlimit files{};
    if (api != nullptr && MVL_ORIGIN(api->status()) == MVL_ORIGIN_LOCAL_SYSTEM &&
        ::getrlimit(RLIMIT_NOFILE, &files) == 0)
        text +=
            fmt::format(std::locale(),
                        " (each writer holds connections and threads of its own: {:L} may be more than the "
                        "system gives, whose open-file limit is {:L})",
                        count, static_cast<std::uint64_t>(files.rlim_cur));
    return text;
}

importer::importer(const options& o, statistics& stats, const client_calls& calls)
    : options_(o), stats_(stats), calls_(calls) {
    writers_.reserve(o.threads);
    routed_counts_.assign(o.threads, nullptr);
    for (std::uint32_t i = 0; i < o.threads; ++i) {
        auto w = std::make_unique<writer>(calls);
        try {
            w->s.open(o);
        } catch (const std::exception& e) {
            // The first writer's failure is the cluster's; a later one's may be the count's.
            if (i == 0) throw;
            throw std::runtime_error(writer_failure_text(i + 1, o.threads, e));
        }
        writers_.push_back(std::move(w));
    }
    start_writers();
}

importer::~importer() {
    stop_writers();
}

void importer::start_writers() {
    for (auto& w : writers_) {
        w->running.exchange(true);
        w->thread = std::thread([this, &w = *w] { writer_body(w); });
    }
}

void importer::stop_writers() {
    for (auto& w : writers_) {
        w->running.exchange(false);
        if (w->thread.joinable()) w->thread.join();
    }
}

namespace {

// Writers' batches are mostly a record or two: adding to the shared counters after each would
// still pass their line between the writers' cores every few rows.
constexpr std::uint64_t publish_messages = 1000;

}  // namespace

void importer::writer_body(writer& w) {
    dispatch_context context{w.s, tables_, stats_.writers, errors_, options_.shard_size_ms};
    // The last look at the ring comes after the flag is seen cleared, so a record routed before
    // the stop is never left behind.
    std::uint64_t held_messages = 0;
    for (bool last = false; !last;) {
        last = !w.running.load();
        const std::uint32_t n = w.ring.take_all([&](routed_message* m) {
            try {
                // A lost cluster takes each push its retries: the records left are not written.
                if (!cluster_lost(stats_.writers)) dispatch_message(context, *m);
            } catch (const std::exception& e) {
                stats_.writers.errors.fetch_add(1);
                errors_.push(e.what());
            }
            free_routed_message(m);
        });
        held_messages += n;
        if (held_messages >= publish_messages || last) {
            context.publish();
            held_messages = 0;
        }
        if (n == 0 && !last) std::this_thread::yield();
    }
}

void importer::route(routed_message* m, const std::atomic<int>& stop) {
    const std::uint32_t index = writer_index(m->symbol, static_cast<std::uint32_t>(writers_.size()));
    writer& w = *writers_[index];
    while (!w.ring.try_put(m)) {
        // The writer may be waiting on a cluster that does not answer: a stop tells it not to.
        if (stop.load(std::memory_order_relaxed) != 0) stats_.writers.stopping.store(true);
        std::this_thread::yield();
    }
    // The writer's entry is made by its first message and kept (the map never moves an entry),
    // so the later ones are counted without a lookup.
    std::atomic<std::uint64_t>*& count = routed_counts_[index];
    if (count == nullptr) count = &stats_.writers.routed_messages.emplace(index, 0).first->second;
    count->store(count->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void importer::run(const std::uint8_t* data, std::uint64_t size, const std::atomic<int>& stop) {
    stats_.start_time = steady_nanoseconds();
    {
        session own(calls_);
        own.open(options_);
        write_reference_blobs(own);
    }
    frame_reader reader(data, size);
    // One relaxed load per frame: the flag carries no data, it only has to be seen soon.
    while (stop.load(std::memory_order_relaxed) == 0) {
        routed_message_ptr record(new_routed_message());
        const std::uint64_t before = reader.remaining();
        const frame_result r = reader.next(record->m, stats_.read);
        stats_.read_bytes.store(
            stats_.read_bytes.load(std::memory_order_relaxed) + before - reader.remaining(),
            std::memory_order_relaxed);
        stats_.decoded_messages.store(stats_.read.decoded_messages, std::memory_order_relaxed);
        stats_.skipped_messages.store(stats_.read.skipped_messages, std::memory_order_relaxed);
        if (r == frame_result::end || cluster_lost(stats_.writers)) break;
        if (r == frame_result::skipped) continue;
        message_key_result key = message_key(directory_, options_.date, record->m);
        if (key.symbol.empty()) continue;
        if (const auto* sd = std::get_if<stock_directory>(&record->m))
            record->new_symbol = directory_.register_symbol(sd->stock_locate, key.symbol);
        record->symbol = std::move(key.symbol);
        record->timestamp = key.timestamp;
        route(record.release(), stop);
    }
    if (stop.load() != 0) stats_.writers.stopping.store(true);
    stats_.read_end_time = steady_nanoseconds();
    stop_writers();
    tables_.flush_all(stats_.writers, errors_);
    writers_.clear();
    stats_.end_time = steady_nanoseconds();
    // A stopped run says what was written as interrupted runs do.
    if (cluster_lost(stats_.writers) && stop.load() == 0)
        throw std::runtime_error(fmt::format(
            "the cluster is lost: {} pushes in a row could not reach it; the import stops after {:L} of "
            "{:L} bytes",
            lost_cluster_pushes, stats_.read_bytes.load(), size));
}

}  // namespace mvl::itch
