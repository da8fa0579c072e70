/*
 * Connects a TCP socket within a time limit and then moves bytes with blocking system calls on its
 * descriptor. connect() makes the socket non-blocking for the attempt only and records the peer;
 * set_timeouts() needs the open socket and bounds the receives and sends that follow.
 * send_pieces() carries on after partial writes until the whole list is handed over, while
 * receive_some() returns what a single read gives. A failed transfer leaves the socket open, so
 * closing it is up to the caller or the destructor.
 */
#include "client/network/session.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::network {

namespace {

using boost::system::error_code;

error_code last_socket_error(int value) noexcept {
    // A blocking call that ran past SO_RCVTIMEO / SO_SNDTIMEO reports EAGAIN: it is a time-out.
    if (value == EAGAIN || value == EWOULDBLOCK) value = ETIMEDOUT;
    return {value, boost::system::system_category()};
}

// Bounds the iovec array on the stack and stays under Linux's limit of 1024 per call, beyond which
// sendmsg fails.
constexpr std::size_t max_pieces_per_call = 128;

}  // namespace

session::session(boost::asio::io_context& io) : socket_(io), executor_(io.get_executor()) {}

session::~session() {
    close();
}

error_code session::connect(const tcp_endpoint& endpoint, std::uint64_t timeout_ms) {
    error_code ec;
    if (!socket_.is_open()) {
        socket_.open(endpoint.protocol(), ec);
        if (ec) return ec;
        family_ = endpoint.address().is_v4() ? 2 : 23;
    }
    const int fd = socket_.native_handle();
    // Lets ::connect return at once with EINPROGRESS, so that the poll below can apply the
    // time-out.
    socket_.native_non_blocking(true, ec);
    if (ec) return ec;
    int rc = ::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size()));
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // poll takes an int in which -1 means no limit, so 0 maps to -1 and 5,000,000,000 ms is
        // cut to 2,147,483,647 instead of being narrowed to some other value.
        const int wait =
            timeout_ms == 0 ? -1 : static_cast<int>(std::min<std::uint64_t>(timeout_ms, INT32_MAX));
        do {
            rc = ::poll(&p, 1, wait);
        } while (rc < 0 && errno == EINTR);
        if (rc == 0) {
            ec = boost::system::errc::make_error_code(boost::system::errc::timed_out);
        } else if (rc < 0) {
            ec = last_socket_error(errno);
        } else {
            // A refused connection also wakes the poll. SO_ERROR holds the real outcome, with 0
            // for connected.
            int value = 0;
            socklen_t length = sizeof value;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &length) != 0) value = errno;
            if (value != 0) ec = error_code(value, boost::system::system_category());
        }
    } else if (rc != 0) {
        ec = error_code(errno, boost::system::system_category());
    }
    // Blocking mode is put back even after a failed attempt, with a separate code so that the
    // connect error is not overwritten.
    error_code restore;
    socket_.native_non_blocking(false, restore);
    if (ec) return ec;
    if (restore) return restore;

    apply_socket_options();
    // A connection that the peer has already dropped can fail here; the error is returned and
    // peer_ is not updated.
    auto [peer, peer_error] = remote_endpoint();
    const auto id = identity();
    if (peer_error) {
        log::log(log::level::error, "session {}:{} - cannot connect and get remote endpoint: {}",
                 fmt::ptr(this), id.first, peer_error.message());
        return peer_error;
    }
    peer_ = peer;
    log::log(log::level::detailed, "session {}:{} - connected to {}", fmt::ptr(this), id.first,
             sys::endpoint_text(peer));
    return {};
}

error_code session::set_timeouts(std::uint64_t timeout_ms) {
    // A zero timeval would mean no time limit at all, so 0 is refused.
    if (timeout_ms == 0) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    timeval tv{};
    // 1500 ms becomes 1 s and 500,000 us.
    tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
    const int fd = socket_.native_handle();
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
        const error_code ec(errno, boost::system::system_category());
        log::log(log::level::error, "could not set receive timeout to {} ms: {}", timeout_ms, ec.message());
        return ec;
    }
    // If this call fails, the receive limit set above stays in force.
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        const error_code ec(errno, boost::system::system_category());
        log::log(log::level::error, "could not set send timeout to {} ms: {}", timeout_ms, ec.message());
        return ec;
    }
    log::log(log::level::detailed, "set client timeout to {}", timeout_ms);
    return {};
}

void session::apply_socket_options() {
    using namespace boost::asio;
    error_code ec;
    // Sends small frames without delay. A failure in this chain skips the options after it and is
    // not logged, while reuse_address has its own code and is tried regardless.
    socket_.set_option(ip::tcp::no_delay(true), ec);
    if (!ec) socket_.set_option(socket_base::debug(false), ec);
    if (!ec) socket_.set_option(socket_base::keep_alive(false), ec);
    if (!ec) socket_.set_option(socket_base::linger(false, 0), ec);
    error_code reuse;
    socket_.set_option(socket_base::reuse_address(false), reuse);
    if (reuse) log::log(log::level::warning, "could not set socket option on socket: {}", reuse.message());
}

