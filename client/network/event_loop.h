// mvl::network::event_loop: one asio I/O context driven by a fixed number of named threads.
//
// - The threads are named "{name} mux-{i}" (the handle's only one: "clibroker mux-0", 15 bytes,
//   the longest name the kernel keeps).
// - A handler that fails or throws never ends a thread: it is logged and the context runs again.
// - stop() joins the threads, then runs on the calling thread the handlers that are still ready,
//   so queued completions are not lost. start() after stop() starts fresh threads.
// start and stop come from the clients broker, never at once and never from a loop thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mvl::network {

class event_loop {
public:
    event_loop(const std::string& name, std::size_t threads);
    event_loop(const event_loop&) = delete;
    event_loop& operator=(const event_loop&) = delete;
    ~event_loop();

    boost::system::error_code start();
    void stop();

    boost::asio::io_context& io_context() noexcept { return io_; }
    const std::string& name() const noexcept { return name_; }
    bool running() const noexcept { return guard_ != nullptr; }

private:
    void thread_body(std::size_t index);

    using work_guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

    std::string name_;
    boost::asio::io_context io_;
    std::unique_ptr<work_guard> guard_;
    std::vector<std::thread> threads_;
};

}  // namespace mvl::network
