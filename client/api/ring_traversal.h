// Ring traversal: owner lookups that ask the cluster when the view has no answer, the walk around
// the ring that rebuilds the view, and the refresh behind every snapshot.
//
// - lookup(): with mode bit 0 any node will do (the view's first one); otherwise the id's owner
//   in the view. When the view has none, or when forced, the view's endpoints are asked in
//   order for the id's successor; the first that answers decides. An answered arc that owns the
//   id is inserted into the view and its node's endpoint remembered; any other arc is chord
//   error 1 (ring unstable). With no endpoints at all the answer is success with the node the
//   caller passed in.
// - traverse(): successor of 1, then of each found node's id + 1, until a node comes round again;
//   0 or the first failure as a status (chord errors 1, 2, 3 and 8 read 0xD2000012). A walk that
//   meets more than max_ring_nodes distinct nodes is a ring that does not close (a node that
//   keeps naming new successors): it stops there, clears the arcs it gathered and answers
//   0xD2000012, so the ring lock is held for a bounded time and the view stays small.
// - refresh_and_copy(): traverses when forced or when the view is not a closed chain; a walk that
//   ends without a closed chain clears the arcs (0xD2000012).
// The caller holds the ring lock exclusive for lookup() and traverse(); refresh_and_copy() takes it.
#pragma once

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <utility>

#include "client/network/ring_state.h"

namespace mvl::chord {

struct lookup_result {
    node_info node;
    boost::system::error_code error;
};

// More nodes than any cluster of ours holds.
inline constexpr std::size_t max_ring_nodes = 1024;

lookup_result lookup(ring_state& ring, const entry_id& id, std::uint32_t mode, bool force,
                     node_info found = {});
// `failure`, when given, receives the error of the lookup that failed the walk.
mvl_error_t traverse(ring_state& ring, boost::system::error_code* failure = nullptr);
ring_snapshot refresh_and_copy(ring_state& ring, bool force);

}  // namespace mvl::chord
