// mvl::api::handle: the object behind an mvl_handle_t.
//
// - Its first 32-bit word is the magic: 0x0B141337 from construction on, 0xDEADBEEF once
//   destroyed. is_valid_handle() accepts a pointer only when it is not null and that word holds the
//   live magic; everything else is a foreign pointer (status 0xC200001C).
// - It owns everything one connection to a cluster needs: the security settings, the clients
//   broker (event loop and the "sync" and "async" pools), the sync requester, the ring view, the
//   tracker of what it handed out, the budgets, the cluster endpoints and the values fetched at
//   connect, the generators for replica picks, node shuffles and retry pauses, and the message
//   sink of carrier replies.
// - It keeps the last-error record of the wrapped calls made on it (status and "at {}: {}" text,
//   written under its own mutex, so any thread may record).
// - The broker starts last in construction and stops first in destruction; members then go in
//   reverse order, so the tracker's leak report is written while the network is already quiet,
//   and the secret keys are wiped as the security context goes.
// Many threads may use one handle; destruction must not overlap any use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/api/clients_broker.h"
#include "client/api/objects_tracker.h"
#include "client/network/message_sink.h"
#include "client/network/ring_state.h"
#include "client/network/security_context.h"
#include "client/network/sync_requester.h"

namespace mvl::api {

inline constexpr std::uint32_t live_handle_magic = 0x0B141337u;
inline constexpr std::uint32_t dead_handle_magic = 0xDEADBEEFu;

// The first member of every object handed out behind a C handle (handles, batch tables).
class magic_word {
public:
    magic_word() noexcept { store(live_handle_magic); }
    magic_word(const magic_word&) noexcept : magic_word() {}
    magic_word& operator=(const magic_word&) noexcept { return *this; }
    ~magic_word() { store(dead_handle_magic); }

    std::uint32_t value() const noexcept { return value_; }

private:
    // Volatile so the store in the destructor survives: the compiler may otherwise drop a write
    // to an object whose lifetime ends, and a stale pointer would still pass the check.
    void store(std::uint32_t v) noexcept { *static_cast<volatile std::uint32_t*>(&value_) = v; }

    std::uint32_t value_;
};

// True when p is not null and its first 32-bit word holds the live magic.
bool is_valid_handle(const void* p) noexcept;

// What mvl_open gives a new handle.
struct handle_settings {
    std::uint64_t timeout_ms = 300'000;
    std::uint64_t input_size_limit = 268'435'456;
    std::uint64_t second_size_limit = 268'435'456;
    std::uint64_t reconnection_budget_ms = 0;
    std::uint64_t retry_budget_ms = 360'000;
};

// Cluster endpoints in the order of the set: by address (IPv4 before IPv6), then by port.
using endpoint_set = std::set<chord::endpoint>;

class handle {
public:
    explicit handle(const handle_settings& settings = {});
    handle(const handle&) = delete;
    handle& operator=(const handle&) = delete;
    ~handle();

    // Records the outcome of a wrapped call: a success or an empty message clears the text;
    // otherwise the text is "at {}: {}" with the thread's call names joined by ".", or the message
    // alone outside any named call. Never throws (a text that cannot be stored is left empty).
    void set_last_error(mvl_error_t status, std::string_view message) noexcept;
    mvl_error_t last_status() const;
    std::string last_message() const;
    // How many times the last error was recorded since construction: a call compares it before
    // and after its body to tell whether the body recorded its own text.
    std::uint64_t last_error_writes() const;

    objects_tracker& objects() noexcept { return objects_; }
    clients_broker& broker() noexcept { return broker_; }
    network::sync_requester& requester() noexcept { return requester_; }
    chord::ring_state& ring() noexcept { return ring_; }
    const network::security_context& security() const noexcept { return security_; }
    const std::vector<std::uint8_t>& cluster_public_key() const noexcept { return cluster_public_key_; }

    std::uint64_t reconnection_budget_ms() const noexcept { return reconnection_budget_ms_.load(); }
    std::uint64_t retry_budget_ms() const noexcept { return retry_budget_ms_.load(); }
    std::uint64_t default_timeout_ms() const noexcept { return default_timeout_ms_.load(); }
    std::uint32_t replication_factor() const noexcept { return replication_factor_.load(); }
    std::uint64_t cluster_buffer_size() const noexcept { return cluster_buffer_size_.load(); }
    bool profiling() const noexcept { return profiling_.load(); }
    // The most aliases a FIND may enumerate; fixed for the handle's life.
    std::uint64_t find_max_cardinality() const noexcept { return messages_.find_max_cardinality(); }
    // Where the decoders of carrier replies put the replies' informational messages; inactive
    // unless someone activates it.
    client::message_sink& messages() noexcept { return messages_; }
    // Threads a statement may run its per-table work on (DROP TABLE, the SELECT pools); 1 unless
    // set, and never below 1. No C option sets it.
    std::uint32_t query_threads() const noexcept { return query_threads_.load(); }
    void set_query_threads(std::uint32_t n) noexcept { query_threads_.store(n == 0 ? 1 : n); }

    endpoint_set cluster_endpoints() const;
    void set_cluster_endpoints(endpoint_set endpoints);

