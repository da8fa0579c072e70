// The feed writer: the named service "mvl writing" that owns tolvask's cluster handle, its four
// tables of one product and the writing thread.
//
// - Start: connect (a panic line and connection_aborted when the cluster cannot be reached), create
//   and tag the tables, prepare the batch tables (100000 rows each), start the writing thread.
// - The writing thread takes messages from the hand-off ring, turns them into rows and pushes each
//   table once its push delay has passed (see feed_pushing.h).
// - Stop: the thread reads what is still queued and is joined, then the rows still held are pushed
//   once (a failure is logged and its rows counted as not pushed) and the handle is closed.
//   Nothing acknowledged by the cluster is pushed again.
// The ring is the session's and must outlive the writer's thread: stop joins it. start and stop
// run under the service's lock on the caller's thread; the handle is shared with the snapshot step.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <thread>

#include "client/api.h"
#include "runtime/util/service.h"
#include "tools/feed/feed_configuration.h"
#include "tools/feed/feed_messages.h"
#include "tools/feed/message_ring.h"

namespace mvl::feed {

class feed_writer : public mvl::util::service<feed_writer> {
public:
    feed_writer(const feed_configuration& configuration, message_ring* ring);
    ~feed_writer();

    mvl_handle_t handle() const noexcept { return handle_; }
    int push_mode() const noexcept { return push_mode_; }
    // The rows held at the stop that the cluster did not take: they are lost, and the run failed.
    std::size_t rows_not_pushed() const noexcept { return rows_not_pushed_; }

    // The service's hooks.
    boost::system::error_code do_start();
    void do_stop();

private:
    void writing_thread_loop();

    feed_configuration configuration_;
    int push_mode_;
    message_ring* ring_;
    std::thread thread_;
    mvl_handle_t handle_ = nullptr;
    feed_tables tables_;
    std::atomic<bool> running_{false};
    std::size_t rows_not_pushed_ = 0;  // written by stop, under the service's lock
};

}  // namespace mvl::feed
