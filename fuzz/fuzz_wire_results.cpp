// Result messages from a node: the chunk, tagged-value, group-key and node-result readers must
// never crash, never read past their input, and never allocate more than the input justifies.
//
// The first byte picks the reader (and the alternative a destination is preset to); the rest is
// its input. Every allocation made while a reader runs, through operator new or the scalable
// allocator, is checked against about ten times the input plus a fixed allowance for the first
// blocks of arenas and hash tables.
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <tbb/scalable_allocator.h>

#include "client/wire/aggregation_finalization.h"
#include "client/wire/column_chunk.h"
#include "client/wire/group_key.h"
#include "client/wire/grouped_table_results.h"

namespace {

constexpr std::size_t allowance = 1u << 20;
std::size_t allocation_limit = SIZE_MAX;

void* checked(std::size_t size) noexcept {
    if (size > allocation_limit) {
        std::fprintf(stderr, "allocation of %zu bytes exceeds the limit of %zu\n", size, allocation_limit);
        std::abort();
    }
    return std::malloc(size == 0 ? 1 : size);
}

struct limit_scope {
    explicit limit_scope(std::size_t input) { allocation_limit = 10 * input + allowance; }
    ~limit_scope() { allocation_limit = SIZE_MAX; }
};

}  // namespace

// The scalable allocator is routed to malloc, so that the sanitizers see its blocks and the
// limit applies to them.
extern "C" {
void* scalable_malloc(size_t size) { return checked(size); }
void scalable_free(void* p) { std::free(p); }
void* scalable_realloc(void* p, size_t size) {
    if (size > allocation_limit) checked(size);
    return std::realloc(p, size);
}
void* scalable_calloc(size_t n, size_t size) {
    if (size != 0 && n > SIZE_MAX / size) return nullptr;
    void* p = checked(n * size);
    if (p != nullptr) std::memset(p, 0, n * size);
    return p;
}
int scalable_posix_memalign(void** out, size_t alignment, size_t size) {
    if (size > allocation_limit) checked(size);
    return posix_memalign(out, alignment, size);
}
void* scalable_aligned_malloc(size_t size, size_t alignment) {
    void* p = nullptr;
    return scalable_posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
void scalable_aligned_free(void* p) { std::free(p); }
size_t scalable_msize(void* p) { return malloc_usable_size(p); }
}

void* operator new(std::size_t size) {
    if (void* p = checked(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return checked(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return checked(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
                if (const auto* state = std::get_if<query::aggregation_state>(&result)) finalize_all(*state);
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
    limit_scope limit(size);
    run(data[0], input_stream(data + 1, size - 1));
    return 0;
}
