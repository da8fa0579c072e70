#include "runtime/log/logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/system/error_code.hpp>
#include <cstdio>
#include <ctime>

#include "runtime/errors/thread_error_context.h"
#include "runtime/log/log_line.h"
#include "runtime/log/log_task.h"
#include "runtime/platform/counter_stamp.h"
#include "runtime/platform/system_info.h"

namespace mvl::log {

namespace detail {

std::atomic<logger_head*> instance{nullptr};

record* acquire(logger_head* head, std::uint8_t value) noexcept {
    auto* lg = static_cast<logger*>(head);
    record* r = lg->pop_free();
    if (r == nullptr) return nullptr;
    // The system time in 100-nanosecond ticks: records carry that resolution, no finer. The
    // counter-advanced stamp spares a clock call per record.
    const std::int64_t ticks = mvl::sys::stamp_ticks();
    r->seconds = ticks / 10'000'000;
    r->nanoseconds = ticks % 10'000'000 * 100;
    r->level = value;
    r->thread_id = mvl::sys::current_thread_id();
    r->process_id = mvl::sys::current_process_id();
    return r;
}

void commit(logger_head* head, record* r, bool formatted) noexcept {
    auto* lg = static_cast<logger*>(head);
    if (formatted)
        lg->push_queue(r);
    else
        lg->push_free(r);
}

void log_context_line(std::uint8_t value) noexcept {
    const mvl::sys::call_context& context = mvl::sys::thread_error_context();
    if (context.empty()) return;
    logger_head* lg = instance.load(std::memory_order_acquire);
    if (lg == nullptr || value < lg->threshold) return;
    try {
        const std::string path = context.joined();
        log(static_cast<level>(value), "At {}:", path);
    } catch (...) {
    }
}

}  // namespace detail

void report_stream_failure(const boost::system::error_code& error, const char* step) noexcept {
    try {
        log(level::error, "error: {}: {}", step, error.message());
    } catch (...) {
    }
}

namespace {

std::atomic<std::int32_t> references{1};
log_task* task = nullptr;
std::atomic<bool> console_added{false};
std::atomic<bool> syslog_warned{false};

}  // namespace

// Loggers live on stacks and inside test fixtures: no alignment beyond what any object gets.
static_assert(alignof(logger) <= alignof(std::max_align_t));

logger::logger(level threshold)
    : storage_(new pooled_record[record_pool_size]()), free_records_(storage_.get()) {
    this->threshold = static_cast<std::uint8_t>(threshold);
    outputs_.reserve(100);
    // Pushed last to first, so that the records are taken in storage order.
    for (std::size_t i = record_pool_size; i-- > 0;) free_records_.push(&storage_[i].r);
}

logger::~logger() = default;

record* logger::pop_free() noexcept {
    return free_records_.pop();
}

void logger::push_free(record* r) noexcept {
    free_records_.push(r);
}

void logger::push_queue(record* r) noexcept {
    // Linked through the record itself: always room.
    queue_.push(r);
}

namespace {

// clock_gettime is async-signal-safe: the handlers that end the process call this.
std::int64_t monotonic_ns() noexcept {
    ::timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// How long a handler that ends the process waits for a drain to write its batch.
constexpr std::int64_t drain_patience_ns = 2'000'000'000;

}  // namespace

bool logger::take_consumer_end(std::uint32_t thread, std::int64_t patience_ns) noexcept {
    const std::int64_t until = patience_ns == 0 ? 0 : monotonic_ns() + patience_ns;
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t expected = 0;
        if (consumer_.compare_exchange_weak(expected, thread, std::memory_order_acquire)) return true;
        if (expected == thread) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (until != 0 && i % 1024 == 0 && monotonic_ns() > until) return false;
    }
}

std::uint32_t logger::add_output(output o) {
    std::lock_guard guard(outputs_lock_);
    const std::uint32_t id = next_output_id_.fetch_add(1);
    if (const auto* file = std::get_if<file_log_output>(&o)) {
        const std::string& text = file->path.native();
        if (text.size() < sizeof file_path_) {
            file_path_set_.store(false, std::memory_order_release);
            text.copy(file_path_, text.size());
            file_path_[text.size()] = '\0';
            file_path_set_.store(true, std::memory_order_release);
        }
    }
    if (std::holds_alternative<console_output>(o)) console_set_.store(true, std::memory_order_release);
    outputs_.emplace(id, std::move(o));
    return id;
}

void logger::flush() {
    std::lock_guard guard(outputs_lock_);
    while (!drain()) {
    }
    for (const auto& [id, o] : outputs_) {
        if (std::holds_alternative<console_output>(o)) {
            std::fflush(stdout);
            std::fflush(stderr);
        }
    }
}

bool logger::drain() {
    record** batch = batch_;
    std::size_t taken = 0;
    // Drains hold the outputs lock, so only the fault handler may hold the consumer end now.
    take_consumer_end(mvl::sys::current_thread_id(), 0);
    while (taken < drain_batch_size && (batch[taken] = queue_.pop()) != nullptr) ++taken;
    if (taken == 0) {
        consumer_.store(0, std::memory_order_release);
        return true;
    }
    batch_taken_.store(taken, std::memory_order_release);

    for (auto& [id, o] : outputs_) {
        switch (o.index()) {
            case 0:
                for (std::size_t i = 0; i < taken; ++i) write_console_line(*batch[i]);
                // Out of the buffer before the consumer end goes: an exit that follows skips it.
                std::fflush(stdout);
                break;
            case 1: {
                auto& file = std::get<file_log_output>(o);
                file.ensure_directory();
                // A file that cannot be opened loses this batch only; the next one tries again.
                if (!file.handle.open(file.path, open_mode::append) && file.handle.is_open()) {
                    for (std::size_t i = 0; i < taken; ++i) format_line(*batch[i], file.handle.descriptor());
                }
                file.handle.close();
                break;
            }
            case 3: {
                const auto& cb = std::get<callback_output>(o);
                for (std::size_t i = 0; i < taken; ++i) {
                    try {
                        if (cb.call != nullptr) cb.call(*batch[i], cb.context);
                    } catch (...) {
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    // Given up only now: until the batch is written, a handler ending the process waits for it.
    batch_taken_.store(0, std::memory_order_release);
    consumer_.store(0, std::memory_order_release);
    for (std::size_t i = 0; i < taken; ++i) push_free(batch[i]);
    return taken < drain_batch_size;
}

std::size_t logger::held_batch() noexcept {
    // Once the consumer end is ours, a batch still noted is this thread's own drain's: another
    // thread's drain clears it before giving the end up.
    return batch_taken_.exchange(0, std::memory_order_acq_rel);
}

void logger::write_queued_lines(int descriptor) noexcept {
    // The faulting thread may be the one draining (then it writes the batch its drain took, and goes
    // on with the queue); another thread's drain gets up to two seconds to write its batch before
    // the queue is given up.
    if (!take_consumer_end(mvl::sys::current_thread_id(), drain_patience_ns)) return;
    const std::size_t held = held_batch();
    for (std::size_t i = 0; i < held; ++i) format_line(*batch_[i], descriptor);
    while (record* r = queue_.pop()) format_line(*r, descriptor);
}

void logger::write_queued_lines_to_outputs() noexcept {
    const bool console = console_set_.load(std::memory_order_acquire);
    const int fd = file_path_set_.load(std::memory_order_acquire)
                       ? ::open(file_path_, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666)
                       : -1;
    if ((console || fd >= 0) && take_consumer_end(mvl::sys::current_thread_id(), drain_patience_ns)) {
        const std::size_t held = held_batch();
        for (std::size_t at = 0;; ++at) {
            record* r = at < held ? batch_[at] : queue_.pop();
            if (r == nullptr) break;
            if (fd >= 0) format_line(*r, fd);
            if (console) {
                // The console line as write_console_line makes it, in write(2) calls: standard
                // output's buffer may be in the middle of a write of the thread interrupted.
                char prefix[128];
                const std::size_t n = make_console_prefix(*r, prefix);
                const std::size_t length = r->length < 0 ? 0 : static_cast<std::size_t>(r->length);
                [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, prefix, n);
                ignored = ::write(STDOUT_FILENO, r->text, length);
                ignored = ::write(STDOUT_FILENO, "\n", 1);
            }
        }
    }
    if (fd >= 0) ::close(fd);
}

void logger::destroy_outputs() {
    std::lock_guard guard(outputs_lock_);
    outputs_.clear();
}

std::size_t logger::count_free_records() noexcept {
    std::vector<record*> all;
    all.reserve(record_pool_size);
    while (record* r = free_records_.pop()) all.push_back(r);
    for (auto it = all.rbegin(); it != all.rend(); ++it) free_records_.push(*it);
    return all.size();
}

logger* current_logger() noexcept {
    return static_cast<logger*>(detail::instance.load(std::memory_order_acquire));
}

std::int32_t reference_count() noexcept {
    return references.load();
}

void initialize(level threshold, std::int64_t drain_interval_ms) {
    if (current_logger() != nullptr) {
        references.fetch_add(1);
        return;
    }
    console_added.store(false);
    syslog_warned.store(false);
    // Each logger starts with one user, so that every lifetime ends at its matching shutdown.
    references.store(1);
    auto* created = new logger(threshold);
    detail::instance.store(created, std::memory_order_release);
    task = new log_task(drain_interval_ms);
    // A task that cannot start leaves the logger in place: records then reach the outputs only
    // through flush().
    task->start();
}

void add_file_output(const std::filesystem::path& path) {
    if (current_logger() == nullptr) return;
    add_output(file_log_output(path));
    log(level::info, "will log to the file \"{}\"", path.string());
}

std::uint32_t add_output(output o) {
    logger* lg = current_logger();
    if (lg == nullptr) return 0xFFFFFFFFu;
    return lg->add_output(std::move(o));
}

void add_outputs(const std::string& program_name, const options& settings) {
    initialize(settings.level, settings.drain_interval_ms);
    if (!settings.directory.empty())
        add_file_output(settings.directory / std::filesystem::path(program_name + ".log"));
    bool expected = false;
    if (settings.console && current_logger() != nullptr &&
        console_added.compare_exchange_strong(expected, true)) {
        add_output(output(std::in_place_index<0>));
        log(level::info, "will log to the console");
    }
    expected = false;
    if (settings.syslog && current_logger() != nullptr &&
        syslog_warned.compare_exchange_strong(expected, true)) {
        log(level::warning, "logging to syslog is not supported by this platform");
    }
}

void flush() {
    if (logger* lg = current_logger()) lg->flush();
}

void shutdown() {
    // Without a logger there is no user to drop: the count keeps its resting value.
    logger* lg = current_logger();
    if (lg == nullptr) return;
    if (references.fetch_sub(1) != 1) return;
    if (task != nullptr) {
        task->stop();
        delete task;  // stops once more: only the two "already stopped" lines
        task = nullptr;
    }
    lg->flush();
    lg->destroy_outputs();
    detail::instance.store(nullptr, std::memory_order_release);
    delete lg;
    references.store(1);
    console_added.store(false);
    syslog_warned.store(false);
}

void flush_and_shutdown() {
    flush();
    shutdown();
}

}  // namespace mvl::log
