// The per-group accumulator of SELECT execution: for one group, the merged aggregation state of
// every requested column, whatever tables reported it.
//
// - Entries are keyed by output position, aggregation code and column name only: the same column
//   of several tables (sum(price) FROM t1, t2) meets in one entry. The table the entry reports
//   lives in the value; the caller files it once (filed_key()), from the requests and not
//   from the rows that reach a group: "$multitables" where several tables feed it (the scan's
//   cursors in table_scan.cpp, merged_entries_of() for the nodes' groups).
// - A group holds its entries side by side, and the key an entry reports is shared by every
//   entry that reports it (intern_request_key()): a statement's groups report a few keys, and a
//   million groups must not hold a million copies of them.
// - accumulate_aggregation(): a new entry takes the received state and its key, which stays;
//   code 21 (no aggregation) keeps the first state;
//   any other code merges, stored state left, received state right, under the code's merge rule
//   (merge_partial_states()). A code without a merge rule (39 and above) merges under the
//   unsupported rule (invalid).
// - merge_partial_states(): merge_aggregation_states() under a rule, where first and last also
//   meet the text points of a STRING or SYMBOL column (7, 8) that the client folds or that the
//   symbol pass named: merged as the byte points (3) the rule knows, the kept point taking the
//   text kind back, the left one's where the two differ.
// One thread fills an accumulator; states are values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_state.h"
#include "client/wire/column_request_key.h"
#include "query/execution/multitables_keys.h"

namespace mvl::query {

struct group_column_key {
    std::uint32_t position = 0;
    std::uint8_t kind = column_request_key::default_kind;
    std::string column;

    friend bool operator==(const group_column_key&, const group_column_key&) = default;
};

struct group_column_key_hash {
    std::size_t operator()(const group_column_key& key) const noexcept;
};
using group_column_keys = std::unordered_set<group_column_key, group_column_key_hash>;

// A reported key held once for all the entries that report it.
using shared_request_key = std::shared_ptr<const column_request_key>;
shared_request_key intern_request_key(const column_request_key& key);

struct group_column_entry {
    shared_request_key key;  // as filed when the entry was made (filed_key())
    aggregation_state state;

    group_column_entry() = default;
    group_column_entry(shared_request_key reported, aggregation_state s)
        : key(std::move(reported)), state(std::move(s)) {}
    group_column_entry(const column_request_key& reported, aggregation_state s)
        : key(intern_request_key(reported)), state(std::move(s)) {}
};

// The entries of one group, side by side: a group holds a few, found by comparing keys.
class group_columns : private std::vector<std::pair<group_column_key, group_column_entry>> {
    using entries = std::vector<std::pair<group_column_key, group_column_entry>>;

public:
    using entries::begin;
    using entries::const_iterator;
    using entries::empty;
    using entries::end;
    using entries::iterator;
    using entries::reserve;
    using entries::size;
    using entries::value_type;

    iterator find(const group_column_key& key) noexcept {
        return std::find_if(begin(), end(), [&](const value_type& e) { return e.first == key; });
    }
    const_iterator find(const group_column_key& key) const noexcept {
        return std::find_if(begin(), end(), [&](const value_type& e) { return e.first == key; });
    }
    // Throws std::out_of_range when the group has no such entry.
    const group_column_entry& at(const group_column_key& key) const;
    std::pair<iterator, bool> try_emplace(const group_column_key& key, group_column_entry entry = {}) {
        if (const auto found = find(key); found != end()) return {found, false};
        emplace_back(key, std::move(entry));
        return {std::prev(end()), true};
    }
    // Which reports of GROUP BY columns met the group, by their index in group_key_cells.
    std::uint64_t key_cells_met = 0;
};

group_column_key group_column_key_of(std::uint32_t position, const column_request_key& key);

aggregation_state merge_partial_states(merge_rule rule, const aggregation_state& left,
                                       const aggregation_state& right);

// Whether the entry is one kept apart ("t.c"): its name is not its request's column (a column the
// client made for an operand, "..groupby2", is no "t.c").
inline bool kept_apart(const group_column_key& entry_key, const column_request_key& reported) {
    return entry_key.column != reported.column.column;
}

// The key an entry is filed under, decided once from the request where the entry is made,
// whatever rows then reach a group: "$multitables" where the statement merges its tables and
// several of them feed the entry, else the table's. An entry kept apart ("t.c", its name not its
// request's column) is one table's and keeps it.
column_request_key filed_key(const group_column_key& entry_key, const column_request_key& reported,
                             bool fed_by_several_tables);

void accumulate_aggregation(group_columns& results, std::uint32_t position, const column_request_key& key,
                            const aggregation_state& received);
// The same with the entry's key already made (a scan makes it once per column, not per row).
void accumulate_aggregation(group_columns& results, const group_column_key& entry_key,
                            const column_request_key& key, const aggregation_state& received);

}  // namespace mvl::query
