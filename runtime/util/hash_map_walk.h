#pragma once

namespace mvl {

// tbb::concurrent_hash_map marks the buckets it has not rehashed yet with a pointer of value 3,
// which its iterator casts to a node pointer (undefined behaviour at that alignment): a walk over
// the map rehashes them first. Like the walk itself, that needs the map to itself.
template <class Map>
Map& rehashed_for_walk(Map& map) {
    map.rehash();
    return map;
}

}  // namespace mvl
