/*
 * Compares and adds 256-bit ids, decides which arc owns an id, and maintains the locked view of
 * the ring. Lookups binary-search arcs sorted by node id and confirm the candidate with
 * contains(), so a gap gives no owner. The static functions lock nothing and suit private
 * snapshots. insert_arc relies on its caller's exclusive lock, whereas first_node, drop_node,
 * clear_arcs and update_from_reply lock for themselves and must not be called with the lock held.
 */
#include "client/network/ring_state.h"

#include <algorithm>
#include <cstring>

namespace mvl::chord {
namespace {

// Assembles bytes 4k to 4k+3 by shifting, highest first, so the value does not depend on the
// host's byte order; k runs from 0 to 7.
std::uint32_t word32(const entry_id& id, int k) noexcept {
    std::uint32_t w = 0;
    for (int i = 3; i >= 0; --i) w = (w << 8) | id[static_cast<std::size_t>(4 * k + i)];
    return w;
}

std::uint64_t limb(const entry_id& id, int k) noexcept {
    std::uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | id[static_cast<std::size_t>(8 * k + i)];
    return w;
}

void set_limb(entry_id& id, int k, std::uint64_t w) noexcept {
    for (int i = 0; i < 8; ++i)
        id[static_cast<std::size_t>(8 * k + i)] = static_cast<std::uint8_t>(w >> (8 * i));
}

bool node_less(const arc& a, const entry_id& id) noexcept {
    return id_less(a.node.id, id);
}

}  // namespace

bool id_less(const entry_id& a, const entry_id& b) noexcept {
    // The most significant word comes first, so the first difference decides. Equal ids give
    // false, as the strict order lower_bound needs.
    for (int k = 7; k >= 0; --k) {
        const std::uint32_t x = word32(a, k);
        const std::uint32_t y = word32(b, k);
        if (x != y) return x < y;
    }
    return false;
}

bool id_equal(const entry_id& a, const entry_id& b) noexcept {
    return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

void add_ids(entry_id& a, const entry_id& b) noexcept {
    std::uint64_t carry = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t old = limb(a, k);
        const std::uint64_t add = limb(b, k);
        const std::uint64_t sum = old + add + carry;
        // A wrapped sum is below old, except when add is 2^64-1 and a carry comes in: 5 + (2^64-1)
        // + 1 gives 5 again, which the second test catches. The carry out of the last limb is
        // dropped, giving the modulo.
        carry = (sum < old || (sum == old && add != 0)) ? 1 : 0;
        set_limb(a, k, sum);
    }
}

bool is_unset(const endpoint& e) noexcept {
    return e == endpoint();
}

bool is_valid_ring_record(const arc& a) noexcept {
    if (is_unset(a.predecessor.address) || is_unset(a.node.address) || is_unset(a.successor.address))
        return false;
    const bool single = id_equal(a.predecessor.id, a.node.id) && id_equal(a.successor.id, a.node.id);
    // In a ring of two, predecessor and successor are the same id but differ from the node, so the
    // arc passes. Only one neighbour equal to the node is refused.
    return single || (!id_equal(a.predecessor.id, a.node.id) && !id_equal(a.successor.id, a.node.id));
}

bool contains(const arc& a, const entry_id& id) noexcept {
    if (!is_valid_ring_record(a)) return false;
    const entry_id& p = a.predecessor.id;
    const entry_id& n = a.node.id;
    const bool after_p = id_less(p, id);
    const bool up_to_n = !id_less(n, id);
    // With predecessor 30 and node 10, id 35 passes the first test, 5 the second and 15 neither.
    // When both ids are equal, one of the tests holds for any id.
    if (!id_less(p, n)) return after_p || up_to_n;  // wraps past 0, or a ring of one node
    return after_p && up_to_n;
}

bool follows(const arc& a, const arc& b) noexcept {
    return id_equal(a.predecessor.id, b.node.id) && id_equal(a.node.id, b.successor.id);
}

ring_state::arc_list::const_iterator ring_state::find_node(const arc_list& arcs,
                                                           const entry_id& id) noexcept {
    if (arcs.empty()) return arcs.end();
    // The first node at or above the id is the only possible owner: among 10, 20 and 30, id 15
    // leads to 20, and 35 runs off the end to 10.
    auto candidate = std::lower_bound(arcs.begin(), arcs.end(), id, node_less);
    if (candidate == arcs.end()) candidate = arcs.begin();  // past the last node: wraps to the first
    return contains(*candidate, id) ? candidate : arcs.end();
}

std::pair<bool, node_info> ring_state::owner_of(const arc_list& arcs, const entry_id& id) noexcept {
    const auto it = find_node(arcs, id);
    if (it == arcs.end()) return {false, node_info{}};
    return {true, it->node};
}

bool ring_state::is_consistent(const arc_list& arcs) noexcept {
    if (arcs.empty()) return false;
    // This closes the circle. With a single arc, front and back are the same, so it must name
    // itself as both neighbours.
    if (!follows(arcs.front(), arcs.back())) return false;
    for (std::size_t i = 1; i < arcs.size(); ++i) {
        if (!follows(arcs[i], arcs[i - 1])) return false;
    }
    return true;
}

std::optional<node_info> ring_state::first_arc_node(const arc_list& arcs) noexcept {
    if (arcs.empty()) return std::nullopt;
    return arcs.front().node;
}

std::pair<node_info, mvl_error_t> ring_state::first_node() const {
    mutex_type::scoped_lock lock(mutex_, false);
    if (arcs_.empty()) return {node_info{}, MVL_E_INTERNAL_LOCAL};
    return {arcs_.front().node, MVL_SUCCESS};
}

bool ring_state::insert_arc(const arc& a) {
    if (!is_valid_ring_record(a)) return false;
    // Inserting at the lower bound keeps the order that the binary searches depend on.
    auto it = std::lower_bound(arcs_.begin(), arcs_.end(), a.node.id, node_less);
    if (it != arcs_.end() && id_equal(it->node.id, a.node.id)) {
        *it = a;
    } else {
        arcs_.insert(it, a);
    }
    return true;
}

void ring_state::drop_node(const entry_id& node_id) {
    mutex_type::scoped_lock lock(mutex_, true);
    auto it = std::lower_bound(arcs_.begin(), arcs_.end(), node_id, node_less);
    // The neighbours' arcs still name the dropped node, so the chain no longer closes and the next
    // snapshot() runs its refresh.
    if (it != arcs_.end() && id_equal(it->node.id, node_id)) arcs_.erase(it);
}

void ring_state::clear_arcs() {
    mutex_type::scoped_lock lock(mutex_, true);
    arcs_.clear();
}

namespace {

// The node informations of the arcs that name the node and hold another endpoint for it.
template <class Arcs, class Visit>
void for_each_stale(Arcs& arcs, const node_info& from, Visit&& visit) {
    for (auto& a : arcs)
        for (auto* n : {&a.predecessor, &a.node, &a.successor})
            if (id_equal(n->id, from.id) && !(n->address == from.address)) visit(*n);
}

// Whether the view holds the endpoint for a node of another id.
bool held_by_another(const std::vector<arc>& arcs, const node_info& from) {
    for (const auto& a : arcs)
        for (const auto* n : {&a.predecessor, &a.node, &a.successor})
            if (n->address == from.address && !id_equal(n->id, from.id)) return true;
    return false;
}

}  // namespace

void ring_state::update_from_reply(const node_info& from) {
    if (from.id == entry_id{} || is_unset(from.address)) return;
    bool stale = false;
    {
        // Looking under the shared lock first lets replies that change nothing proceed alongside
        // other readers.
        mutex_type::scoped_lock lock(mutex_, false);
        for_each_stale(arcs_, from, [&](const node_info&) { stale = true; });
        // Two nodes cannot share an endpoint: the one the view holds there learnt it from that
        // node's own answer, and one reply naming it for another id does not outweigh that.
        if (stale && held_by_another(arcs_, from)) return;
    }
    if (!stale) return;
    mutex_type::scoped_lock lock(mutex_, true);
    // The view may have changed between the two locks, so this is asked again, and the loop below
    // looks for stale entries afresh.
    if (held_by_another(arcs_, from)) return;
    for_each_stale(arcs_, from, [&](node_info& n) { n.address = from.address; });
}

}  // namespace mvl::chord
