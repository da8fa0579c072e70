#include "client/network/caller_exchanges.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "client/network/async_transfer.h"
#include "client/network/sync_requester.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::network {

using boost::system::error_code;

namespace {

constexpr std::size_t caller_max_receive_chunk = 1'048'576;

// One exchange in flight: the read of its reply, and whether its connection came from the pool
// already open (a failure on it may be a stale connection) or was replayed once already.
struct in_flight {
    std::optional<frame_read_state> read;
    bool reused = false;
    bool replayed = false;
    bool done = true;
    int wake_bytes = 1;  // the socket's receive low-water mark
};

void fail(caller_exchange& e, in_flight& f, const error_code& ec) {
    if (e.client) e.client->disconnect();
    e.result.error = ec;
    f.done = true;
    f.wake_bytes = 1;  // a new connection starts at one byte
}

// The poll wakes for the socket only once `bytes` are queued (at least one). False when the
// socket refused the mark.
bool wake_at(caller_exchange& e, in_flight& f, std::uint64_t bytes) {
    const int want = static_cast<int>(std::clamp<std::uint64_t>(bytes, 1, caller_max_receive_chunk));
    if (f.wake_bytes == want) return true;
    const int fd = e.client->get_session().socket().native_handle();
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &want, sizeof want) != 0) return false;
    f.wake_bytes = want;
    return true;
}

// Connects when needed and writes the request; on success the exchange waits for its reply.
void start(caller_exchange& e, in_flight& f) {
    f.reused = e.client->connected();
    e.result = {};
    error_code ec = e.client->connect();
    if (!ec) ec = e.client->send(*e.request, e.result.request_sent);
    if (ec) return fail(e, f, ec);
    f.read.emplace(e.client->get_session().input_size_limit);
    f.done = false;
}

// The second attempt on a fresh connection, when the first failed on a pooled one.
bool replay(client_pool& pool, const char* context, caller_exchange& e, in_flight& f) {
    const bool refused = e.result.error == client::client::refused_after_security_change() &&
                         e.client != nullptr && !e.client->current();
    if (f.replayed || !(refused || may_resend(f.reused, e.result.error, e.result.request_sent, *e.request)))
        return false;
    f.replayed = true;
    e.client->disconnect();
    if (!e.client->current()) {
        auto taken = pool.get(e.endpoint, context);
        if (taken.second) {
            e.result.error = taken.second;
            return false;
        }
        e.client = std::move(taken.first);
    }
    start(e, f);
    return true;
}

// The failure's log line, as the loop's road writes it, once the exchange has ended for good.
void log_failure(const caller_exchange& e, const in_flight& f) {
    log::log(log::level::warning, "did not return client {} because we got an error{}: {}",
             e.client->context(), f.replayed ? " (replay)" : "", e.result.error.message());
}

// After a failed attempt: the replay when the rule allows one, else the failure is final.
void after_failure(client_pool& pool, const char* context, caller_exchange& e, in_flight& f) {
    if (replay(pool, context, e, f) && !f.done) return;
    log_failure(e, f);
}

void start_or_replay(client_pool& pool, const char* context, caller_exchange& e, in_flight& f) {
    start(e, f);
    if (f.done && e.result.error) after_failure(pool, context, e, f);
}

// Reads what the socket holds without waiting; true once the exchange ended (reply or failure).
bool read_ready(caller_exchange& e, in_flight& f) {
    frame_read_state& r = *f.read;
    const int fd = e.client->get_session().socket().native_handle();
    for (;;) {
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(r.target - r.received, caller_max_receive_chunk));
        const ssize_t n = ::recv(fd, r.buffer->data() + r.received, chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        error_code ec;
        if (n < 0) ec = error_code(errno, boost::system::system_category());
        if (n == 0) ec = make_error(network_error::closed_by_peer);
        if (!ec) ec = r.step({}, static_cast<std::size_t>(n));
        if (ec) {
            log::log(log::level::debug, "client {} - could not receive: {}", e.client->context(),
                     ec.message());
            fail(e, f, ec);
            return true;
        }
        if (r.done()) {
            // The connection's next reply must wake the poll from its first byte; a socket that
            // keeps a higher mark is not pooled.
            const bool woken_at_one = wake_at(e, f, 1);
            r.buffer->resize(static_cast<std::size_t>(r.target));
            e.result = e.client->decode_reply(std::move(r.buffer), *e.reply);
            if (!woken_at_one) e.client->disconnect();
            f.read.reset();
            f.done = true;
            return true;
        }
    }
}

}  // namespace

error_code exchange_on_caller(client_pool& pool, const char* context, std::span<caller_exchange> exchanges,
                              std::uint64_t timeout_ms) {
    for (caller_exchange& e : exchanges) {
        auto taken = pool.get(e.endpoint, context);
        if (taken.second) {
            // Nothing was sent: the clients already taken are as idle as they were.
            for (caller_exchange& back : exchanges) pool.give_back(std::move(back.client));
            return taken.second;
        }
        e.client = std::move(taken.first);
    }
    std::vector<in_flight> flights(exchanges.size());
    for (std::size_t i = 0; i < exchanges.size(); ++i)
        start_or_replay(pool, context, exchanges[i], flights[i]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<pollfd> polled;
    std::vector<std::size_t> polled_index;
    for (;;) {
        polled.clear();
        polled_index.clear();
        for (std::size_t i = 0; i < exchanges.size(); ++i) {
            if (flights[i].done) continue;
            // Once a frame's length is known, its reads wait for up to a chunk of its rest: a large
            // reply comes in a few large reads, not hundreds as the node's segments arrive (the
            // calls, not the copy, were most of the receive). A refused mark only costs reads.
            const frame_read_state& r = *flights[i].read;
            if (r.frame_size != 0) (void)wake_at(exchanges[i], flights[i], r.target - r.received);
            polled.push_back({exchanges[i].client->get_session().socket().native_handle(), POLLIN, 0});
            polled_index.push_back(i);
        }
        if (polled.empty()) return {};
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
        const int ready = ::poll(polled.data(), polled.size(), wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            const error_code ec(errno, boost::system::system_category());
            for (const std::size_t i : polled_index) {
                fail(exchanges[i], flights[i], ec);
                log_failure(exchanges[i], flights[i]);
            }
            return {};
        }
        if (ready == 0) {
            for (const std::size_t i : polled_index) {
                log::log(log::level::warning, "client {} - no reply within {} ms, aborted",
                         exchanges[i].client->context(), timeout_ms);
                fail(exchanges[i], flights[i], boost::asio::error::operation_aborted);
                log_failure(exchanges[i], flights[i]);
            }
            return {};
        }
        for (std::size_t k = 0; k < polled.size(); ++k) {
            if (polled[k].revents == 0) continue;
            const std::size_t i = polled_index[k];
            if (read_ready(exchanges[i], flights[i]) && exchanges[i].result.error)
                after_failure(pool, context, exchanges[i], flights[i]);
        }
    }
}

}  // namespace mvl::network