    // One draw of the replica generator (minimal standard, multiplier 48271), uniform in
    // [0, bound); bound must be positive.
    std::uint32_t draw_replica(std::uint32_t bound) noexcept;
    // Advances the node-shuffle state and answers the state it held before.
    std::uint64_t take_shuffle_state() noexcept;
    // One atomic read-modify-write of the node-shuffle state: `advance` gets the current state
    // and answers the next; it may run again (with the state another thread stored) until its
    // result is stored over the state it was given, so two callers never start from one state.
    void update_shuffle_state(const std::function<std::uint64_t(std::uint64_t)>& advance);
    // The pause of a reconnection or retry: 50 to 250 ms.
    std::uint64_t draw_pause_ms() noexcept;

    // The symbol tables' cache, made by `make` on first use (its owner, client/requests/, knows
    // its type); it lives as long as the handle.
    std::shared_ptr<void> symbol_caches(const std::function<std::shared_ptr<void>()>& make);
    // Drops that cache, whose codes are another cluster's once the handle connects elsewhere;
    // the next use makes a new one, calls under way keep the one they hold.
    void forget_symbol_caches();

    // Options; each answers a status.
    mvl_error_t set_timeout(std::int64_t ms) noexcept;
    mvl_error_t set_encryption(std::uint32_t mode) noexcept;
    // Key texts as the security files hold them ("P"/"S" and Base64). A success drops every pooled
    // client and the ring view, so no connection made with the old settings is used again.
    mvl_error_t set_cluster_public_key(std::string_view text);
    mvl_error_t set_user_credentials(std::string_view user_name, std::string_view secret_key_text);
    std::uint64_t timeout_ms() const noexcept { return broker_.sync_pool().timeout_ms(); }
    // What a failed login says on this handle: the fixed sentence, or, when encryption is on
    // without both security settings or one of them is set without the other, a sentence that
    // names the settings missing.
    std::string login_failure_message() const;
    // The directory the user configuration may be read from; none (the default) forbids reading.
    std::optional<std::string> user_config_directory() const;
    void set_user_config_directory(std::optional<std::string> directory);

    // Sends one request to the node through the sync requester ("client request"); a connection
    // error drops the node's arc from the ring view. The result is returned as it came.
    network::sync_requester::result acquire_client(const chord::node_info& node,
                                                   const protocol::message& request,
                                                   protocol::message& reply);

    // Connects to the endpoints: security check, ring traversal, the three cluster values.
    mvl_error_t connect(const endpoint_set& endpoints);
    // Connects again through the stored cluster endpoints within the reconnection budget.
    mvl_error_t reconnect();
    // 0 when the ring view has arcs; otherwise connects through the stored endpoints.
    mvl_error_t ensure_connected();

    // The owner of the id (ring lock exclusive), asking the cluster when the view has none or
    // when forced; and one of the id's replicas, picked by closeness to the local address.
    std::pair<chord::node_info, boost::system::error_code> lookup_owner(const chord::entry_id& id,
                                                                        std::uint32_t mode, bool force);
    std::pair<chord::node_info, boost::system::error_code> lookup_replica(const chord::entry_id& id,
                                                                          std::uint32_t mode, bool force);

    // Empties both client pools and removes every arc of the ring view, so the next operation
    // reconnects and reads the ring anew (after a reply nothing else explains).
    void reset_connection_state() { reset_connections(); }

    mvl_handle_t to_c() noexcept { return reinterpret_cast<mvl_handle_t>(this); }
    // The handle behind a C handle, or null when it fails the magic check.
    static handle* from_c(mvl_handle_t h) noexcept;

private:
    void reset_connections();
    // A security setting changed by `change`: the pools' clients made before it are done with,
    // and the ring view is read anew under the new settings.
    template <class Change>
    void change_security(Change&& change) {
        broker_.change_security(std::forward<Change>(change));
        ring_.clear_arcs();
    }

    magic_word magic_;
    network::security_context security_;
    std::vector<std::uint8_t> cluster_public_key_;
    clients_broker broker_;
    network::sync_requester requester_;
    chord::ring_state ring_;
    objects_tracker objects_;
    std::atomic<std::uint64_t> reconnection_budget_ms_;
    std::atomic<std::uint64_t> retry_budget_ms_;
    std::atomic<std::uint64_t> default_timeout_ms_;
    mutable std::mutex endpoints_mutex_;
    endpoint_set cluster_endpoints_;
    std::atomic<std::uint32_t> replication_factor_{1};
    std::atomic<std::uint32_t> query_threads_{1};
    std::atomic<std::uint64_t> cluster_buffer_size_{0};
    std::atomic<bool> profiling_{false};
    std::atomic<std::uint32_t> replica_state_;
    std::atomic<std::uint64_t> shuffle_state_;
    client::message_sink messages_;
    std::atomic<std::uint64_t> pause_state_;
    mutable std::mutex last_error_mutex_;
    mvl_error_t last_status_ = MVL_SUCCESS;
    std::string last_message_;
    std::uint64_t last_error_writes_ = 0;
    mutable std::mutex user_config_mutex_;
    std::optional<std::string> user_config_directory_;
    std::mutex symbol_caches_mutex_;
    std::shared_ptr<void> symbol_caches_;
};

// The work of mvl_release: releases the key through the handle's tracker; an invalid handle does
// nothing.
void release_tracked(mvl_handle_t h, const void* key);

}  // namespace mvl::api
