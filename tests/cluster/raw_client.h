// A blocking loopback client for tests of the stand-in node: whole frames in and out, no
// protocol logic of its own, so a test sees exactly what the node writes.
//
// Receiving waits at most the client's time-out (a socket receive time-out); a receive that
// times out, or meets the end of the connection, reports that instead of bytes.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "client/wire/message.h"

namespace mvl::testing {

enum class receive_status { frame, timed_out, closed };

struct received {
    receive_status status = receive_status::closed;
    std::vector<std::uint8_t> bytes;  // the whole frame (or what arrived before the end)
    std::vector<std::size_t> reads;   // the size of every read that made the frame
};

class raw_client {
public:
    explicit raw_client(const boost::asio::ip::tcp::endpoint& to,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    void set_timeout(std::chrono::milliseconds timeout);
    void send(std::span<const std::uint8_t> bytes);
    void send(const protocol::message& m);
    // One frame: the 12-byte header, then as many bytes as its length field says.
    received receive();
    // Waits for the end of the connection; true when the node closed it (no bytes came).
    bool closed_by_peer();

    // Sends the message and decodes the one reply frame into `reply`, which views the client's
    // copy of the frame (valid until the next exchange). False when no decodable frame came.
    bool exchange(const protocol::message& m, protocol::message& reply);
    const std::vector<std::uint8_t>& last_frame() const noexcept { return last_frame_; }

    boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    std::vector<std::uint8_t> last_frame_;
};

}  // namespace mvl::testing
