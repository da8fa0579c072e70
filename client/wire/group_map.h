// The groups of one requested column: group key -> group value, with the entries stored flat in
// the order their keys were first inserted and a separate open-addressing index over them.
//
// - Entries live in one vector (no allocation per group); the index holds 8-byte slots (32 bits of
//   the key's hash and the entry's position), so a lookup compares hashes before touching a key.
// - Inserting may move the entries (as a vector grows); references stay valid otherwise.
// - A repeated key keeps its first entry.
// One thread fills a map; afterwards it may be read from any thread.
#pragma once

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "client/wire/aggregation_state.h"
#include "client/wire/group_key.h"
#include "runtime/memory/huge_page_allocator.h"

namespace mvl::query {

// Request type (which of the functions asked for the column) -> its state. A group answers a
// handful of request types: a flat map with room for one entry inline costs no allocation for
// the common group, where a hash map would allocate (and free) a table per group.
using group_value =
    boost::container::flat_map<std::uint8_t, aggregation_state, std::less<std::uint8_t>,
                               boost::container::small_vector<std::pair<std::uint8_t, aggregation_state>, 1>>;

class group_map {
public:
    using key_type = group_key;
    using mapped_type = group_value;
    using value_type = std::pair<group_key, group_value>;
    using entry_vector = std::vector<value_type, mvl::huge_page_allocator<value_type>>;
    using iterator = entry_vector::iterator;
    using const_iterator = entry_vector::const_iterator;

    iterator begin() noexcept { return entries_.begin(); }
    iterator end() noexcept { return entries_.end(); }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Slots of the index (twice the entries at least, a power of two).
    std::size_t bucket_count() const noexcept { return slots_.size(); }
    // Memory held by the entries and the index, in bytes.
    std::size_t reserved_bytes() const noexcept {
        return entries_.capacity() * sizeof(value_type) + slots_.size() * sizeof(slot);
    }

    iterator find(group_key key) noexcept;
    const_iterator find(group_key key) const noexcept;
    // Inserts the key with `value` unless it is present; the bool tells whether it was inserted.
    std::pair<iterator, bool> try_emplace(group_key key, group_value&& value = {});
    // The same with the key's hash already taken (hash_of); `prefetch` of that hash a few
    // insertions ahead hides the miss on the index of a large map.
    std::pair<iterator, bool> try_emplace_hashed(group_key key, std::uint32_t hash, group_value&& value = {});
    void prefetch(std::uint32_t hash) const noexcept {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    static std::uint32_t hash_of(group_key key) noexcept;
    group_value& operator[](group_key key) { return try_emplace(key).first->second; }

    // Room for `count` entries without moving them or growing the index.
    void reserve(std::size_t count);
    // Drops every entry; the storage is kept.
    void clear() noexcept;
    // Keeps the first `count` entries.
    void truncate(std::size_t count);

private:
    struct slot {
        std::uint32_t hash;
        std::uint32_t position;  // entry position + 1; 0 marks a free slot
    };

    // The slot holding the key, or the free slot where it would go.
    std::size_t probe(group_key key, std::uint32_t hash) const noexcept;
    void rebuild_index(std::size_t slot_count);

    entry_vector entries_;
    std::vector<slot, mvl::huge_page_allocator<slot>> slots_;
};

}  // namespace mvl::query
