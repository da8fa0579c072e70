// Folding what the nodes answer to per-shard SELECT requests into the client's running results.
//
// - merge_node_results(): one node's group table for one requested column, merged group by group
//   into the running table. A group the table has not seen gets a copy of its identifier in the
//   table's pool (only then: memory follows groups, not replies) and the node's state as sent; a
//   known group merges, stored state left, the node's state right, under the column's rule. A
//   group the node sent without a state for the column merges an empty state, which leaves a
//   combinable stored state as it was.
// - insert_node_values(): the received series of one request key, kept per key as one of four
//   sorted sets of records unique by base time. A key that already holds another alternative, or
//   a record whose base time the set holds, ends the call with kernel error 6 ("unexpected
//   value"); records inserted before a duplicate stay. The owner's mutex is held for the call, so
//   replies that event-loop threads complete are merged one at a time.
// The running table and the value map are owned by the caller; neither is thread-safe by itself
// except through the owner's mutex.
#pragma once

#include <tsl/robin_map.h>

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_state.h"
#include "client/wire/column_request_key.h"
#include "client/wire/group_key.h"
#include "client/wire/group_map.h"
#include "runtime/memory/buffer.h"
#include "runtime/memory/buffer_arena.h"

namespace mvl::query {

// The running table of one column key: each group's merged state, empty for a group the key was
// never reported for (a plain column's group holds its value in its key). The state sits in the
// table itself: a million groups are not a million containers.
using merged_group_state = std::optional<aggregation_state>;
using merged_groups = tsl::robin_map<group_key, merged_group_state, group_key_hash, group_key_equal>;

struct grouped_node_results {
    mvl::buffer_arena pool{mvl::buffer_arena::default_first_block};  // the groups' identifiers
    std::unordered_map<column_request_key, merged_groups, column_request_key_hash> columns;
};

struct node_group_merge {
    grouped_node_results& results;
    const column_request_key& key;
    const group_map& node_groups;  // group -> request kind -> state, as the node sent it
};

void merge_node_results(const node_group_merge& merge, merge_rule rule);

// Records of the node value sets, ordered and unique by the shard base time they came from.
struct node_point_record {
    std::int64_t base = 0;
    mvl::shared_buffer points;
};
struct node_state_record {
    std::int64_t base = 0;
    aggregation_state state;
};
struct by_base_time {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return base_of(a) < base_of(b);
    }

private:
    static std::int64_t base_of(std::int64_t v) noexcept { return v; }
    template <class R>
    static std::int64_t base_of(const R& r) noexcept {
        return r.base;
    }
};

template <std::size_t Index>
using node_record = std::conditional_t<Index == 1, node_point_record, node_state_record>;

template <std::size_t Index>
struct node_value_set {
    std::set<node_record<Index>, by_base_time> records;
};

// 0 none; 1 point series; 2 to 4 state series; 5 the grouped results of the key.
using node_values = std::variant<std::monostate, node_value_set<1>, node_value_set<2>, node_value_set<3>,
                                 node_value_set<4>, grouped_node_results>;
static_assert(std::variant_size_v<node_values> == 6);

struct node_value_map {
    std::mutex mutex;
    std::unordered_map<column_request_key, node_values, column_request_key_hash> values;
};

// The value the key holds as alternative Index of the map's variant, made empty when the key is
// new; null when the key holds another alternative (the caller's kernel error 6). Every merge of
// node values into a per-key map starts so, whatever it then inserts.
template <std::size_t Index, class Map>
auto* value_of_alternative(Map& values, const typename Map::key_type& key) {
    auto it = values.try_emplace(key, std::in_place_index<Index>).first;
    return std::get_if<Index>(&it->second);
}

template <std::size_t Index>
requires(Index >= 1 && Index <= 4) boost::system::error_code
    insert_node_values(node_value_map& owner, const column_request_key& key,
                       std::span<const node_record<Index>> records);

}  // namespace mvl::query
