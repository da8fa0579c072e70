#include "client/api/clients_broker.h"

namespace mvl::api {

clients_broker::clients_broker(const network::client_settings& settings)
    : util::service<clients_broker>("clients broker"),
      loop_("clibroker", 1),
      sync_("sync", loop_, settings),
      async_("async", loop_, settings) {}

clients_broker::~clients_broker() {
    stop();
}

boost::system::error_code clients_broker::do_start() {
    return loop_.start();
}

void clients_broker::do_stop() {
    loop_.stop();
    clear_pools();
}

void clients_broker::clear_pools() {
    async_.clear();
    sync_.clear();
}

}  // namespace mvl::api
