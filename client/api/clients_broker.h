// mvl::api::clients_broker: the service that owns a handle's event loop "clibroker" and its two
// pools of network clients, "sync" and "async", and starts and stops them together.
//
// - Stopping joins the loop's thread first, then empties both pools, so no completion runs while
//   the idle clients are closed.
// - The two pools share one settings epoch: a reset or a security change reaches both at once.
// - The pools' settings come from the handle: its time-out and buffer limits, and pointers to its
//   security context and cluster key, which outlive the broker.
// start() and stop() follow the named-service protocol (runtime/util/service.h).
#pragma once

#include <string>
#include <utility>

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

    // No client of either pool made before this call is handed out or kept again.
    void clear_pools() noexcept { epoch_.reset(); }
    // Runs `change` of the security settings while no client uses them; afterwards no client
    // made before it writes a frame or reads them (settings_epoch.h).
    template <class Change>
    void change_security(Change&& change) {
        epoch_.change_security(std::forward<Change>(change));
    }
    // Runs `read` of the security settings while no change is under way; false, without running
    // it, when one came in between.
    template <class Read>
    bool read_security(Read&& read) const {
        return epoch_.admit(epoch_.current(), std::forward<Read>(read));
    }

private:
    friend class util::service<clients_broker>;
    boost::system::error_code do_start();
    void do_stop();

    network::event_loop loop_;
    network::settings_epoch epoch_;
    network::client_pool sync_;
    network::client_pool async_;
};

}  // namespace mvl::api
