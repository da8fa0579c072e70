#include "client/api/handle.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "client/api/batch_table_registry.h"
#include "client/api/call_name_scope.h"
#include "client/network/connection_error.h"
#include "runtime/platform/precise_clock.h"

namespace mvl::api {

namespace {

constexpr std::uint32_t minstd_modulus = 2147483647u;

network::client_settings pool_settings(const handle_settings& s, const network::security_context& security,
                                       const std::vector<std::uint8_t>& cluster_key) {
    network::client_settings out;
    out.timeout_ms = s.timeout_ms;
    out.input_size_limit = s.input_size_limit;
    out.second_size_limit = s.second_size_limit;
    out.security = &security;
    out.cluster_public_key = &cluster_key;
    return out;
}

std::uint32_t replica_seed() {
    std::random_device source;
    const std::uint32_t seed = static_cast<std::uint32_t>(source()) % minstd_modulus;
    return seed == 0 ? 1 : seed;
}

// Nanoseconds of the precise clock with the process id folded into the upper half, so two
// processes started in the same instant still differ.
std::uint64_t time_seed() noexcept {
    const mvl::timespec now = sys::precise_now();
    return static_cast<std::uint64_t>(now.nanoseconds) ^
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(::getpid())) << 32);
}

}  // namespace

bool is_valid_handle(const void* p) noexcept {
    if (p == nullptr) return false;
    std::uint32_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word == live_handle_magic;
}

handle::handle(const handle_settings& settings)
    : broker_(pool_settings(settings, security_, cluster_public_key_)),
      requester_(broker_.sync_pool()),
      reconnection_budget_ms_(settings.reconnection_budget_ms),
      retry_budget_ms_(settings.retry_budget_ms),
      default_timeout_ms_(settings.timeout_ms),
      replica_state_(replica_seed()),
      shuffle_state_(time_seed()),
      pause_state_(time_seed()) {
    security_.generate_exchange_keys();
    ring_.requester = &requester_;
    // A failed start is logged by the service; the handle still works for options and closing.
    broker_.start();
}

handle::~handle() {
    broker_.stop();
    // The tracker frees the handle's batch tables next: a call on one must find it gone.
    batch_table_registry::instance().orphan_tables_of(this);
}

handle* handle::from_c(mvl_handle_t h) noexcept {
    return is_valid_handle(h) ? reinterpret_cast<handle*>(h) : nullptr;
}

void handle::set_last_error(mvl_error_t status, std::string_view message) noexcept {
    const std::lock_guard lock(last_error_mutex_);
    last_status_ = status;
    ++last_error_writes_;
    try {
        if (status == MVL_SUCCESS || message.empty()) {
            last_message_.clear();
            return;
        }
        const auto& names = thread_call_names();
        if (names.entries.empty()) {
            last_message_.assign(message);
        } else {
            last_message_ = fmt::format("at {}: {}", names.joined(), message);
        }
    } catch (...) {
        last_message_.clear();
    }
}

mvl_error_t handle::last_status() const {
    const std::lock_guard lock(last_error_mutex_);
    return last_status_;
}

std::uint64_t handle::last_error_writes() const {
    const std::lock_guard lock(last_error_mutex_);
    return last_error_writes_;
}

std::string handle::last_message() const {
    const std::lock_guard lock(last_error_mutex_);
    return last_message_;
}

endpoint_set handle::cluster_endpoints() const {
    const std::lock_guard lock(endpoints_mutex_);
    return cluster_endpoints_;
}

void handle::set_cluster_endpoints(endpoint_set endpoints) {
    const std::lock_guard lock(endpoints_mutex_);
    cluster_endpoints_.swap(endpoints);
}

std::uint32_t handle::draw_replica(std::uint32_t bound) noexcept {
    // Outputs are 1 .. modulus-1; only the values below the largest multiple of bound are taken,
    // so every result is equally likely.
    const std::uint64_t outputs = minstd_modulus - 1;
    const std::uint64_t limit = outputs - outputs % bound;
    for (;;) {
        std::uint32_t current = replica_state_.load();
        std::uint32_t next = 0;
        do {
            next = static_cast<std::uint32_t>(static_cast<std::uint64_t>(current) * 48271u % minstd_modulus);
        } while (!replica_state_.compare_exchange_weak(current, next));
        const std::uint64_t value = next - 1u;
        if (value < limit) return static_cast<std::uint32_t>(value % bound);
    }
}

std::shared_ptr<void> handle::symbol_caches(const std::function<std::shared_ptr<void>()>& make) {
    const std::lock_guard lock(symbol_caches_mutex_);
    if (!symbol_caches_) symbol_caches_ = make();
    return symbol_caches_;
}

void handle::forget_symbol_caches() {
    std::shared_ptr<void> gone;
    const std::lock_guard lock(symbol_caches_mutex_);
    gone.swap(symbol_caches_);
}

std::uint64_t handle::take_shuffle_state() noexcept {
    std::uint64_t current = shuffle_state_.load();
    while (!shuffle_state_.compare_exchange_weak(current,
                                                 current * 6364136223846793005ull + 1442695040888963407ull)) {
    }
    return current;
}

void handle::update_shuffle_state(const std::function<std::uint64_t(std::uint64_t)>& advance) {
    std::uint64_t current = shuffle_state_.load();
    while (!shuffle_state_.compare_exchange_weak(current, advance(current))) {
    }
}

std::uint64_t handle::draw_pause_ms() noexcept {
    constexpr std::uint64_t span = 201;
    constexpr std::uint64_t accept_below = ~std::uint64_t{0} / span;
    for (;;) {
        std::uint64_t current = pause_state_.load();
        std::uint64_t next = 0;
        do {
            next = current * 214013u + 2531011u;
        } while (!pause_state_.compare_exchange_weak(current, next));
        if (next / span < accept_below) return 50 + next % span;
    }
}

network::sync_requester::result handle::acquire_client(const chord::node_info& node,
                                                       const protocol::message& request,
                                                       protocol::message& reply) {
    network::sync_requester::result r = requester_.request(node.address, "client request", request, reply);
    if (network::is_connection_error(r.error)) ring_.drop_node(node.id);
    return r;
}

void handle::reset_connections() {
    broker_.clear_pools();
    ring_.clear_arcs();
}

void release_tracked(mvl_handle_t h, const void* key) {
    if (handle* object = handle::from_c(h)) object->objects().release(key);
}

}  // namespace mvl::api

extern "C" MVL_API void mvl_release(mvl_handle_t h, const void* buffer) {
    try {
        mvl::api::release_tracked(h, buffer);
    } catch (...) {
        // Nothing may leave the C interface; release has no status to report.
    }
}
