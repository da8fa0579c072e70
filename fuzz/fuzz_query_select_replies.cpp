// What up to three nodes answer to a table's select fetch: every reply is decoded, merged into the
// table's state and the merged values filled into result columns. Nothing may crash or leak, and
// when both orders succeed the merged state must not depend on the order the nodes answered in.
//
// Input: a byte n (1 to 3 replies), then n - 1 little-endian 16-bit lengths; the rest is split
// into the replies by those lengths (the last takes what is left).
// libFuzzer options: -max_len=65536

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "client/api/api_exception.h"
#include "client/wire/grouped_table_results.h"
#include "query/execution/select_reply_merges.h"

namespace {

using namespace mvl;

std::vector<std::span<const std::uint8_t>> split(const std::uint8_t* data, std::size_t size) {
    std::vector<std::span<const std::uint8_t>> replies;
    if (size == 0) return replies;
    const std::size_t n = 1 + data[0] % 3;
    std::size_t at = 1;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i + 1 < n && at + 2 <= size; ++i, at += 2)
        lengths.push_back(data[at] | (std::size_t{data[at + 1]} << 8));
    for (std::size_t length : lengths) {
        const std::size_t take = std::min(length, size - at);
        replies.emplace_back(data + at, take);
        at += take;
    }
    replies.emplace_back(data + at, size - at);
    return replies;
}

bool decode(std::span<const std::uint8_t> bytes, query::node_results& out) {
    serialization::input_stream in(bytes.data(), bytes.size());
    return !serialization::read_node_results(in, out);
}

// Per key: the alternative and, for series, the base times in order.
using state_shape = std::map<std::string, std::pair<std::size_t, std::vector<std::uint64_t>>>;

// Every part keys compare by, so that two distinct keys never share a name: keys differing only in
// an argument's value would otherwise collide in the shape and its last writer would win.
std::string name_of(const query::column_request_key& key) {
    std::string name = std::to_string(key.kind) + "/" + key.column.table + "/" + key.column.column;
    for (const auto& argument : key.arguments) {
        name += "/" + std::to_string(argument.index()) + ":";
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::int64_t>)
                    name += std::to_string(v);
                else if constexpr (std::is_same_v<T, std::string>)
                    name += std::to_string(v.size()) + "=" + v;
                else
                    name += std::to_string(v.years) + "," + std::to_string(v.months) + "," +
                            std::to_string(v.days) + "," + std::to_string(v.seconds) + "," +
                            std::to_string(v.nanoseconds);
            },
            argument);
    }
    return name;
}

state_shape shape_of(const query::select_merge_state& state) {
    state_shape shape;
    for (const auto& [key, value] : state.columns) {
        // Named references, not a structured binding: clang 14 cannot capture one in a lambda.
        auto& slot = shape[name_of(key)];
        slot.first = value.index();
        auto& bases = slot.second;
        std::visit(
            [&](const auto& v) {
                if constexpr (requires { v.front().base_time_ms; })
                    for (const auto& chunk : v) bases.push_back(chunk.base_time_ms);
            },
            value);
    }
    return shape;
}

// Group counts per column of a group-by state.
std::map<std::string, std::size_t> shape_of(const query::group_by_state& state) {
    std::map<std::string, std::size_t> shape;
    for (const auto& [key, groups] : state.merged.columns) shape[name_of(key)] = groups.size();
    return shape;
}

struct merged_run {
    query::select_merge_state plain;
    query::group_by_state grouped{0, nullptr, nullptr};
    bool ok = true;
};

void merge_in_order(const std::vector<std::span<const std::uint8_t>>& replies, bool reversed,
                    merged_run& run) {
    for (std::size_t i = 0; i < replies.size() && run.ok; ++i) {
        query::node_results entry;
        if (!decode(replies[reversed ? replies.size() - 1 - i : i], entry)) {
            run.ok = false;
            break;
        }
        if (auto* table = std::get_if<1>(&entry))
            run.ok = !query::merge_select_entry(run.plain, *table);
        else if (auto* grouped = std::get_if<2>(&entry))
            run.ok = !query::merge_group_by_entry(run.grouped, *grouped);
    }
}

void fill_all(const query::select_merge_state& state) {
    for (const auto& [key, value] : state.columns)
        for (std::uint8_t type :
             {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{5}}) {
            query::timestamped_column column;
            try {
                (void)query::fill_result_column(column, key.kind, type, value);
            } catch (const mvl::api_exception&) {
                // A single value whose result type the column refuses: a status, not a fault.
            }
            if (column.size() > 0) (void)column.cell_at(column.size() - 1);
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto replies = split(data, size);
    merged_run forward, backward;
    merge_in_order(replies, false, forward);
    merge_in_order(replies, true, backward);
    if (forward.ok && backward.ok) {
        if (shape_of(forward.plain) != shape_of(backward.plain)) std::abort();
        if (shape_of(forward.grouped) != shape_of(backward.grouped)) std::abort();
        if (forward.grouped.rows.load() != backward.grouped.rows.load()) std::abort();
    }
    fill_all(forward.plain);
    return 0;
}
