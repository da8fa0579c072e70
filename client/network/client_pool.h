// mvl::network::client_pool: the idle connected clients of one kind ("sync" or "async"), per
// node endpoint, and the creation of new ones with the handle's current settings.
//
// - get() hands out an idle client of the endpoint (its size limits refreshed) or creates a new,
//   unconnected one; the caller owns it until it gives it back or drops it.
// - give_back() keeps a client only when its exchange ended cleanly and it is still connected;
//   a failed client is closed instead (callers should not give those back, the pool checks
//   anyway). At most 250 idle clients per endpoint: the surplus is closed.
// - Settings are atomics: a change reaches only clients created (timeout, encrypt) or handed out
//   (limits) afterwards. The security context and the cluster key belong to the handle.
// - Generations (settings_epoch.h): reset() and change_security() bump the epoch, which the
//   handle's two pools share; get() and give_back() drop a client of an older generation, so a
//   reset never walks a queue that other threads use. A security change also stops clients in
//   flight from writing again.
// - An idle client whose socket shows end of file or unread bytes (the node closed it, or sent
//   what nobody asked for) is dropped by get() instead of carrying a request.
// - The event loop must outlive the pool: every client's socket lives on its I/O context.
// Any thread may get, give back and reset at once; queue operations never wait. drain() only
// while no other thread uses the pool.
#pragma once

#include <tbb/concurrent_hash_map.h>
#include <tbb/concurrent_queue.h>
#include <tbb/concurrent_unordered_map.h>
#include <tbb/concurrent_unordered_set.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/network/client.h"
#include "client/network/event_loop.h"

namespace mvl::network {

inline constexpr std::size_t client_pool_capacity = 250;
inline constexpr std::uint32_t client_pool_statistics_every = 100;

struct endpoint_hash_compare {
    static std::size_t hash(const tcp_endpoint& e) noexcept;
    static bool equal(const tcp_endpoint& a, const tcp_endpoint& b) noexcept { return a == b; }
    std::size_t operator()(const tcp_endpoint& e) const noexcept { return hash(e); }
};

class client_pool {
public:
    using queue = tbb::concurrent_bounded_queue<client_ptr, tbb::scalable_allocator<client_ptr>>;

    client_pool(const char* name, event_loop& loop, const client_settings& settings);
    client_pool(const client_pool&) = delete;
    client_pool& operator=(const client_pool&) = delete;

    std::pair<client_ptr, boost::system::error_code> get(const tcp_endpoint& endpoint, const char* context);
    void give_back(client_ptr c);
    // No client made before this call is handed out or kept again.
    void reset() noexcept { epoch_->reset(); }
    // Runs `change` (of the settings the clients read through their pointers) while no client
    // uses them, then bumps the generation: see settings_epoch::change_security.
    template <class Change>
    void change_security(Change&& change) {
        epoch_->change_security(std::forward<Change>(change));
    }
    settings_epoch& epoch() noexcept { return *epoch_; }
    // Closes every idle client; only while no other thread uses the pool (the broker's stop).
    void drain();

    void set_timeout(std::uint64_t ms) noexcept { timeout_ms_.store(ms); }
    void set_encrypt(bool on) noexcept { encrypt_.store(on); }
    std::uint64_t timeout_ms() const noexcept { return timeout_ms_.load(); }
    bool encrypt() const noexcept { return encrypt_.load(); }
    void set_limits(std::uint64_t input, std::uint64_t second) noexcept {
        input_size_limit_.store(input);
        second_size_limit_.store(second);
    }
    // The largest message a client made from now on accepts; one atomic store, so any thread may
    // change it while others take clients.
    void set_input_size_limit(std::uint64_t input) noexcept { input_size_limit_.store(input); }
    std::uint64_t input_size_limit() const noexcept { return input_size_limit_.load(); }
    const char* name() const noexcept { return name_; }
    // Idle clients of the endpoint (stale ones included until a get() meets them).
    std::size_t idle_count(const tcp_endpoint& endpoint) const;
    std::uint32_t creations() const noexcept { return creations_.load(); }

private:
    void record_creation(const tcp_endpoint& endpoint, const char* context);

    const char* name_;
    event_loop* loop_;
    std::atomic<std::uint64_t> timeout_ms_;
    std::atomic<bool> encrypt_{false};
    std::atomic<std::uint64_t> input_size_limit_;
    std::atomic<std::uint64_t> second_size_limit_;
    const security_context* security_;
    const std::vector<std::uint8_t>* cluster_public_key_;
    settings_epoch own_epoch_;
    settings_epoch* epoch_;
    tbb::concurrent_hash_map<tcp_endpoint, std::unique_ptr<queue>, endpoint_hash_compare> queues_;
    tbb::concurrent_unordered_set<tcp_endpoint, endpoint_hash_compare> endpoints_seen_;
    std::atomic<std::uint32_t> creations_{0};
    tbb::concurrent_unordered_map<const char*, std::atomic<std::uint64_t>> creations_per_context_;
};

}  // namespace mvl::network
