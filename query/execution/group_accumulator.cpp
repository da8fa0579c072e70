/*
 * Folds partial aggregation states into the entries of one group and keeps one shared copy of the
 * request key those entries report. accumulate_aggregation() looks the entry up: a new one takes
 * the state and an interned key, a later one goes through merge_partial_states(), which passes
 * text points through the byte-point merge and restores their kind. The key pool is the one state
 * shared between threads, under its own mutex with a small per-thread cache in front; the groups
 * belong to the caller and are changed without a lock.
 */
#include "query/execution/group_accumulator.h"

#include <array>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "client/wire/aggregation_kinds.h"
#include "client/wire/aggregation_merge.h"
#include "query/grammar/name_tables.h"

namespace mvl::query {

// Covers the same three fields as ==, so equal keys hash alike. The shift leaves the low byte to
// the 8-bit kind: position 2 with kind 3 gives 2 * 256 + 3 = 515.
std::size_t group_column_key_hash::operator()(const group_column_key& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.column);
    h ^= (static_cast<std::size_t>(key.position) << 8 | key.kind) + 0x9e3779b97f4a7c15ull + (h << 6) +
         (h >> 2);
    return h;
}

namespace {

// Equal in every field, the identity too: the interned key stands for exactly the one asked.
struct same_request {
    // Stricter than == alone, so a hash that agrees with == still fits this map. Without the
    // table_id test, a request could be handed a key carrying another table's id.
    bool operator()(const column_request_key& a, const column_request_key& b) const noexcept {
        return a == b && a.column.table_id == b.column.table_id;
    }
};

// The keys in use, each once while some entry holds it. The few last ones a thread asked for are
// kept at hand: a scan asks for the same keys row after row.
class request_key_pool {
public:
    // A hit in the thread's own slots takes no lock. Those slots own their keys, so a key can
    // outlive its last entry until the slot is overwritten or the thread ends.
    shared_request_key get(const column_request_key& key) {
        thread_local std::array<shared_request_key, 8> recent;
        thread_local std::size_t next = 0;
        for (const shared_request_key& held : recent)
            if (held && same_request{}(*held, key)) return held;
        shared_request_key found = find_or_add(key);
        // The slots are overwritten in turn, on misses only: a thread's ninth miss replaces what
        // the first one stored.
        recent[next] = found;
        next = (next + 1) % recent.size();
        return found;
    }

private:
    shared_request_key find_or_add(const column_request_key& key) {
        const std::lock_guard lock(mutex_);
        // A key can be in the map while its object is already gone; lock() then yields null and
        // the code goes on to make a new one.
        if (const auto held = keys_.find(key); held != keys_.end())
            if (shared_request_key alive = held->second.lock()) return alive;
        // Keys nothing holds any more go once the pool has doubled since the last sweep.
        if (keys_.size() >= 2 * swept_ + 64) {
            // The first sweep comes at 64 keys; if 40 survive it, the next comes at 2 * 40 + 64 =
            // 144. The cost of walking the map is thus spread over many insertions.
            std::erase_if(keys_, [](const auto& k) { return k.second.expired(); });
            swept_ = keys_.size();
        }
        auto made = std::make_shared<const column_request_key>(key);
        // Assigning matters when the key is present with an expired pointer: a plain insert would
        // keep the dead pointer, and later requests would each make another object.
        keys_.insert_or_assign(key, made);
        return made;
    }

    std::mutex mutex_;
    std::unordered_map<column_request_key, std::weak_ptr<const column_request_key>, column_request_key_hash,
                       same_request>
        keys_;
    std::size_t swept_ = 0;
};

}  // namespace

shared_request_key intern_request_key(const column_request_key& key) {
    static request_key_pool pool;
    return pool.get(key);
}

const group_column_entry& group_columns::at(const group_column_key& key) const {
    const auto found = find(key);
    if (found == end()) throw std::out_of_range("group column not found");
    return found->second;
}

namespace {

bool is_text_point(const aggregation_state& s) noexcept {
    // These are positions in the state variant, string_point and symbol_point, so reordering its
    // alternatives means changing this test and the kind check in merge_partial_states().
    return s.index() == 7 || s.index() == 8;
}

aggregation_state as_byte_point(const aggregation_state& s) {
    if (const auto* p = std::get_if<string_point>(&s)) return blob_point{p->timestamp, p->value, p->count};
    if (const auto* p = std::get_if<symbol_point>(&s)) return blob_point{p->timestamp, p->value, p->count};
    return s;
}

}  // namespace

aggregation_state merge_partial_states(merge_rule rule, const aggregation_state& left,
                                       const aggregation_state& right) {
    const bool texts = is_text_point(left) || is_text_point(right);
    if (!texts || (rule != merge_rule::first && rule != merge_rule::last))
        return merge_aggregation_states(rule, left, right);
    // The kind is taken before the conversion erases it. With a string on the left and a symbol on
    // the right the result is a string_point, even if the right point is kept; with a byte point
    // on the left, the right one's text kind counts.
    const std::size_t kind = is_text_point(left) ? left.index() : right.index();
    aggregation_state merged = merge_aggregation_states(rule, as_byte_point(left), as_byte_point(right));
    // Only a byte point gets a text kind back; another outcome of the merge is returned as it is.
    if (const auto* p = std::get_if<blob_point>(&merged)) {
        if (kind == 7) return string_point{p->timestamp, p->value, p->count};
        return symbol_point{p->timestamp, p->value, p->count};
    }
    return merged;
}

group_column_key group_column_key_of(std::uint32_t position, const column_request_key& key) {
    return {position, key.kind, key.column.column};
}

column_request_key filed_key(const group_column_key& entry_key, const column_request_key& reported,
                             bool fed_by_several_tables) {
    return fed_by_several_tables && !kept_apart(entry_key, reported) ? merged_key(reported) : reported;
}

void accumulate_aggregation(group_columns& results, std::uint32_t position, const column_request_key& key,
                            const aggregation_state& received) {
    accumulate_aggregation(results, group_column_key_of(position, key), key, received);
}

void accumulate_aggregation(group_columns& results, const group_column_key& entry_key,
                            const column_request_key& key, const aggregation_state& received) {
    // The entry lives in a vector, so this reference holds only until the next entry is added to
    // the group. A new entry has a null key until it is filled just below.
    auto [it, inserted] = results.try_emplace(entry_key);
    group_column_entry& entry = it->second;
    if (inserted) {
        entry.key = intern_request_key(key);
        entry.state = received;
        return;
    }
    if (key.kind == column_request_key::default_kind) return;
    const auto rule = accumulator_kind_of(key.kind);
    entry.state = merge_partial_states(rule ? *rule : merge_rule::unsupported, entry.state, received);
}

}  // namespace mvl::query
