// Inside a stand-in node: its listening socket, its live connections and the serving of one
// connection. Only the cluster and the node use this; everything runs on the cluster's I/O thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "tests/cluster/cluster.h"

namespace mvl::testing {

class node_session;

struct node_runtime {
    node_runtime(testing::node& self, boost::asio::io_context& io);

    // Starts accepting connections (on the I/O thread).
    void serve();
    // Closes the listening socket and every live connection (on the I/O thread).
    void shut_down();

    testing::node& self;
    testing::cluster& owner;
    boost::asio::ip::tcp::acceptor acceptor;
    std::vector<std::weak_ptr<node_session>> sessions;
};

}  // namespace mvl::testing
