// mvl::network::session: the socket of one network client and the blocking transfers on it.
//
// - The socket is an asio TCP socket registered with the event loop's I/O context, so that the
//   asynchronous road can use it too; the blocking road talks to its descriptor directly with
//   recv and sendmsg (MSG_NOSIGNAL), because asio's blocking reads ignore SO_RCVTIMEO on Linux.
// - connect() is bounded by the given time-out (a non-blocking connect and a poll), not by the
//   system's connect time-out; 0 leaves it to the system.
// - A receive or send that outlives the socket time-out fails with errc::timed_out.
// - The four scratch buffers are reused by every send: header, staged plaintext (a sealed
//   frame's message in one block), sealed bytes, and the frame's fields. A frame in clear goes
//   out as its gather list, however long.
// One user at a time (the pools hand a client to one user); nothing here is locked.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "runtime/memory/buffer.h"
#include "runtime/serialization/output_buffers.h"

namespace mvl::network {

using tcp_endpoint = boost::asio::ip::tcp::endpoint;

class session {
public:
    explicit session(boost::asio::io_context& io);
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    ~session();

    boost::system::error_code connect(const tcp_endpoint& endpoint, std::uint64_t timeout_ms);
    boost::system::error_code set_timeouts(std::uint64_t timeout_ms);
    void apply_socket_options();
    // Shutdown both ways and close; results ignored.
    void close() noexcept;
    bool is_open() const noexcept { return socket_.is_open(); }

    // Gathers every piece to the socket, at most 128 per call; `sent` tells whether all of them
    // were handed over.
    boost::system::error_code send_pieces(const serialization::output_buffers& pieces, bool& sent);
    // Up to `size` bytes; 0 bytes read is end of file.
    boost::system::error_code receive_some(std::uint8_t* data, std::size_t size, std::size_t& received);

    // Copies the pieces in order into the staging buffer, resized to their total.
    boost::system::error_code stage_pieces(const serialization::output_buffers& pieces);
    // Once a frame is sent, the scratch buffers that hold a large one go: kept, the frame of a
    // lookup of a million keys would stay with the pooled session, and the reply read would
    // not find its block free.
    void drop_large_scratch() noexcept {
        for (buffer* b : {&header_scratch, &staging, &sealed, &frame_scratch})
            if (b->size() >= buffer::large_block_bytes) *b = buffer{};
    }

    std::string remote_endpoint_text() const;
    std::pair<tcp_endpoint, boost::system::error_code> remote_endpoint() const;
    tcp_endpoint local_endpoint() const;
    // The socket handle (an unsigned integer, the invalid value when closed) and the peer.
    std::pair<std::uint64_t, std::optional<tcp_endpoint>> identity() const noexcept;
    const std::optional<tcp_endpoint>& peer() const noexcept { return peer_; }
    // The peer an asynchronous connect reached.
    void set_peer(const tcp_endpoint& p) { peer_ = p; }
    std::string peer_text() const;

    boost::asio::any_io_executor executor() const { return executor_; }
    boost::asio::ip::tcp::socket& socket() noexcept { return socket_; }

    // How long a send waits for room on a descriptor the loop's road left non-blocking, when the
    // calling thread drives an exchange on it (caller_exchanges.h); 0 waits without bound.
    std::uint64_t blocking_wait_ms = 0;
    std::uint64_t input_size_limit = 0;
    std::uint64_t second_size_limit = 0;
    buffer header_scratch;
    buffer staging;
    buffer sealed;
    buffer frame_scratch;

private:
    bool wait_writable(int fd) const noexcept;

    boost::asio::ip::tcp::socket socket_;
    int family_ = 2;
    std::optional<tcp_endpoint> peer_;
    boost::asio::any_io_executor executor_;
};

}  // namespace mvl::network
