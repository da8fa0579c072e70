// The client's view of the chord ring: id order and arithmetic, arcs, and the handle's ring view.
//
// - An id is an unsigned 256-bit number stored little-endian (byte 31 most significant); the ring
//   is that order modulo 2^256, so after the largest id comes 0.
// - The arc of a node owns the ids after its predecessor's id up to and including its own id. An
//   arc is usable only when none of its endpoints is the unset one (IPv4 0.0.0.0 port 0) and either
//   all three ids are equal (a ring of one node) or both neighbours differ from the node.
// - ring_state keeps arcs sorted by node id, one per node, and the endpoints it may ask. Its lock
//   is a fair (queuing) reader-writer lock: readers shared, anything that may change the view
//   exclusive. Snapshots are private copies and are read without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/wire/ring_values.h"
#include "runtime/names/entry_id.h"
#include "runtime/util/reader_writer_lock.h"

namespace mvl::network {
class sync_requester;
}

namespace mvl::chord {

bool id_less(const entry_id& a, const entry_id& b) noexcept;
bool id_equal(const entry_id& a, const entry_id& b) noexcept;
// a := a + b modulo 2^256, in place.
void add_ids(entry_id& a, const entry_id& b) noexcept;

bool is_unset(const endpoint& e) noexcept;
bool is_valid_ring_record(const arc& a) noexcept;
// The arc is valid and owns the id.
bool contains(const arc& a, const entry_id& id) noexcept;
// a comes right after b on the ring.
bool follows(const arc& a, const arc& b) noexcept;

// A private copy of the view's arcs with the status of the refresh that preceded it.
struct ring_snapshot {
    std::vector<arc> arcs;
    mvl_error_t status = MVL_SUCCESS;
};

class ring_state {
public:
    using arc_list = std::vector<arc>;
    using mutex_type = reader_writer_lock;

    ring_state() = default;
    ring_state(const ring_state&) = delete;
    ring_state& operator=(const ring_state&) = delete;

    // The arc owning the id, or arcs.end() when the view has a gap or a stale arc there.
    static arc_list::const_iterator find_node(const arc_list& arcs, const entry_id& id) noexcept;
    static std::pair<bool, node_info> owner_of(const arc_list& arcs, const entry_id& id) noexcept;
    // A closed chain: every arc follows the one before it and the first follows the last.
    static bool is_consistent(const arc_list& arcs) noexcept;
    static std::optional<node_info> first_arc_node(const arc_list& arcs) noexcept;

    // Shared lock: the first arc's node, or an unset node with 0xE3000002 when there is none.
    std::pair<node_info, mvl_error_t> first_node() const;
    // Caller holds the lock exclusive. Refuses an invalid arc; replaces the arc of the same node.
    bool insert_arc(const arc& a);
    // Exclusive lock: removes the node's arc, if any.
    void drop_node(const entry_id& node_id);
    // Exclusive lock: removes every arc; the endpoints stay.
    void clear_arcs();
    // Records what a reply says about the node that answered it: wherever the view names a node
    // of that id (its own arc, its neighbours' predecessor and successor), the reply's endpoint
    // replaces the one held. A reply with an unset id or endpoint, or from a node the view does
    // not name, changes nothing; the exclusive lock is taken only when something changes.
    void update_from_reply(const node_info& from);
    // Exclusive lock: runs refresh(*this) when forced or when the view is not consistent (the
    // traversal, which may ask the cluster), then copies the arcs with refresh's status.
    template <typename Refresh>
    ring_snapshot snapshot(bool force, Refresh&& refresh) {
        mutex_type::scoped_lock lock(mutex_, true);
        ring_snapshot copy;
        if (force || !is_consistent(arcs_)) copy.status = refresh(*this);
        copy.arcs = arcs_;
        return copy;
    }

    // What the caller holding the lock may read and change.
    arc_list& arcs() noexcept { return arcs_; }
    const arc_list& arcs() const noexcept { return arcs_; }
    std::set<endpoint>& endpoints() noexcept { return endpoints_; }
    const std::set<endpoint>& endpoints() const noexcept { return endpoints_; }
    mutex_type& mutex() const noexcept { return mutex_; }
    network::sync_requester* requester = nullptr;

private:
    arc_list arcs_;
    std::set<endpoint> endpoints_;
    mutable mutex_type mutex_;
};

}  // namespace mvl::chord
