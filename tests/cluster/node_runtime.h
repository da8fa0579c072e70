// Inside a stand-in node: its listening socket, its live connections and the serving of one
// connection. Only the cluster and the node use this; everything runs on the cluster's I/O thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/cluster/frame_buffers.h"

namespace mvl::testing {

class node_session;

struct node_runtime {
    node_runtime(testing::node& self, boost::asio::io_context& io);

    // Starts accepting connections (on the I/O thread).
    void serve();
    // Closes the listening socket and every live connection (on the I/O thread).
    void shut_down();
    // Keeps the node's port with a socket that is bound but does not listen, while the node is
    // down: connections are refused, and no other program on the machine is handed the port
    // (which would answer in the node's place, or keep it from coming up).
    void hold_port();
    // Listens again on the node's endpoint (on the I/O thread).
    void reopen();

    // Runs `work` on the I/O thread and waits for it; never call from the I/O thread itself.
    void run_on_io(std::function<void()> work);

    testing::node& self;
    testing::cluster& owner;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ip::tcp::socket held_port;
    std::vector<std::weak_ptr<node_session>> sessions;
    // What every connection of the node reads its large frames into.
    frame_buffers frame_bytes;
    // Each accept loop serves one opening of the listening socket; an older loop that wakes up
    // after a reopen ends instead of accepting beside the new one.
    std::uint64_t opening = 0;
};

}  // namespace mvl::testing
