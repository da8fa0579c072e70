/*
 * Keeps idle clients in one bounded queue per endpoint and creates new ones when no idle one fits.
 * get() pops until a client passes both the generation check and the socket peek, otherwise it
 * builds an unconnected one from the current settings. give_back() runs the cheaper checks and
 * queues the client again. The map's accessors guard the creation of a queue, while the queues
 * themselves take concurrent pushes and pops. Dropping a client means letting go of its shared
 * pointer.
 */
#include "client/network/client_pool.h"

#include <sys/socket.h>

#include <cerrno>
#include <functional>

#include "runtime/log/log.h"
#include "runtime/platform/endpoint_text.h"
#include "runtime/util/hash_map_walk.h"

namespace mvl::network {

// Must agree with equal(): equal endpoints have the same port and address bytes, so they hash
// alike. An IPv6 scope id is left out of the hash, so endpoints differing only there collide and
// equal() tells them apart.
std::size_t endpoint_hash_compare::hash(const tcp_endpoint& e) noexcept {
    std::size_t h = std::hash<std::uint16_t>()(e.port());
    if (e.address().is_v4()) {
        h ^= std::hash<std::uint32_t>()(e.address().to_v4().to_uint()) + 0x9e3779b97f4a7c15ULL + (h << 6) +
             (h >> 2);
    } else {
        for (std::uint8_t b : e.address().to_v6().to_bytes()) h = h * 131 + b;
    }
    return h;
}

// Without an epoch in the settings the pool uses its own, so epoch_ is never null and reset()
// works on a pool that stands alone.
client_pool::client_pool(const char* name, event_loop& loop, const client_settings& settings)
    : name_(name),
      loop_(&loop),
      timeout_ms_(settings.timeout_ms),
      encrypt_(settings.encrypt),
      input_size_limit_(settings.input_size_limit),
      second_size_limit_(settings.second_size_limit),
      security_(settings.security),
      cluster_public_key_(settings.cluster_public_key),
      epoch_(settings.epoch != nullptr ? settings.epoch : &own_epoch_) {}

namespace {

// An idle connection the node has closed, or on which it sent bytes nobody asked for, would
// fail (or misread) the next request; a peek without waiting tells.
bool idle_socket_is_stale(client::client& c) noexcept {
    session& s = c.get_session();
    if (!s.is_open()) return true;
    std::uint8_t byte = 0;
    ssize_t n = 0;
    do {
        n = ::recv(s.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // EAGAIN is the one healthy answer: open, with nothing to read. A result of 0 (end of file) or
    // 1 (an unread byte, left in place by the peek) falls through to stale.
    if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    return true;
}

}  // namespace

std::pair<client_ptr, boost::system::error_code> client_pool::get(const tcp_endpoint& endpoint,
                                                                  const char* context) {
    if (endpoint.address().is_unspecified() || endpoint.port() == 0)
        return {nullptr, boost::system::errc::make_error_code(boost::system::errc::invalid_argument)};
    // Read before the settings: a client made from settings older than its generation says is
    // refused by the gate, never trusted.
    const std::uint64_t generation = epoch_->current();
    {
        // The const accessor is a shared lock on the map entry, so several threads can pop from
        // the same queue at once; the block releases it before a new client is created.
        decltype(queues_)::const_accessor found;
        client_ptr idle;
        if (queues_.find(found, endpoint)) {
            while (found->second->try_pop(idle)) {
                if (!idle->current()) continue;
                if (idle_socket_is_stale(*idle)) {
                    log::log(log::level::debug, "{} - dropping a stale idle client for {} - context {}",
                             name_, sys::endpoint_text(endpoint), idle->context());
                    continue;
                }
                idle->set_limits(input_size_limit_.load(), second_size_limit_.load());
                return {std::move(idle), {}};
            }
        }
    }
    log::log(log::level::detailed, "{} - creating a new client for {} - context {}", name_,
             sys::endpoint_text(endpoint), context);
    client_settings settings;
    settings.timeout_ms = timeout_ms_.load();
    settings.input_size_limit = input_size_limit_.load();
    settings.second_size_limit = second_size_limit_.load();
    settings.encrypt = encrypt_.load();
    settings.security = security_;
    settings.cluster_public_key = cluster_public_key_;
    settings.epoch = epoch_;
    // If the epoch moves from 4 to 5 after the read above, this client carries 4 and give_back()
    // will not keep it.
    settings.generation = generation;
    client_ptr fresh = client::client::create(endpoint, loop_->io_context(), settings, context);
    record_creation(endpoint, context);
    return {std::move(fresh), {}};
}

void client_pool::give_back(client_ptr c) {
    if (c == nullptr) return;
    // Only a connected client with a clean last exchange may serve the next user.
    if (!c->connected() || !c->current()) return;
    const tcp_endpoint endpoint = c->endpoint();
    {
        decltype(queues_)::const_accessor found;
        if (queues_.find(found, endpoint)) {
            // The push copies the pointer, so `c` still serves the log line when the queue is
            // full; a refused client is released when `c` goes out of scope.
            if (!found->second->try_push(c)) {
                log::log(
                    log::level::debug,
                    "{} - client pool size maximum reached for {} ({}), not returning client from context {}",
                    name_, sys::endpoint_text(endpoint), client_pool_capacity, c->context());
            }
            return;
        }
    }
    endpoints_seen_.insert(endpoint);
    decltype(queues_)::accessor slot;
    // Two threads may give back an endpoint's first client together. Only the one whose insert
    // adds the key gets true and builds the queue; its write lock keeps the others from seeing the
    // entry while the pointer is still null.
    if (queues_.insert(slot, endpoint)) {
        slot->second = std::make_unique<queue>();
        slot->second->set_capacity(static_cast<std::ptrdiff_t>(client_pool_capacity));
    }
    if (!slot->second->try_push(c)) {
        log::log(log::level::debug,
                 "{} - client pool size maximum reached for {} ({}), not returning client from context {}",
                 name_, sys::endpoint_text(endpoint), client_pool_capacity, c->context());
    }
}

void client_pool::drain() {
    for (auto& entry : rehashed_for_walk(queues_)) entry.second->clear();
}

std::size_t client_pool::idle_count(const tcp_endpoint& endpoint) const {
    decltype(queues_)::const_accessor found;
    if (!queues_.find(found, endpoint)) return 0;
    // A TBB bounded queue reports a signed size, which may be negative while pops are pending,
    // hence the clamp to 0.
    const std::ptrdiff_t n = found->second->size();
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void client_pool::record_creation(const tcp_endpoint& endpoint, const char* context) {
    log::detail::logger_head* logger = log::detail::instance.load(std::memory_order_acquire);
    // Leaves before any counting when debug messages are off, so creations() does not advance
    // then.
    if (logger == nullptr || logger->threshold > static_cast<std::uint8_t>(log::level::debug)) return;
    const std::uint32_t n = creations_.fetch_add(1) + 1;
    // The key is the pointer, not the text: equal texts at two addresses get two counters, and the
    // string must live as long as the pool.
    creations_per_context_[context].fetch_add(1);
    if (n % client_pool_statistics_every != 0) return;
    log::log(log::level::debug, "{} - created {}th client (now for {} - context {})", name_, n,
             sys::endpoint_text(endpoint), context);
    for (const auto& [text, count] : creations_per_context_)
        log::log(log::level::debug, "{} - context {} - {} creations", name_, text, count.load());
    for (const tcp_endpoint& seen : endpoints_seen_) {
        decltype(queues_)::const_accessor found;
        // An endpoint enters the set just before its queue enters the map, so the lookup can fail
        // here.
        if (queues_.find(found, seen))
            log::log(log::level::debug, "{} - endpoint {} - {} entries", name_, sys::endpoint_text(seen),
                     found->second->size());
    }
}

}  // namespace mvl::network
