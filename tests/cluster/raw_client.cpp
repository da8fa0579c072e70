/*
 * Sends frames over a blocking TCP socket and reads replies with plain recv() calls, so that the
 * socket's receive time-out applies and the size of each read can be recorded. An exchange sends,
 * receives one frame, stores it in the client and decodes it there.
 */
#include "tests/cluster/raw_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>

#include "client/wire/frame.h"
#include "tests/cluster/reply_builder.h"

namespace mvl::testing {

raw_client::raw_client(const boost::asio::ip::tcp::endpoint& to, std::chrono::milliseconds timeout)
    : socket_(io_) {
    socket_.connect(to);
    socket_.set_option(boost::asio::ip::tcp::no_delay(true));
    set_timeout(timeout);
}

void raw_client::set_timeout(std::chrono::milliseconds timeout) {
    timeval tv{};
    // 2500 ms becomes 2 s and 500,000 us. Zero in both fields means waiting without limit.
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void raw_client::send(std::span<const std::uint8_t> bytes) {
    boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
}

void raw_client::send(const protocol::message& m) {
    send(plain_frame(m));
}

received raw_client::receive() {
    received r;
    std::size_t target = 12;
    while (r.bytes.size() < target) {
        std::uint8_t chunk[65536];
        // Asking for no more than the current target leaves the bytes of a following frame in the
        // socket for the next call.
        const std::size_t want = std::min(sizeof chunk, target - r.bytes.size());
        const ssize_t n = ::recv(socket_.native_handle(), chunk, want, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.status = (errno == EAGAIN || errno == EWOULDBLOCK) ? receive_status::timed_out
                                                                 : receive_status::closed;
            return r;
        }
        if (n == 0) {
            r.status = receive_status::closed;
            return r;
        }
        r.reads.push_back(static_cast<std::size_t>(n));
        r.bytes.insert(r.bytes.end(), chunk, chunk + n);
        if (target == 12 && r.bytes.size() >= 12) {
            std::uint64_t length = 0;
            // The length is little-endian in bytes 4 to 11. With a length of 0 the target stays 12
            // and the loop ends.
            for (int i = 0; i < 8; ++i) length |= std::uint64_t{r.bytes[4 + i]} << (8 * i);
            target = static_cast<std::size_t>(12 + length);
        }
    }
    r.status = receive_status::frame;
    return r;
}

bool raw_client::closed_by_peer() {
    std::uint8_t byte = 0;
    for (;;) {
        const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return true;
        // A reset counts as closed; a time-out does not.
        if (n < 0) return errno == ECONNRESET;
        return false;
    }
}

bool raw_client::exchange(const protocol::message& m, protocol::message& reply) {
    send(m);
    received r = receive();
    // Stored before the status check, so last_frame() also shows a partial frame.
    last_frame_ = std::move(r.bytes);
    if (r.status != receive_status::frame) return false;
    serialization::input_stream in(last_frame_.data(), last_frame_.size());
    // Bytes left over after the message make the exchange fail.
    return !protocol::read_message(in, reply) && in.empty();
}

}  // namespace mvl::testing
