// Random tables of received rows through the two reworks that run before evaluation: the
// RESTRICT TO de-duplication across tables, then the merge of unqualified ASOF columns. Nothing
// may crash; a refusal must leave every column as it was; otherwise the outcomes must hold:
// - de-duplication: at every time exactly as many rows stay, over all tables, as the table with
//   the most rows at that time had; every table keeps a subsequence of its rows, the same rows in
//   every one of its columns;
// - merge: one column of all rows, ordered by time, at equal times in select-list order.
//
// Input: byte 0 the table count (2 to 9), byte 1 the restriction, byte 2 the storage kind (the
// top bit: each table its own kind, from the table's first row byte); then rows of three bytes:
// table, time, value.
// libFuzzer options: -max_len=4096

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "query/execution/asof_column_merge.h"
#include "query/execution/column_values.h"
#include "query/execution/restrict_deduplication.h"
#include "query/grammar/name_tables.h"
#include "query/runner/query_context.h"

namespace {

using namespace mvl;
using namespace mvl::query;

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr aggregation_type restrictions[] = {aggregation_type::first,   aggregation_type::last,
                                             aggregation_type::min,     aggregation_type::max,
                                             aggregation_type::abs_min, aggregation_type::abs_max};
constexpr std::int32_t type_of_kind[] = {2, 0, 5, 3};

column_request_key plain(const std::string& table, const std::string& column) {
    column_request_key key;
    key.column = {api::entry_key(table).id, table, column};
    return key;
}

void append_value(timestamped_column& column, const mvl::timespec& at, std::uint8_t v) {
    const bool null = v == 0x80;
    switch (column.kind()) {
        case storage_kind::int64:
            column.append(at, null ? null_int64 : std::int64_t{static_cast<std::int8_t>(v)});
            break;
        case storage_kind::real:
            column.append(at, null ? null_double : static_cast<std::int8_t>(v) / 4.0);
            break;
        case storage_kind::buffers: {
            const std::string text(v % 3, static_cast<char>('a' + v % 5));
            column.append(at, make_shared_buffer(text.data(), text.size()));
            break;
        }
        case storage_kind::timestamps:
            column.append(at,
                          null ? mvl::timespec::null() : mvl::timespec{static_cast<std::int8_t>(v), v % 3});
            break;
    }
}

std::vector<std::int64_t> ids_of(const timestamped_column& column) {
    return column.rows<int64_rows>().values;
}

std::vector<mvl::timespec> times_of(const timestamped_column& column) {
    return std::visit([](const auto& r) { return r.times; }, column.storage());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t table_count = 2 + data[0] % 8;
    const aggregation_type restriction = restrictions[data[1] % 6];
    const bool mixed = (data[2] & 0x80) != 0;

    std::vector<std::string> names;
    for (std::size_t i = 0; i < table_count; ++i) names.push_back("t" + std::to_string(i));
    // Rows per table, sorted by time as the nodes send them.
    std::vector<std::vector<std::pair<mvl::timespec, std::uint8_t>>> rows(table_count);
    std::vector<int> kinds(table_count, data[2] % 4);
    std::vector<bool> kind_set(table_count, false);
    for (std::size_t at = 3; at + 3 <= size; at += 3) {
        const std::size_t t = data[at] % table_count;
        if (mixed && !kind_set[t]) kinds[t] = data[at + 2] % 4;
        kind_set[t] = true;
        rows[t].push_back({{data[at + 1] % 16, data[at + 1] / 128}, data[at + 2]});
    }
    for (auto& r : rows)
        std::stable_sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::set<named_table> tables;
    std::list<selected_entry> selected;
    statement_environment environment;
    environment.tables = &tables;
    environment.selected = &selected;
    environment.restriction.kind = static_cast<std::uint8_t>(restriction);
    environment.restriction.column = {{}, std::string(), "v"};
    environment.restricted = true;
    for (std::size_t t = 0; t < table_count; ++t) {
        insert_table_name(tables, api::entry_key(names[t]));
        auto v = std::make_shared<timestamped_column>(rows_from_nodes, type_of_kind[kinds[t]]);
        // Each row's identity: its table and its place, kept in a second column of the table.
        auto w = std::make_shared<timestamped_column>(rows_from_nodes, 2);
        for (std::size_t i = 0; i < rows[t].size(); ++i) {
            append_value(*v, rows[t][i].first, rows[t][i].second);
            w->append(rows[t][i].first, static_cast<std::int64_t>(t * 65536 + i));
        }
        environment.columns[plain(names[t], "v")] = v;
        environment.columns[plain(names[t], "w")] = w;
        selected.emplace_back(std::string(), identifier(names[t], "v"), 0u, false);
        selected.emplace_back(std::string(), identifier(names[t], "w"), 1u, false);
    }

    const mvl_error_t pruned = prune_column_requests(environment);
    for (std::size_t t = 0; t < table_count; ++t) {
        const timestamped_column& v = *environment.columns.at(plain(names[t], "v"));
        const timestamped_column& w = *environment.columns.at(plain(names[t], "w"));
        require(times_of(v) == times_of(w));
        const std::vector<std::int64_t> ids = ids_of(w);
        if (pruned != MVL_SUCCESS) require(ids.size() == rows[t].size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            require(ids[i] / 65536 == static_cast<std::int64_t>(t));
            const auto row = static_cast<std::size_t>(ids[i] % 65536);
            require(row < rows[t].size() && (i == 0 || ids[i - 1] < ids[i]));
            require(times_of(w)[i] == rows[t][row].first);
        }
    }
    if (pruned != MVL_SUCCESS) {
        require(pruned == MVL_E_INTERNAL_LOCAL && mixed);
    } else {
        std::map<mvl::timespec, std::size_t> most, kept;
        for (std::size_t t = 0; t < table_count; ++t) {
            std::map<mvl::timespec, std::size_t> here;
            for (const auto& r : rows[t]) ++here[r.first];
            for (const auto& [time, n] : here) most[time] = std::max(most[time], n);
            for (const mvl::timespec& time : times_of(*environment.columns.at(plain(names[t], "w"))))
                ++kept[time];
        }
        require(most == kept);
    }

    std::size_t total = 0;
    std::vector<std::size_t> sizes;
    for (std::size_t t = 0; t < table_count; ++t) {
        sizes.push_back(environment.columns.at(plain(names[t], "v"))->size());
        total += sizes.back();
    }
    const std::size_t columns_before = environment.columns.size();
    const mvl_error_t merged = merge_unqualified_asof_columns(environment, selected);
    const std::string multitables = multitables_key().alias;
    if (merged != MVL_SUCCESS) {
        require(merged == MVL_E_INVALID_QUERY && mixed);
        require(environment.columns.size() == columns_before && selected.size() == 2 * table_count);
        for (std::size_t t = 0; t < table_count; ++t)
            require(environment.columns.at(plain(names[t], "v"))->size() == sizes[t]);
        return 0;
    }
    require(environment.columns.size() == 2 && selected.size() == 2);
    const timestamped_column& w = *environment.columns.at(plain(multitables, "w"));
    require(environment.columns.at(plain(multitables, "v"))->size() == total && w.size() == total);
    const std::vector<std::int64_t> ids = ids_of(w);
    const std::vector<mvl::timespec> times = times_of(w);
    for (std::size_t i = 1; i < total; ++i)
        require(times[i - 1] < times[i] || (times[i - 1] == times[i] && ids[i - 1] < ids[i]));
    return 0;
}
