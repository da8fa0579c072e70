#include "tools/stress/stress_run.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "client/api/handle_connect.h"
#include "client/api/status.h"
#include "client/requests/blob_get_async.h"
#include "client/requests/entry_removal.h"
#include "client/requests/single_entry_requests.h"
#include "runtime/crypto/random_fill.h"
#include "runtime/util/format_scaled.h"
#include "runtime/util/message_print.h"
#include "runtime/util/program_frame.h"
#include "tools/common/cluster.h"
#include "tools/common/stop_signals.h"
#include "tools/stress/tool_frame.h"

namespace mvl::stress {

namespace {

std::atomic<std::uint64_t> alias_counter{0};

}  // namespace

std::string make_stress_alias() {
    return fmt::format("alias{}", alias_counter.fetch_add(1) + 1);
}

bool confirm_warning(std::istream& answer) {
    util::print_message(
        stdout,
        "WARNING: {} is designed to test the limits of your cluster, and will likely cause errors. It is "
        "not suitable as a benchmarking tool: for this purpose, use other tools, e.g. pacerix.\nDo you "
        "want to continue? (y/N) ",
        stress_logger_name);
    std::fflush(stdout);
    std::string line;
    if (!std::getline(answer, line)) return false;
    return line == "y" || line == "Y";
}

double read_frequency(std::uint64_t count, std::int64_t duration_us) noexcept {
    if (count == 0) return 0;
    // A run too short for the clock still read something: one microsecond at least.
    const double microseconds = duration_us > 0 ? static_cast<double>(duration_us) : 1.0;
    return static_cast<double>(count) / microseconds * 1'000'000.0;
}

stress_worker::stress_worker(const stress_options& options, std::span<const std::uint8_t> content,
                             const std::function<bool()>& may_write)
    : key_(make_stress_alias()),
      size_(options.size),
      count_(options.count),
      backoff_(options.backoff),
      handle_(std::make_shared<api::handle>(stress_handle_settings)) {
    if (const mvl_error_t status = mvl_connect(handle_->to_c(), options.uri.c_str()); MVL_FAILED(status)) {
        util::print_message(stderr, "Cannot connect to {}: {}{}\n", options.uri, api::status_message(status),
                            api::detail_suffix(status, handle_->last_message()));
        throw std::runtime_error("Cannot connect");
    }
    if (may_write && !may_write()) return;
    // Created, never replaced: an entry of the user's under this name is neither overwritten nor
    // removed at the end of the run.
    const mvl_error_t written = client::blob_put(*handle_, key_, content, mvl::timespec{}, 0);
    if (written == MVL_E_ALIAS_ALREADY_EXISTS) {
        util::print_message(stderr, "Cannot use the alias {}: an entry of that name already exists.\n",
                            key_.alias);
        throw std::runtime_error("Alias in use");
    }
    if (MVL_FAILED(written)) {
        util::print_message(stderr, "Cannot put content: {}\n", api::status_message(written));
        throw std::runtime_error("Cannot put content");
    }
    written_ = true;
}

stress_worker::~stress_worker() {
    if (written_) remove_blob();
}

void stress_worker::count_failure(mvl_error_t status) noexcept {
    last_failure_.store(status);
    failed_.fetch_add(1);
}

void stress_worker::run() {
    free_slots_.store(static_cast<std::int64_t>(backoff_));
    completed_.store(0);
    const std::int64_t t0 = steady_nanoseconds();

    // One handler for every read of this worker; it runs on the handle's loop. The failure is
    // recorded before the read counts as completed, so the totals are final once all are in.
    auto handler = std::make_shared<const client::blob_get_handler>([this](client::blob_get_reply& reply) {
        if (MVL_FAILED(reply.status)) count_failure(reply.status);
        reply.buffer.reset();
        free_slots_.fetch_add(1);
        completed_.fetch_add(1);
    });
    std::vector<client::blob_get_request> requests;
    try {
        requests.assign(count_, client::blob_get_request{handler});
    } catch (...) {
        remove_blob();
        throw;
    }

    // A stop signal ends the issuing; the reads in flight are still waited for, as their
    // completions use this worker.
    std::uint64_t issued = 0;
    for (const client::blob_get_request& request : requests) {
        while (free_slots_.load() <= 0 && !tools::stop_requested()) std::this_thread::yield();
        if (tools::stop_requested()) break;
        ++issued;
        const mvl_error_t issued = client::blob_get_async(*handle_, key_, request);
        if (MVL_FAILED(issued)) {
            util::print_message(stderr, "Cannot get content: {}\n", api::status_message(issued));
            // Never completes: counted as done here, or the wait below would not end.
            count_failure(issued);
            completed_.fetch_add(1);
        } else {
            free_slots_.fetch_sub(1);
        }
    }
    while (completed_.load() < issued) std::this_thread::yield();

    const std::int64_t t1 = steady_nanoseconds();
    duration_us_ = (t1 - t0) / 1000;

    remove_blob();
}

void stress_worker::remove_blob() {
    written_ = false;
    if (const mvl_error_t removed = client::remove_entry(*handle_, key_); MVL_FAILED(removed))
        util::print_message(stderr, "Could not remove: {}\n", api::status_message(removed));
}

int run_workers(const stress_options& options) {
    std::vector<std::uint8_t> content(options.size);
    if (const auto ec = crypto::random_fill(content.data(), content.size())) {
        util::print_message(stderr, "Cannot randomize content: {}\n", ec.message());
        return 1;
    }
    flush_console();
    util::print_message(stdout, "\nStressing {} with {} thread(s).\n", options.uri, options.threads);
    util::print_message(stdout, "Each thread will retrieve {} {} times.\n\n",
                        util::format_scaled(options.size, 1024, "B"), options.count);
    std::fflush(stdout);

    // Ctrl-C ends the run at once until a blob is written; from then on to the last blob removed
    // it stops the reads and the blobs go. A worker that is released removes its blob, also when a
    // later one cannot be made.
    const tools::stop_signals stop([](int number) {
        util::print_message(
            stderr,
            "Stopping on signal {}: the reads stop and the blobs written are removed; a second "
            "signal ends the program at once.\n",
            number);
    });
    tools::end_at_once_with("Interrupted: no blob was written.\n");
    const auto may_write = [] {
        tools::wait_for_the_run();
        return !tools::stop_requested();
    };
    std::vector<std::unique_ptr<stress_worker>> workers;
    workers.reserve(options.threads);
    for (std::uint64_t i = 0; i < options.threads && !tools::stop_requested(); ++i) {
        auto worker = std::make_unique<stress_worker>(options, content, may_write);
        if (!worker->holds_blob()) break;
        workers.push_back(std::move(worker));
    }

    // What escapes a worker (its requests not fitting in memory) ends the run on this thread,
    // through the frame, instead of terminating the process.
    std::vector<std::exception_ptr> escaped(workers.size());
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    try {
        for (std::size_t i = 0; i < workers.size(); ++i) {
            threads.emplace_back([&worker = *workers[i], &failure = escaped[i]] {
                try {
                    worker.run();
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        }
    } catch (...) {
        // A thread the system would not start: the ones running still end before the throw.
        for (std::thread& thread : threads) thread.join();
        throw;
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : escaped)
        if (failure) std::rethrow_exception(failure);
    if (tools::stop_requested()) {
        workers.clear();
        // After the lines the run logged, so that it is the last of them.
        flush_console();
        std::fputs("Interrupted: the reads were stopped and the blobs removed.\n", stderr);
        return 128 + tools::stop_signal();
    }

    flush_console();
    double sum = 0;
    for (std::size_t i = 0; i < workers.size(); ++i) {
        const double frequency = read_frequency(options.count, workers[i]->duration_us());
        util::print_message(stdout, " - Thread #{:02}:\n", i);
        util::print_message(stdout, "               -     Count: {}\n", options.count);
        util::print_message(stdout, "               -  Duration: {} microseconds\n",
                            workers[i]->duration_us());
        util::print_message(stdout, "               - Frequency: {} Hz\n", frequency);
        sum += frequency;
    }
    util::print_message(stdout, "\n  Average frequency: {} Hz\n", sum / static_cast<double>(workers.size()));
    util::print_message(stdout, "Cumulated frequency: {} Hz\n", sum);
    std::fflush(stdout);
    for (std::size_t i = 0; i < workers.size(); ++i) {
        if (workers[i]->failed_reads() == 0) continue;
        util::print_message(stderr, "Thread #{:02}: {} of {} reads failed, the last with: {}\n", i,
                            workers[i]->failed_reads(), options.count,
                            api::status_message(workers[i]->last_failure()));
    }
    return 0;
}

int run_stress(const stress_options& options) {
    flush_console();
    print_version_banner(stress_title, stdout);
    std::fflush(stdout);
    if (!options.assume_yes && !confirm_warning(std::cin)) {
        std::fputs("Warning not accepted. Exiting.\n", stderr);
        return 1;
    }
    return run_workers(options);
}

int stress_main(int argc, const char* const* argv) {
    stress_options options;
    tool_definition tool;
    tool.title = stress_title;
    tool.logger_name = stress_logger_name;
    tool.description = &options.description;
    tool.parse = [&options](int count, const char* const* arguments) {
        parse_stress_options(options, count, arguments);
    };
    tool.work = [&options] { return run_stress(options); };
    return run_tool_frame(argc, argv, tool);
}

}  // namespace mvl::stress
