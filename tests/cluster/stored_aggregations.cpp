#include "tests/cluster/stored_aggregations.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tests/cluster/column_summaries.h"
#include "tests/cluster/range_answers.h"
#include "tests/cluster/request_fields.h"
#include "tests/cluster/select_answers.h"
#include "tests/cluster/selected_aggregation_answers.h"
#include "tests/cluster/typed_aggregation_states.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

// The marks of a bucket's rows whose bit the selection sets for the range (rows numbered by
// their positions on the bucket's time line); null when the selection names the bucket nowhere.
std::optional<std::vector<bool>> selected_rows(const bucket_rows& rows,
                                               const std::vector<client::bucket_selection>& selection,
                                               const mvl::time::interval& range) {
    std::optional<std::vector<bool>> out;
    for (const client::bucket_selection& s : selection) {
        if (!(s.range == range)) continue;
        for (const client::bucket_rows& b : s.buckets) {
            if (b.bucket != rows.shard_start_ms) continue;
            if (!out) out.emplace(rows.size(), false);
            for (std::size_t k = 0; k < rows.size(); ++k)
                if (k < b.rows.rows && k / 64 < b.rows.words.size() &&
                    ((b.rows.words[k / 64] >> (k % 64)) & 1) != 0)
                    (*out)[k] = true;
        }
    }
    return out;
}

// The table's buckets that hold rows, in shard start order. When their times follow one another
// bucket after bucket, as the rows' shard function lays them out, the buckets a range reaches
// are found by halving: a client may ask for many short ranges over a table of many buckets.
class buckets_in_time_order {
public:
    explicit buckets_in_time_order(std::vector<std::shared_ptr<const bucket_rows>> buckets)
        : all_(std::move(buckets)) {
        for (const auto& b : all_)
            if (!b->times.empty()) held_.push_back(b);
        for (std::size_t i = 1; i < held_.size() && ordered_; ++i)
            ordered_ = held_[i - 1]->times.back() < held_[i]->times.front();
    }
    // Every bucket, as the summaries were made from them.
    const std::vector<std::shared_ptr<const bucket_rows>>& all() const noexcept { return all_; }
    std::vector<std::shared_ptr<const bucket_rows>> reaching(const mvl::time::interval& range) const {
        const auto reaches = [&](const std::shared_ptr<const bucket_rows>& b) {
            return b->times.front() < range.end && !(b->times.back() < range.begin);
        };
        std::vector<std::shared_ptr<const bucket_rows>> out;
        if (!ordered_) {
            std::copy_if(held_.begin(), held_.end(), std::back_inserter(out), reaches);
            return out;
        }
        auto at = std::partition_point(held_.begin(), held_.end(),
                                       [&](const auto& b) { return b->times.back() < range.begin; });
        for (; at != held_.end() && (*at)->times.front() < range.end; ++at) out.push_back(*at);
        return out;
    }

private:
    std::vector<std::shared_ptr<const bucket_rows>> all_;
    std::vector<std::shared_ptr<const bucket_rows>> held_;
    bool ordered_ = true;
};

row_value value_at(const column_cells& cells, std::size_t k) {
    return std::visit([k](const auto& v) -> row_value { return v[k]; }, cells.values);
}

carrier_answer answer_column_aggregation(const shard_store& store, column_summaries& summaries,
                                         carrier_call& call) {
    std::string_view table;
    std::uint64_t shard = 0, column = 0, count = 0;
    error_code ec = serialization::read_span(call.fields, table);
    serialization::read_next(ec, call.fields, shard);
    serialization::read_next(ec, call.fields, column);
    serialization::read_next(ec, call.fields, count);
    if (ec || count > call.fields.left) return fail(ec ? ec : malformed());
    if (!table.empty() && table.back() == '\0') table.remove_suffix(1);
    const buckets_in_time_order buckets(store.table_rows(table));
    // One array for every range's rows: reused, it is written into memory already mapped.
    std::vector<stored_row> rows;
    std::vector<column_span> spans;
    carrier_answer a;
    put_varint(a.content, count);
    for (std::uint64_t i = 0; i < count; ++i) {
        mvl::time::interval range;
        std::uint8_t code = 0;
        ec = serialization::read_timespec(call.fields, range.begin);
        if (!ec) ec = serialization::read_timespec(call.fields, range.end);
        serialization::read_next(ec, call.fields, code);
        if (ec) return fail(ec);
        // Buckets come in shard start order and each in time order: the range's rows of each
        // bucket are one run of its time line, and together they are in time order.
        const std::vector<std::shared_ptr<const bucket_rows>> reached = buckets.reaching(range);
        spans.clear();
        for (const auto& bucket : reached) {
            const auto cells = bucket->columns.find(static_cast<std::int64_t>(column));
            if (cells == bucket->columns.end()) continue;
            const auto [first, last] = bucket->span_of({range.begin, range.end});
            spans.push_back({bucket->times.data(), &cells->second, first, last});
        }
        // A range no bucket reaches still answers as the column's kind answers no row.
        for (auto b = buckets.all().begin(); spans.empty() && b != buckets.all().end(); ++b)
            if (const auto cells = (*b)->columns.find(static_cast<std::int64_t>(column));
                cells != (*b)->columns.end())
                spans.push_back({(*b)->times.data(), &cells->second, 0, 0});
        if (typed_road_takes(code)) {
            const std::shared_ptr<const column_summary> summary =
                summaries.summary_of(table, buckets.all(), spans, code);
            if (summary != nullptr && put_summarised_state(a.content, code, *summary)) continue;
        }
        rows.clear();
        std::size_t spanned = 0;
        for (const column_span& s : spans) spanned += s.last - s.first;
        rows.reserve(spanned);
        for (const column_span& s : spans) {
            // Each value built in its row, its kind chosen once per bucket.
            std::visit(
                [&](const auto& values) {
                    using value_type = typename std::decay_t<decltype(values)>::value_type;
                    for (std::size_t k = s.first; k < s.last; ++k) {
                        if (!s.cells->present[k]) continue;
                        stored_row& r = rows.emplace_back();
                        r.time = s.times[k];
                        r.value.template emplace<value_type>(values[k]);
                    }
                },
                s.cells->values);
        }
        if (!put_aggregation_state(a.content, code, rows)) {
            log_unanswered_aggregation(call.message_id, code, column);
            return fail(kernel::make_error(kernel::kernel_error::not_implemented));
        }
    }
    if (!call.fields.empty()) return fail(malformed());
    return a;
}

