/*
 * Builds one event loop and two client pools on it, and ties their start and stop together.
 */
#include "client/api/clients_broker.h"

namespace mvl::api {

namespace {

network::client_settings sharing(network::client_settings settings, network::settings_epoch& epoch) {
    // Both pools get this address, so epoch_ is declared before them and destroyed after them.
    settings.epoch = &epoch;
    return settings;
}

}  // namespace

clients_broker::clients_broker(const network::client_settings& settings)
    : util::service<clients_broker>("clients broker"),
      loop_("clibroker", 1),
      sync_("sync", loop_, sharing(settings, epoch_)),
      async_("async", loop_, sharing(settings, epoch_)) {}

// Stops here, while the loop and pools that do_stop() uses still exist.
clients_broker::~clients_broker() {
    stop();
}

boost::system::error_code clients_broker::do_start() {
    return loop_.start();
}

void clients_broker::do_stop() {
    loop_.stop();
    async_.drain();
    sync_.drain();
}

}  // namespace mvl::api