void session::close() noexcept {
    // Makes a second close harmless, such as the destructor's after an explicit one.
    if (!socket_.is_open()) return;
    error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

bool session::wait_writable(int fd) const noexcept {
    // A blocking descriptor that reports EAGAIN ran out its SO_SNDTIMEO; one the loop's road left
    // non-blocking is waited for here, within the same bound.
    const int flags = ::fcntl(fd, F_GETFL);
    // On a blocking descriptor EAGAIN already means that the time-out has passed, so waiting again
    // would double it.
    if (flags < 0 || (flags & O_NONBLOCK) == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int wait =
        blocking_wait_ms == 0 ? -1 : static_cast<int>(std::min<std::uint64_t>(blocking_wait_ms, 1U << 30));
    int rc = 0;
    do {
        rc = ::poll(&p, 1, wait);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0) return true;
    // A poll that times out does not set errno, and send_pieces() reads it next; EAGAIN becomes
    // timed_out there.
    errno = EAGAIN;
    return false;
}

error_code session::send_pieces(const serialization::output_buffers& pieces, bool& sent) {
    // Stays false on every error return. Part of the frame may be on the wire by then, so a new
    // frame cannot follow on this connection.
    sent = false;
    const int fd = socket_.native_handle();
    iovec vectors[max_pieces_per_call];
    std::size_t next = 0;    // first piece not fully handed over
    std::size_t offset = 0;  // bytes of that piece already handed over
    while (next < pieces.size()) {
        std::size_t count = 0;
        for (std::size_t i = next; i < pieces.size() && count < max_pieces_per_call; ++i, ++count) {
            // Only the first piece of a call can be partly sent; the vectors are rebuilt on each
            // pass to start at that byte.
            const std::size_t skip = i == next ? offset : 0;
            vectors[count].iov_base =
                const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(pieces[i].data())) + skip;
            vectors[count].iov_len = pieces[i].size() - skip;
        }
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = count;
        const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) continue;
            return last_socket_error(errno);
        }
        auto left = static_cast<std::size_t>(n);
        // With pieces of 10, 0 and 20 bytes and n = 15, the first takes 10, the empty one passes
        // because 5 >= 0, and the third keeps offset 5. With > instead of >=, a fully sent piece
        // would never be passed.
        while (next < pieces.size() && left >= pieces[next].size() - offset) {
            left -= pieces[next].size() - offset;
            offset = 0;
            ++next;
        }
        offset += left;
    }
    sent = true;
    return {};
}

error_code session::receive_some(std::uint8_t* data, std::size_t size, std::size_t& received) {
    received = 0;
    for (;;) {
        const ssize_t n = ::recv(socket_.native_handle(), data, size, 0);
        if (n > 0) {
            received = static_cast<std::size_t>(n);
            return {};
        }
        // recv also returns 0 when asked for 0 bytes, so a size of 0 would be reported as end of
        // file.
        if (n == 0) return boost::asio::error::eof;
        if (errno != EINTR) return last_socket_error(errno);
    }
}

error_code session::stage_pieces(const serialization::output_buffers& pieces) {
    staging.resize(static_cast<std::size_t>(pieces.total_length()));
    std::uint8_t* out = staging.data();
    std::size_t left = staging.size();
    for (const serialization::piece& p : pieces) {
        const std::size_t n = std::min(left, p.size());
        // An empty piece may have a null pointer, which memcpy must not be given even for 0 bytes.
        if (n != 0) std::memcpy(out, p.data(), n);
        out += n;
        left -= n;
    }
    return {};
}

std::pair<tcp_endpoint, error_code> session::remote_endpoint() const {
    error_code ec;
    tcp_endpoint peer = socket_.remote_endpoint(ec);
    return {peer, ec};
}

std::string session::remote_endpoint_text() const {
    if (!socket_.is_open()) return "socket closed";
    auto [peer, ec] = remote_endpoint();
    if (ec) {
        log::log(log::level::detailed, "session {}:{} - cannot get remote endpoint: {}", fmt::ptr(this),
                 identity().first, ec.message());
        return "unknown";
    }
    return sys::endpoint_text(peer);
}

tcp_endpoint session::local_endpoint() const {
    error_code ec;
    tcp_endpoint local = socket_.local_endpoint(ec);
    if (ec) {
        log::log(log::level::detailed, "session {}:{} - cannot get local endpoint: {}", fmt::ptr(this),
                 identity().first, ec.message());
        return {};
    }
    return local;
}

std::pair<std::uint64_t, std::optional<tcp_endpoint>> session::identity() const noexcept {
    // The invalid socket prints as the unsigned value of -1, as a closed handle does elsewhere.
    const auto handle =
        socket_.is_open()
            ? static_cast<std::uint64_t>(const_cast<boost::asio::ip::tcp::socket&>(socket_).native_handle())
            : ~std::uint64_t{0};
    // close() does not reset peer_, so a closed session gives the invalid handle together with the
    // last peer recorded.
    return {handle, peer_};
}

std::string session::peer_text() const {
    // Uses the recorded peer rather than asking the system, so unlike remote_endpoint_text() it
    // still names the peer after a close.
    return peer_ ? sys::endpoint_text(*peer_) : std::string("unknown");
}

}  // namespace mvl::network