// One entry's answer: per column aggregation its rows in the range (and the selection), grouped
// by the values the group-by columns hold in the same row, a row without one in the NULL group.
// A column selected without aggregation (21) takes every row of the range: it names the groups
// its values stand for, and its state is the empty one.
aggregation_answer_entry aggregate_entry(const std::vector<std::shared_ptr<const bucket_rows>>& buckets,
                                         const read_aggregation_entry& entry,
                                         const std::vector<bool>& symbols) {
    // Per column index, per group key (its bytes), the key values and the states by code.
    std::map<std::uint64_t, std::map<std::string, aggregation_answer_group>> columns;
    for (const read_column_aggregation& asked : entry.columns) {
        std::map<std::string, aggregation_answer_group>& groups = columns[asked.column];
        const bool plain = asked.code == 21;
        for (const auto& bucket : buckets) {
            const auto column = bucket->columns.find(static_cast<std::int64_t>(asked.column));
            if (column == bucket->columns.end() && !plain) continue;
            std::optional<std::vector<bool>> selected;
            if (asked.selection) {
                selected = selected_rows(*bucket, *asked.selection, entry.range);
                if (!selected) continue;
            }
            std::vector<const column_cells*> by;
            for (const std::uint64_t g : entry.group_by) {
                const auto at = bucket->columns.find(static_cast<std::int64_t>(g));
                by.push_back(at == bucket->columns.end() ? nullptr : &at->second);
            }
            const auto [first, last] = bucket->span_of({entry.range.begin, entry.range.end});
            for (std::size_t k = first; k < last; ++k) {
                if ((!plain && !column->second.present[k]) || (selected && !(*selected)[k])) continue;
                const std::vector<key_cell> key = key_cells_at(by, symbols, k);
                const std::vector<std::uint8_t> bytes = group_key_bytes(key);
                aggregation_answer_group& group = groups[std::string(bytes.begin(), bytes.end())];
                group.key = key;
                auto state = std::find_if(group.states.begin(), group.states.end(),
                                          [&](const auto& s) { return s.first == asked.code; });
                if (state == group.states.end())
                    state = group.states.insert(group.states.end(), {asked.code, {}});
                if (!plain) state->second.push_back({bucket->times[k], value_at(column->second, k)});
            }
        }
    }
    aggregation_answer_entry out{entry.range, entry.group_by, {}};
    for (auto& [index, groups] : columns) {
        aggregation_answer_column column{index, {}};
        // Buckets come in shard start order and each in time order: the rows are in time order.
        for (auto& [bytes, group] : groups) column.groups.push_back(std::move(group));
        if (!column.groups.empty()) out.columns.push_back(std::move(column));
    }
    return out;
}

carrier_answer answer_table_aggregation(cluster& ring, const shard_store& store, carrier_call& call) {
    read_table_aggregation request;
    if (error_code ec = read_table_aggregation_request(call.fields, request)) return fail(ec);
    const auto buckets = store.table_rows(request.table);
    std::vector<aggregation_answer_entry> entries;
    for (const read_aggregation_entry& e : request.entries) {
        aggregation_answer_entry answered =
            aggregate_entry(buckets, e, symbol_key_columns(ring, request.table, e.group_by));
        if (!answered.columns.empty()) entries.push_back(std::move(answered));
    }
    for (const aggregation_answer_entry& e : entries)
        for (const aggregation_answer_column& c : e.columns)
            for (const aggregation_answer_group& g : c.groups)
                for (const auto& [code, rows] : g.states) {
                    std::vector<std::uint8_t> probe;
                    if (!put_aggregation_state(probe, code, rows)) {
                        log_unanswered_aggregation(call.message_id, code, c.index);
                        return fail(kernel::make_error(kernel::kernel_error::not_implemented));
                    }
                }
    carrier_answer a;
    a.content = table_aggregation_reply(entries);
    return a;
}

}  // namespace

void install_stored_aggregation_handlers(cluster& ring, node& self, shard_store& store) {
    // The codes asked over one column's rows share one pass, within a request and across them.
    const auto summaries = std::make_shared<column_summaries>();
    for (const std::uint16_t id :
         {std::uint16_t{113}, std::uint16_t{114}, std::uint16_t{121}, std::uint16_t{123}})
        self.handlers().set(id, [&store, summaries](carrier_call& call) {
            return answer_column_aggregation(store, *summaries, call);
        });
    for (const std::uint16_t id : {std::uint16_t{127}, std::uint16_t{130}})
        self.handlers().set(
            id, [&ring, &store](carrier_call& call) { return answer_table_aggregation(ring, store, call); });
}

}  // namespace mvl::testing
