/*
 * Sorts error codes into connection failures and connections ended by the node. Both checks try
 * exact codes or categories first, then compare the portable condition, so that a platform's own
 * code for a reset matches too.
 */
#include "client/network/connection_error.h"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>

#include "runtime/errors/layer_categories.h"

namespace mvl::network {

boost::system::error_code handshake_closed() noexcept {
    return {5, crypto::crypto_category()};
}

bool is_connection_error(const boost::system::error_code& ec) noexcept {
    if (!ec) return false;
    // Whole categories count here, but the crypto one does not: of its codes, handshake_closed is
    // accepted below while authentication_failed yields false.
    if (ec.category() == network_category() || ec.category() == protocol::protocol_category()) return true;
    if (ec == boost::asio::error::eof || ec == handshake_closed()) return true;
    const boost::system::error_condition condition = ec.default_error_condition();
    using boost::system::errc::errc_t;
    for (const errc_t e : {errc_t::connection_aborted, errc_t::connection_refused, errc_t::connection_reset,
                           errc_t::host_unreachable})
        if (condition == make_error_condition(e)) return true;
    return false;
}

bool is_closed_by_the_node(const boost::system::error_code& ec) noexcept {
    if (ec == make_error(network_error::closed_by_peer) || ec == boost::asio::error::eof) return true;
    const boost::system::error_condition condition = ec.default_error_condition();
    using boost::system::errc::errc_t;
    // Refused and unreachable are absent because no connection existed that the node could have
    // ended.
    for (const errc_t e : {errc_t::connection_aborted, errc_t::connection_reset, errc_t::broken_pipe})
        if (condition == make_error_condition(e)) return true;
    return false;
}

}  // namespace mvl::network
