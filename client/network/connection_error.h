// mvl::network::is_connection_error: whether a failed exchange means the node could not be
// reached or its connection broke, so that its arc should leave the ring view.
//
// True for every code of the network and protocol categories, for the end of file of a peer that
// closed, and for the portable conditions connection aborted, refused, reset and host
// unreachable; false for anything else, success included.
#pragma once

#include <boost/system/error_code.hpp>

namespace mvl::network {

bool is_connection_error(const boost::system::error_code& ec) noexcept;

}  // namespace mvl::network
