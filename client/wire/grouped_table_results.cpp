#include "client/wire/grouped_table_results.h"

#include <utility>
#include <vector>

namespace mvl::serialization {

namespace {

constexpr std::uint8_t keep_current_results = 3;

// The least each element takes on the wire: a kind byte, two empty names, an empty argument
// list and an empty group map for a column; the 5-byte header for a key; a request type and a
// state tag for a group value entry.
constexpr std::uint32_t min_column_bytes = 5;
constexpr std::uint32_t min_key_bytes = 5;
constexpr std::uint32_t min_value_entry_bytes = 2;

// Reads one group key in place and copies it into the arena; the stream moves past it.
error_code read_group_key(input_stream& in, mvl::buffer_arena& arena, query::group_key& key) {
    if (in.left < 4) return unexpected_end();
    const std::uint32_t size = load_u32(in.next);
    if (size > in.left) return unexpected_end();
    if (!query::validate_and_copy_group_key(arena, in.next, in.next + size, key)) return unexpected_byte();
    in.skip(size);
    return {};
}

}  // namespace

error_code read_group_value(input_stream& in, query::group_value& value) {
    std::uint64_t count = 0;
    if (error_code ec = read_count(in, count)) return ec;
    value.reserve(value.size() +
                  static_cast<std::size_t>(reservable_count(count, in.left, min_value_entry_bytes,
                                                            sizeof(query::group_value::value_type))));
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint8_t request_type = 0;
        if (error_code ec = read_u8(in, request_type)) return ec;
        // The state is read where it will stay; a repeated request type keeps its first state and
        // a state that fails to read is not kept.
        const auto [entry, fresh] = value.try_emplace(request_type);
        if (!fresh) {
            query::aggregation_state dropped;
            if (error_code ec = read_tagged_value(in, dropped)) return ec;
            continue;
        }
        if (error_code ec = read_tagged_value(in, entry->second)) {
            value.erase(entry);
            return ec;
        }
    }
    return {};
}

error_code read_group_map(input_stream& in, mvl::buffer_arena& arena, query::group_map& groups) {
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    if ((count >> 32) != 0) return unexpected_end();
    groups.clear();

    // Each group takes a key and at least one byte of value: the entries are reserved for as many
    // groups as the bytes left could hold, within ten times those bytes of memory (an entry, and
    // up to four index slots as the index rounds up to a power of two at half load).
    groups.reserve(static_cast<std::size_t>(
        reservable_count(count, in.left, min_key_bytes + 1, sizeof(query::group_map::value_type) + 32)));
    // Keys first, entered in order; a repeated key is marked so that its value is read and dropped.
    std::vector<bool> repeated(static_cast<std::size_t>(reservable_count(count, in.left, min_key_bytes, 1)));
    // Each key enters the index a few keys after it was read, its slot prefetched meanwhile.
    constexpr std::size_t lag = 8;
    std::pair<query::group_key, std::uint32_t> pending[lag];
    std::uint64_t entered = 0;
    const auto enter = [&] {
        const auto& [key, hash] = pending[entered % lag];
        const bool fresh = groups.try_emplace_hashed(key, hash).second;
        if (entered < repeated.size()) {
            repeated[static_cast<std::size_t>(entered)] = !fresh;
        } else {
            repeated.push_back(!fresh);
        }
        ++entered;
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        query::group_key key = nullptr;
        if (error_code ec = read_group_key(in, arena, key)) {
            groups.clear();
            return ec;
        }
        if (i >= lag) enter();
        const std::uint32_t hash = query::group_map::hash_of(key);
        groups.prefetch(hash);
        pending[i % lag] = {key, hash};
    }
    while (entered < count) enter();

    // Then the values in key order, read in place; a failure keeps the groups whose values came.
    std::size_t kept = 0;
    query::group_value dropped;
    for (std::uint64_t i = 0; i < count; ++i) {
        const bool is_repeat = repeated[static_cast<std::size_t>(i)];
        query::group_value& value = is_repeat ? dropped : (groups.begin() + kept)->second;
        if (is_repeat) value.clear();
        if (error_code ec = read_group_value(in, value)) {
            groups.truncate(kept);
            return ec;
        }
        if (!is_repeat) ++kept;
    }
    return {};
}

error_code read_grouped_table_results(input_stream& in, query::grouped_table_results& results) {
    error_code ec;
    std::uint64_t count = 0;
    read_next(ec, in, results.header);
    read_next(ec, in, count);
    if (ec) return ec;

    // Keys of the old columns live in the arena: drop the maps before the blocks.
    results.columns.clear();
    results.arena.reset();
    // Node-based: the reservation is the bucket array only.
    results.columns.reserve(
        static_cast<std::size_t>(reservable_count(count, in.left, min_column_bytes, sizeof(void*))));
    for (std::uint64_t i = 0; i < count; ++i) {
        query::column_request_key key;
        query::group_map groups;
        ec = read_column_request_key(in, key);
        read_next(ec, [&] { return read_group_map(in, results.arena, groups); });
        if (ec) return ec;
        results.columns.try_emplace(std::move(key), std::move(groups));
    }
    return {};
}

error_code read_node_results(input_stream& in, query::node_results& results) {
    std::uint8_t tag = 0;
    if (error_code ec = read_u8(in, tag)) return ec;
    switch (tag) {
        case 0:
            results.emplace<0>();
            break;
        case 1:
            results.emplace<1>();
            break;
        case 2:
            results.emplace<2>();
            break;
        case keep_current_results:
            if (results.valueless_by_exception()) return inconsistent_result();
            break;
        default:
            return inconsistent_result();
    }
    if (auto* table = std::get_if<query::table_results>(&results)) {
        error_code ec;
        read_next(ec, in, table->header);
        read_next(ec, [&] { return read_table_results_body(in, *table); });
        return ec;
    }
    if (auto* grouped = std::get_if<query::grouped_table_results>(&results)) {
        return read_grouped_table_results(in, *grouped);
    }
    return {};
}

}  // namespace mvl::serialization
