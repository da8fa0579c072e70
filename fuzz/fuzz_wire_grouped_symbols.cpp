// Grouped table aggregation replies and the symbol passes over them: the reader, the merge of two
// nodes' answers and the collection and renaming passes must never crash, never read past their
// input and never allocate more than the input justifies; after renaming, every symbol position
// of every key holds a name.
//
// The first byte lays out columns 0 to 3 (two bits each: 0 plain, 1 string, 2 symbol of table
// "A", 3 symbol of table "B"); the rest is the reply, read twice as two nodes' answers.
//
// Allocation bound: 1 MiB + 160 bytes per input byte, live at once (two decoded copies of the
// reply, their merge, and keys written again with names of up to 20 bytes).
// libFuzzer options: -max_len=65536

#include <cstddef>
#include <cstdint>
#include <string>

#include "client/wire/grouped_symbol_passes.h"
#include "fuzz/allocation_bound.h"

namespace {

using namespace mvl;

void check_renamed(const client::table_aggregation_results& results, const client::grouped_columns& columns) {
    query::decoded_group_key values;
    for (const auto& [key, entry] : results.entries) {
        const auto positions = client::find_symbol_group_positions(key.words, columns);
        if (positions.empty()) continue;
        for (const auto& [index, groups] : entry.columns)
            for (const auto& [k, value] : groups) {
                if (!query::decode_group_key(k, values)) __builtin_trap();
                for (const auto& [position, table] : positions)
                    if (values.at(position).index() != 4) __builtin_trap();
            }
    }
}

void run(std::uint8_t layout, const std::uint8_t* data, std::size_t size) {
    static const std::string tables[2] = {"A", "B"};
    client::grouped_columns columns;
    for (std::uint64_t i = 0; i < 4; ++i) {
        const unsigned kind = (layout >> (2 * i)) & 3u;
        if (kind == 1) columns[i] = {4, nullptr};
        if (kind >= 2) columns[i] = {5, &tables[kind - 2]};
    }
    client::table_aggregation_results merged;
    for (int node = 0; node < 2; ++node) {
        client::table_aggregation_results one;
        serialization::input_stream in(data, size);
        if (client::read_table_aggregation_results(in, one)) return;
        client::merge_table_aggregation_results(merged, std::move(one));
    }
    client::symbol_resolvers resolvers;
    if (!client::collect_grouped_symbol_codes(merged, columns, resolvers)) return;
    for (auto& [name, resolver] : resolvers) {
        for (std::int64_t code : resolver.wanted)
            if (code % 3 != 0) resolver.names.emplace(code, std::to_string(code % 5));
        resolver.wanted.clear();
        resolver.wanted_set.clear();
    }
    if (!client::rename_grouped_symbols(merged, columns, resolvers)) return;
    check_renamed(merged, columns);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 160 * size);
    run(data[0], data + 1, size - 1);
    return 0;
}
