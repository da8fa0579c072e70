// Result messages from a node: the chunk, tagged-value, group-key and node-result readers must
// never crash, never read past their input, and never allocate more than the input justifies.
//
// The first byte picks the reader (and the alternative a destination is preset to); the rest is
// its input.
//
// Allocation bound: 1 MiB (the first blocks of arenas and hash tables) + 16 bytes per input byte,
// live at once, through operator new, malloc or the scalable allocator.
// libFuzzer options: -max_len=131072

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "client/wire/aggregation_finalization.h"
#include "client/wire/column_chunk.h"
#include "client/wire/group_key.h"
#include "client/wire/grouped_table_results.h"
#include "fuzz/allocation_bound.h"

namespace {

using namespace mvl;
using serialization::input_stream;

// Finalizing every decoded state with every code exercises the finalizers on hostile values.
void finalize_all(const query::aggregation_state& state) {
    for (int code = 0; code <= 40; ++code) {
        query::aggregation_result record(static_cast<aggregation_type>(code));
        (void)query::finalize_aggregation(state, static_cast<aggregation_type>(code), record);
    }
}

void walk_key(query::group_key key) {
    query::decoded_group_key values;
    (void)query::decode_group_key(key, values);
    (void)query::group_key_interval(key);
    if (key == nullptr) return;
    const std::uint8_t* cursor = key + query::group_key_header_size;
    std::uint32_t left = query::group_key_size(key) - query::group_key_header_size;
    while (left != 0) {
        const std::uint8_t* at = cursor;
        std::uint32_t at_left = left;
        query::aggregation_state state;
        if (query::decode_key_item_as_state(at, at_left, state)) finalize_all(state);
        if (!query::skip_key_item(cursor, left)) break;
    }
}

void walk_groups(const query::group_map& groups) {
    for (const auto& [key, value] : groups) {
        walk_key(key);
        for (const auto& [type, state] : value) finalize_all(state);
    }
}

void run(std::uint8_t selector, input_stream in) {
    switch (selector % 10) {
        case 0: {
            protocol::double_chunks chunks(selector / 10 % 3);
            (void)serialization::read_double_chunks(in, chunks);
            break;
        }
        case 1: {
            protocol::int64_chunks chunks;
            (void)serialization::read_int64_chunks(in, chunks);
            break;
        }
        case 2: {
            protocol::timestamp_chunks chunks;
            (void)serialization::read_timestamp_chunks(in, chunks);
            break;
        }
        case 3: {
            protocol::blob_chunks chunks(selector / 10 % 3);
            (void)serialization::read_blob_chunks(in, chunks);
            for (const auto& chunk : chunks) {
                for (const auto& span : chunk.values) {
                    volatile std::uint8_t sink = span.is_null() ? 0 : span.first[span.size() - 1];
                    (void)sink;
                }
            }
            break;
        }
        case 4: {
            protocol::blob_chunks chunks;
            (void)serialization::read_blob_chunk_vector(in, chunks);
            break;
        }
        case 5: {
            // Tag 31 reads into whichever alternative the state was preset to.
            query::aggregation_state state;
            query::reset_state(state, selector / 10 % query::aggregation_state_alternatives);
            while (!in.empty() && !serialization::read_tagged_value(in, state)) finalize_all(state);
            break;
        }
        case 6: {
            query::node_results results;
            if (selector / 10 % 3 == 1) results.emplace<1>();
            if (selector / 10 % 3 == 2) results.emplace<2>();
            (void)serialization::read_node_results(in, results);
            if (const auto* grouped = std::get_if<query::grouped_table_results>(&results)) {
                for (const auto& [key, groups] : grouped->columns) walk_groups(groups);
            }
            if (const auto* table = std::get_if<query::table_results>(&results)) {
                for (const auto& [key, result] : table->columns) {
                    if (const auto* state = std::get_if<query::aggregation_state>(&result))
                        finalize_all(*state);
                }
            }
            break;
        }
        case 7: {
            buffer_arena arena;
            query::group_map groups;
            (void)serialization::read_group_map(in, arena, groups);
            walk_groups(groups);
            break;
        }
        case 8: {
            buffer_arena arena;
            query::group_key key = nullptr;
            if (query::validate_and_copy_group_key(arena, in.next, in.next + in.left, key)) walk_key(key);
            break;
        }
        case 9: {
            query::column_request_key key;
            (void)serialization::read_column_request_key(in, key);
            query::table_results table;
            (void)serialization::read_table_results_body(in, table);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 16 * size);
    run(data[0], input_stream(data + 1, size - 1));
    return 0;
}
