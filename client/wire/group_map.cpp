/*
 * Appends entries to a vector and finds them through a table of slots probed linearly. The two
 * must change together: an entry is appended and then recorded in its slot, and dropping entries
 * resets or rebuilds the slots.
 */
#include "client/wire/group_map.h"

#include <algorithm>
#include <bit>

namespace mvl::query {

std::uint32_t group_map::hash_of(group_key key) noexcept {
    // Keeps the low 32 bits. try_emplace_hashed must be given this very value, or later lookups
    // would look for another hash.
    return static_cast<std::uint32_t>(group_key_hash{}(key));
}

std::size_t group_map::probe(group_key key, std::uint32_t hash) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    const group_key_equal equal;
    // Ends because at least half the slots are free. The mask needs a non-zero power of two as
    // table size, hence the check for an empty table in find.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const slot s = slots_[i];
        if (s.position == 0) return i;
        if (s.hash == hash && equal(entries_[s.position - 1].first, key)) return i;
    }
}

group_map::iterator group_map::find(group_key key) noexcept {
    if (slots_.empty()) return end();
    const slot s = slots_[probe(key, hash_of(key))];
    return s.position == 0 ? end() : begin() + (s.position - 1);
}

group_map::const_iterator group_map::find(group_key key) const noexcept {
    if (slots_.empty()) return end();
    const slot s = slots_[probe(key, hash_of(key))];
    return s.position == 0 ? end() : begin() + (s.position - 1);
}

std::pair<group_map::iterator, bool> group_map::try_emplace(group_key key, group_value&& value) {
    return try_emplace_hashed(key, hash_of(key), std::move(value));
}

std::pair<group_map::iterator, bool> group_map::try_emplace_hashed(group_key key, std::uint32_t hash,
                                                                   group_value&& value) {
    // At most half the slots in use keeps the probe sequences short.
    if (2 * (entries_.size() + 1) > slots_.size()) rebuild_index(slots_.empty() ? 16 : 2 * slots_.size());
    slot& s = slots_[probe(key, hash)];
    if (s.position != 0) return {begin() + (s.position - 1), false};
    entries_.emplace_back(key, std::move(value));
    // Written after the append, so size() is already the new position plus one.
    s = {hash, static_cast<std::uint32_t>(entries_.size())};
    return {end() - 1, true};
}

void group_map::reserve(std::size_t count) {
    if (count == 0) return;
    entries_.reserve(count);
    // 100 entries ask for 200 slots, rounded up to 256.
    const std::size_t wanted = std::bit_ceil(2 * count < 16 ? std::size_t{16} : 2 * count);
    if (wanted > slots_.size()) rebuild_index(wanted);
}

void group_map::clear() noexcept {
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), slot{0, 0});
}

void group_map::truncate(std::size_t count) {
    if (count >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(count), entries_.end());
    // Freeing single slots would cut the probe runs passing through them, so the index is placed
    // anew. This must follow the erase, as the new size decides which slots are dropped.
    rebuild_index(slots_.size());
}

void group_map::rebuild_index(std::size_t slot_count) {
    // The stored hashes place the slots again; slots of dropped entries are left out.
    std::vector<slot, mvl::huge_page_allocator<slot>> fresh(slot_count, slot{0, 0});
    const std::size_t mask = slot_count - 1;
    for (const slot s : slots_) {
        if (s.position == 0 || s.position > entries_.size()) continue;
        std::size_t i = s.hash & mask;
        while (fresh[i].position != 0) i = (i + 1) & mask;
        fresh[i] = s;
    }
    slots_ = std::move(fresh);
}

}  // namespace mvl::query
