// Connecting a handle: the URI's endpoints, the security check, the ring traversal and the three
// cluster values; reconnection within the budget; owner and replica lookups.

#include "client/api/handle_connect.h"

#include <chrono>
#include <thread>

#include "client/api/cluster_uri.h"
#include "client/api/handle.h"
#include "client/api/ring_traversal.h"
#include "client/api/status.h"
#include "client/api/translate_error.h"
#include "runtime/log/log.h"
#include "runtime/network/ipv4_affinity.h"

namespace mvl::api {

namespace {

// A fetch of one cluster value at connect: a failure only logs, the handle keeps its value.
template <typename Fetch, typename Store>
void fetch_cluster_value(chord::ring_state& ring, const char* what, Fetch&& fetch, Store&& store) {
    auto [node, status] = ring.first_node();
    if (status == MVL_SUCCESS) {
        auto [ec, value] = fetch(node);
        status = translate_error(ec, MVL_ORIGIN_REMOTE_SYSTEM);
        if (!ec) store(value);
    }
    if (MVL_FAILED(status))
        log::log(log::level::error, "could not update {}: {}", what, status_message(status));
}

// The error of the ring traversal that failed the last handle::connect of this thread, which
// answers a status only: connect() below hands it to mvl_connect for its message.
thread_local boost::system::error_code traversal_failure;

}  // namespace

mvl_error_t connect(handle* h, const char* uri, boost::system::error_code* failure) {
    if (!is_valid_handle(h)) return MVL_E_INVALID_HANDLE;
    cluster_uri_result parsed = parse_cluster_uri(uri);
    // Another cluster's ring and symbol codes have nothing to do with this one: arcs kept from it
    // would be checked against nodes that never heard of them (the walk finds the ring
    // unstable), and its codes would store other names.
    const bool other_cluster = parsed.endpoints != h->cluster_endpoints();
    h->set_cluster_endpoints(parsed.endpoints);
    if (parsed.error) return translate_error(parsed.error, MVL_ORIGIN_LOCAL_SYSTEM);
    if (other_cluster) {
        h->reset_connection_state();
        h->forget_symbol_caches();
    }
    traversal_failure = {};
    const mvl_error_t status = h->connect(parsed.endpoints);
    if (failure != nullptr) *failure = traversal_failure;
    return status;
}

mvl_error_t handle::connect(const endpoint_set& endpoints) {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    if (endpoints.empty()) return MVL_E_HOST_NOT_FOUND;
    const bool credentials = !security_.user_name.empty();
    if (credentials != !cluster_public_key_.empty()) return MVL_E_LOGIN_FAILED;
    mvl_error_t status = MVL_SUCCESS;
    {
        chord::ring_state::mutex_type::scoped_lock lock(ring_.mutex(), true);
        ring_.endpoints() = std::set<chord::endpoint>(endpoints.begin(), endpoints.end());
        status = chord::traverse(ring_, &traversal_failure);
        if (status == MVL_E_UNSTABLE_CLUSTER) {
            log::log(log::level::warning, "connecting to unstable cluster");
            status = MVL_SUCCESS;
        }
    }
    if (status != MVL_SUCCESS) return status;
    fetch_cluster_value(
        ring_, "replication factor", [this](const auto& n) { return requester_.get_replication_factor(n); },
        [this](std::uint32_t v) { replication_factor_.store(v); });
    fetch_cluster_value(
        ring_, "buffer max size factor", [this](const auto& n) { return requester_.get_buffer_max_size(n); },
        [this](std::uint64_t v) { cluster_buffer_size_.store(v); });
    fetch_cluster_value(
        ring_, "profiling setting", [this](const auto& n) { return requester_.get_profiling(n); },
        [this](bool v) { profiling_.store(v); });
    return MVL_SUCCESS;
}

mvl_error_t handle::reconnect() {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    if (cluster_endpoints().empty()) return MVL_E_NOT_CONNECTED;
    const std::uint64_t budget = reconnection_budget_ms();
    const std::uint64_t pause = draw_pause_ms();
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t offset = pause;
    for (;;) {
        mvl_error_t status = MVL_SUCCESS;
        const endpoint_set endpoints = cluster_endpoints();
        if (!is_valid_handle(this)) {
            status = MVL_E_INVALID_HANDLE;
        } else if (endpoints.empty()) {
            status = MVL_E_NOT_CONNECTED;
        } else {
            status = connect(endpoints);
            if (!MVL_FAILED(status)) status = chord::refresh_and_copy(ring_, true).status;
        }
        if (MVL_ORIGIN(status) != MVL_ORIGIN_CONNECTION) return status;
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(offset));
        offset += pause;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(budget)) return status;
    }
}

mvl_error_t handle::ensure_connected() {
    if (!is_valid_handle(this)) return MVL_E_INVALID_HANDLE;
    {
        chord::ring_state::mutex_type::scoped_lock lock(ring_.mutex(), false);
        if (!ring_.arcs().empty()) return MVL_SUCCESS;
    }
    const endpoint_set endpoints = cluster_endpoints();
    if (endpoints.empty()) return MVL_E_NOT_CONNECTED;
    return connect(endpoints);
}

std::pair<chord::node_info, boost::system::error_code> handle::lookup_owner(const chord::entry_id& id,
                                                                            std::uint32_t mode, bool force) {
    chord::ring_state::mutex_type::scoped_lock lock(ring_.mutex(), true);
    chord::lookup_result r = chord::lookup(ring_, id, mode, force);
    return {r.node, r.error};
}

std::pair<chord::node_info, boost::system::error_code> handle::lookup_replica(const chord::entry_id& id,
                                                                              std::uint32_t mode,
                                                                              bool force) {
    const std::uint32_t limit = std::min<std::uint32_t>(replication_factor(), max_replicas);
    auto [current, error] = lookup_owner(id, mode, force);
    if (error) return {current, error};
    const network::ipv4_affinity closeness(requester_.local_endpoint().address());
    std::vector<weighted_node> members;
    for (;;) {
        if (!members.empty() && chord::id_equal(current.id, members.front().node.id)) break;
        members.push_back({current, static_cast<std::uint32_t>(closeness.score(current.address.address()))});
        if (members.size() >= limit) break;
        chord::entry_id next = current.id;
        chord::entry_id one{};
        one[0] = 1;
        chord::add_ids(next, one);
        auto [following, ec] = lookup_owner(next, mode, force);
        if (ec) break;
        current = following;
    }
    if (members.size() < 2) return {members.front().node, {}};
    return {weighted_pick(members, [this](std::uint32_t bound) { return draw_replica(bound); }), {}};
}

}  // namespace mvl::api
