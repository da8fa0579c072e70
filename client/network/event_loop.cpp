/*
 * Runs an I/O context on a fixed set of threads, from start() to stop(). A work guard keeps the
 * threads waiting while the queue is empty, and its presence is also what running() reports.
 * stop() drops the guard, stops the context, joins the threads and then polls what is left on the
 * calling thread.
 */
#include "client/network/event_loop.h"

#include <fmt/format.h>

#include <exception>
#include <sstream>

#include "runtime/log/log.h"
#include "runtime/platform/fault_handler.h"
#include "runtime/platform/system_info.h"

namespace mvl::network {

namespace {

std::string thread_id_text(const std::thread::id& id) {
    std::ostringstream out;
    out << id;
    return out.str();
}

}  // namespace

event_loop::event_loop(const std::string& name, std::size_t threads)
    : name_(name + " mux"), io_(static_cast<int>(threads)), threads_(threads) {}

event_loop::~event_loop() {
    // Destroying a std::thread that is still joinable terminates the process, so a running loop
    // has to be joined here.
    if (running()) stop();
}

boost::system::error_code event_loop::start() {
    // The guard must exist before the threads do: without work, run() would return at once and
    // they would end.
    guard_ = std::make_unique<work_guard>(io_.get_executor());
    // Clears the stopped state that an earlier stop() left; otherwise run() would return
    // immediately.
    io_.restart();
    for (std::size_t i = 0; i < threads_.size(); ++i)
        threads_[i] = std::thread([this, i] { thread_body(i); });
    return {};
}

void event_loop::thread_body(std::size_t index) {
    const std::string thread_name = fmt::format("{}-{}", name_, index);
    sys::set_current_thread_name(thread_name.data(), thread_name.size());
    sys::seh_translation_scope scope;
    // An exception from a handler leaves run(), so it is called again for the remaining handlers.
    // Only a return without error, after a stop or when no work is left, ends the thread.
    for (;;) {
        try {
            boost::system::error_code ec;
            io_.run(ec);
            if (!ec) break;
            log::log(log::level::error, "could not run the {} event loop: {}", name_, ec.message());
        } catch (const std::exception& e) {
            log::log(log::level::error, "caught exception in {}: {}", name_, e.what());
        } catch (...) {
            log::log(log::level::error, "unknown exception caught in {}", name_);
        }
    }
}

void event_loop::stop() {
    guard_.reset();
    log::log(log::level::info, "stopping the {} event loop", name_);
    log::log(log::level::debug, "joining the {} event loop threads", name_);
    for (std::thread& t : threads_) {
        io_.stop();
        if (!t.joinable()) continue;
        // Taken before the join, since a joined thread no longer has an id.
        const std::string id = thread_id_text(t.get_id());
        log::log(log::level::debug, "joining the {} event loop thread {}", name_, id);
        t.join();
        t = std::thread();
        log::log(log::level::debug, "joined the {} event loop thread {}", name_, id);
    }
    log::log(log::level::debug, "resetting the {} event loop", name_);
    // poll() runs nothing on a stopped context, so it is restarted first. The threads are gone by
    // now, so the leftover handlers run here alone.
    io_.restart();
    log::log(log::level::debug, "polling the {} event loop", name_);
    try {
        boost::system::error_code ec;
        const std::size_t ran = io_.poll(ec);
        if (ec) {
            log::log(log::level::error, "could not execute remaining handlers: {}", ec.message());
        } else if (ran != 0) {
            log::log(log::level::debug, "executed {} remaining handlers", ran);
        }
    } catch (const std::exception& e) {
        log::log(log::level::error, "could not execute remaining handlers: {}", e.what());
    }
    log::log(log::level::debug, "definitely stopping the {} event loop", name_);
    io_.stop();
    log::log(log::level::debug, "stopped the {} event loop", name_);
}

}  // namespace mvl::network
