// mvl::api::clients_broker: the service that owns a handle's event loop "clibroker" and its two
// pools of network clients, "sync" and "async", and starts and stops them together.
//
// - Stopping joins the loop's thread first, then empties both pools, so no completion runs while
//   the idle clients are closed.
// - The pools' settings come from the handle: its time-out and buffer limits, and pointers to its
//   security context and cluster key, which outlive the broker.
// start() and stop() follow the named-service protocol (runtime/util/service.h).
#pragma once

#include <string>

#include "client/network/client_pool.h"
#include "client/network/event_loop.h"
#include "runtime/util/service.h"

namespace mvl::api {

class clients_broker : public util::service<clients_broker> {
public:
    explicit clients_broker(const network::client_settings& settings);
    clients_broker(const clients_broker&) = delete;
    clients_broker& operator=(const clients_broker&) = delete;
    ~clients_broker();

    network::event_loop& loop() noexcept { return loop_; }
    network::client_pool& sync_pool() noexcept { return sync_; }
    network::client_pool& async_pool() noexcept { return async_; }
    const network::client_pool& sync_pool() const noexcept { return sync_; }
    const network::client_pool& async_pool() const noexcept { return async_; }

    // Closes every idle client of both pools; used when the security settings change.
    void clear_pools();

private:
    friend class util::service<clients_broker>;
    boost::system::error_code do_start();
    void do_stop();

    network::event_loop loop_;
    network::client_pool sync_;
    network::client_pool async_;
};

}  // namespace mvl::api
