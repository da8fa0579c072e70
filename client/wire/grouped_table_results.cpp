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
        query::aggregation_state state;
        error_code ec = read_u8(in, request_type);
        read_next(ec, [&] { return read_tagged_value(in, state); });
        if (ec) return ec;
        value.try_emplace(request_type, std::move(state));
    }
    return {};
}

error_code read_group_map(input_stream& in, mvl::buffer_arena& arena, query::group_map& groups) {
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    if ((count >> 32) != 0) return unexpected_end();
    groups.clear();

    const std::uint32_t left_at_keys = in.left;
    std::vector<query::group_key> keys;
    keys.reserve(
        static_cast<std::size_t>(reservable_count(count, in.left, min_key_bytes, sizeof(query::group_key))));
    for (std::uint64_t i = 0; i < count; ++i) {
        query::group_key key = nullptr;
        if (error_code ec = read_group_key(in, arena, key)) return ec;
        keys.push_back(key);
    }

    // Every key has been read and each value takes at least one more byte, so the count is backed
    // by the input. Keys may repeat, though: the table is sized for the announced groups only as
    // far as ten times the bytes of keys and values allow (at half load rounded up to a power of
    // two, a reserved group may cost four slots); a result with more distinct groups grows.
    const std::uint64_t values_fit = count < in.left ? count : in.left;
    groups.reserve(static_cast<std::size_t>(
        reservable_count(values_fit, left_at_keys, 1, 4 * (sizeof(query::group_map::value_type) + 16))));
    for (const query::group_key key : keys) {
        query::group_value value;
        if (error_code ec = read_group_value(in, value)) return ec;
        groups.try_emplace(key, std::move(value));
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
