// mvl::network::is_connection_error: whether a failed exchange means the node could not be
// reached or its connection broke, so that its arc should leave the ring view.
//
// True for every code of the network and protocol categories, for the end of file of a peer that
// closed, for a secured handshake the node closed, and for the portable conditions connection
// aborted, refused, reset and host unreachable; false for anything else, success included.
//
// is_closed_by_the_node: whether the node ended the connection under an exchange (closed by peer,
// end of file, reset, aborted, a broken pipe), as opposed to never being reached or timing out.
#pragma once

#include <boost/system/error_code.hpp>

namespace mvl::network {

bool is_connection_error(const boost::system::error_code& ec) noexcept;
// Crypto error 5, "the node closed the connection during the secured handshake": the node ended
// the connection while a secured handshake waited for its answer (it does not know the user, the
// cluster key is not its own, or it went away). A connection failure (0xD200000F once
// translated), so a reconnection may try again.
boost::system::error_code handshake_closed() noexcept;
bool is_closed_by_the_node(const boost::system::error_code& ec) noexcept;

}  // namespace mvl::network
