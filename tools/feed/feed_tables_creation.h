// The feed writer's connection to the cluster and its four tables of one product.
//
// - open_feed_handle: a handle with a 60000 ms time-out and no encryption, connected to `url`;
//   on failure nothing stays open, "cannot connect to {}: {} ({})" is logged at panic level and
//   the result is connection_aborted.
// - create_feed_tables: CREATE TABLE IF NOT EXISTS for trades, orders_buy, orders_sell and ticker
//   (in that order), each tagged "coinbase", its family and the product tag. The statements'
//   results are released. A failed statement logs "error mvl: {} ({})\n" and throws
//   std::runtime_error with the table's refusal; tag statuses are not checked.
// The product must already be checked (upper case letters and digits in dash-joined groups): it is
// pasted into the statements.
#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

#include "client/api.h"

namespace mvl::feed {

boost::system::error_code open_feed_handle(const std::string& url, mvl_handle_t& handle);

void create_feed_tables(mvl_handle_t handle, std::string_view product);

}  // namespace mvl::feed
