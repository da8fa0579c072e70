#include "tests/cluster/stored_aggregations.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/range_answers.h"
#include "tests/cluster/select_answers.h"
#include "tests/cluster/selected_aggregation_answers.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

error_code malformed() {
    return serialization::make_error(serialization::serialization_error::unexpected_end);
}

bool within(const mvl::timespec& t, const mvl::time::interval& range) {
    return !(t < range.begin) && t < range.end;
}

// The kept writes of each bucket of the table, by bucket name.
std::map<std::string, std::vector<shard_write>> table_buckets(const shard_store& store,
                                                              const std::string& table) {
    std::map<std::string, std::vector<shard_write>> out;
    const std::string prefix = bucket_prefix_of(table);
    for (const std::string& b : store.buckets())
        if (b.starts_with(prefix)) out[b] = store.bucket(b);
    return out;
}

// The times of a bucket's rows whose bit the selection sets for the range, rows numbered over
// the bucket's writes in arrival order.
std::set<mvl::timespec> selected_times(const std::vector<shard_write>& writes,
                                       const std::vector<client::bucket_selection>& selection,
                                       const mvl::time::interval& range) {
    std::set<mvl::timespec> out;
    if (writes.empty()) return out;
    const std::int64_t bucket = writes.front().shard_start_ms;
    for (const client::bucket_selection& s : selection) {
        if (!(s.range == range)) continue;
        for (const client::bucket_rows& b : s.buckets) {
            if (b.bucket != bucket) continue;
            std::uint64_t row = 0;
            for (const shard_write& w : writes)
                for (const std::int64_t offset : w.offsets) {
                    const bool set = row < b.rows.rows && row / 64 < b.rows.words.size() &&
                                     ((b.rows.words[row / 64] >> (row % 64)) & 1) != 0;
                    if (set) out.insert(stored_row_time(w.shard_start_ms, offset));
                    ++row;
                }
        }
    }
    return out;
}

carrier_answer answer_column_aggregation(const shard_store& store, carrier_call& call) {
    std::string_view table;
    std::uint64_t shard = 0, column = 0, count = 0;
    error_code ec = serialization::read_span(call.fields, table);
    serialization::read_next(ec, call.fields, shard);
    serialization::read_next(ec, call.fields, column);
    serialization::read_next(ec, call.fields, count);
    if (ec || count > call.fields.left) return fail(ec ? ec : malformed());
    if (!table.empty() && table.back() == '\0') table.remove_suffix(1);
    std::vector<stored_row> rows;
    for (const auto& [name, writes] : table_buckets(store, std::string(table))) {
        const std::vector<stored_row> kept = column_rows(writes, static_cast<std::int64_t>(column));
        rows.insert(rows.end(), kept.begin(), kept.end());
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
    carrier_answer a;
    put_varint(a.content, count);
    for (std::uint64_t i = 0; i < count; ++i) {
        mvl::time::interval range;
        std::uint8_t code = 0;
        ec = serialization::read_timespec(call.fields, range.begin);
        if (!ec) ec = serialization::read_timespec(call.fields, range.end);
        serialization::read_next(ec, call.fields, code);
        if (ec) return fail(ec);
        std::vector<stored_row> in_range;
        for (const stored_row& r : rows)
            if (within(r.time, range)) in_range.push_back(r);
        if (!put_aggregation_state(a.content, code, in_range))
            return fail(kernel::make_error(kernel::kernel_error::not_implemented));
    }
    if (!call.fields.empty()) return fail(malformed());
    return a;
}

// One entry's answer: per column aggregation its rows in the range (and the selection), grouped.
aggregation_answer_entry aggregate_entry(const std::map<std::string, std::vector<shard_write>>& buckets,
                                         const read_aggregation_entry& entry) {
    // Per column index, per group key (its bytes), the key values and the states by code.
    std::map<std::uint64_t, std::map<std::string, aggregation_answer_group>> columns;
    for (const read_column_aggregation& asked : entry.columns) {
        std::map<std::string, aggregation_answer_group>& groups = columns[asked.column];
        for (const auto& [name, writes] : buckets) {
            const std::set<mvl::timespec> selected =
                asked.selection ? selected_times(writes, *asked.selection, entry.range)
                                : std::set<mvl::timespec>{};
            std::vector<std::vector<stored_row>> by;
            for (const std::uint64_t g : entry.group_by)
                by.push_back(column_rows(writes, static_cast<std::int64_t>(g)));
            for (const stored_row& r : column_rows(writes, static_cast<std::int64_t>(asked.column))) {
                if (!within(r.time, entry.range) || (asked.selection && !selected.contains(r.time))) continue;
                std::vector<row_value> key;
                for (const std::vector<stored_row>& column : by) {
                    const auto at = std::find_if(column.begin(), column.end(),
                                                 [&](const stored_row& g) { return g.time == r.time; });
                    if (at == column.end()) break;
                    key.push_back(at->value);
                }
                if (key.size() != by.size()) continue;
                const std::vector<std::uint8_t> bytes = group_key_bytes(key);
                aggregation_answer_group& group = groups[std::string(bytes.begin(), bytes.end())];
                group.key = key;
                auto state = std::find_if(group.states.begin(), group.states.end(),
                                          [&](const auto& s) { return s.first == asked.code; });
                if (state == group.states.end())
                    state = group.states.insert(group.states.end(), {asked.code, {}});
                state->second.push_back(r);
            }
        }
    }
    aggregation_answer_entry out{entry.range, entry.group_by, {}};
    for (auto& [index, groups] : columns) {
        aggregation_answer_column column{index, {}};
        for (auto& [bytes, group] : groups) {
            for (auto& [code, rows] : group.states)
                std::stable_sort(rows.begin(), rows.end(),
                                 [](const stored_row& a, const stored_row& b) { return a.time < b.time; });
            column.groups.push_back(std::move(group));
        }
        if (!column.groups.empty()) out.columns.push_back(std::move(column));
    }
    return out;
}

carrier_answer answer_table_aggregation(const shard_store& store, carrier_call& call) {
    read_table_aggregation request;
    if (error_code ec = read_table_aggregation_request(call.fields, request)) return fail(ec);
    const auto buckets = table_buckets(store, request.table);
    std::vector<aggregation_answer_entry> entries;
    for (const read_aggregation_entry& e : request.entries) {
        aggregation_answer_entry answered = aggregate_entry(buckets, e);
        if (!answered.columns.empty()) entries.push_back(std::move(answered));
    }
    for (const aggregation_answer_entry& e : entries)
        for (const aggregation_answer_column& c : e.columns)
            for (const aggregation_answer_group& g : c.groups)
                for (const auto& [code, rows] : g.states) {
                    std::vector<std::uint8_t> probe;
                    if (!put_aggregation_state(probe, code, rows))
                        return fail(kernel::make_error(kernel::kernel_error::not_implemented));
                }
    carrier_answer a;
    a.content = table_aggregation_reply(entries);
    return a;
}

}  // namespace

void install_stored_aggregation_handlers(node& self, shard_store& store) {
    for (const std::uint16_t id :
         {std::uint16_t{113}, std::uint16_t{114}, std::uint16_t{121}, std::uint16_t{123}})
        self.handlers().set(id,
                            [&store](carrier_call& call) { return answer_column_aggregation(store, call); });
    for (const std::uint16_t id : {std::uint16_t{127}, std::uint16_t{130}})
        self.handlers().set(id,
                            [&store](carrier_call& call) { return answer_table_aggregation(store, call); });
}

}  // namespace mvl::testing
