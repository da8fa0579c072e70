/*
 * Encodes table aggregation answers into reply bytes, and installs handlers that return one
 * prepared reply and count the requests. Counts precede their lists throughout, so a reader can
 * walk the nested entries, columns, groups and states without separators.
 */
#include "tests/cluster/table_aggregation_answers.h"

#include "tests/cluster/range_answers.h"
#include "tests/cluster/select_answers.h"

namespace mvl::testing {

namespace {

// Fixed eight bytes, lowest first: 0x0102 is written as 02 01 and six zero bytes.
void put_aggregate_word(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> table_aggregation_reply(const std::vector<aggregation_answer_entry>& entries) {
    std::vector<std::uint8_t> out;
    put_varint(out, entries.size());
    for (const aggregation_answer_entry& e : entries) {
        for (const std::int64_t v :
             {e.range.begin.seconds, e.range.begin.nanoseconds, e.range.end.seconds, e.range.end.nanoseconds})
            put_varint(out, static_cast<std::uint64_t>(v));
        put_varint(out, e.group_by.size());
        // Group-by indexes take fixed words, unlike the column index below, which is a varint.
        for (const std::uint64_t g : e.group_by) put_aggregate_word(out, g);
        put_varint(out, e.columns.size());
        for (const aggregation_answer_column& c : e.columns) {
            put_varint(out, c.index);
            put_varint(out, c.groups.size());
            // All keys of a column come before all its states, so the two loops must run over the
            // groups in the same order: the second key belongs to the second state list.
            for (const aggregation_answer_group& g : c.groups) {
                const std::vector<std::uint8_t> key = group_key_bytes(g.key);
                out.insert(out.end(), key.begin(), key.end());
            }
            for (const aggregation_answer_group& g : c.groups) {
                put_varint(out, g.states.size());
                for (const auto& [type, rows] : g.states) {
                    out.push_back(type);
                    // The result is not looked at here, so callers must pass types that have a
                    // state; answer_table_aggregation() tries each one on a scratch vector first.
                    put_aggregation_state(out, type, rows);
                }
            }
        }
    }
    return out;
}

void answer_table_aggregations(node& n, std::vector<std::uint8_t> reply,
                               const std::shared_ptr<table_aggregation_calls>& calls) {
    // Both handlers share this one immutable copy, which lives as long as either of them.
    const auto content = std::make_shared<const std::vector<std::uint8_t>>(std::move(reply));
    for (const std::uint16_t id : {std::uint16_t{127}, std::uint16_t{130}})
        n.handlers().set(id, [content, calls, id](carrier_call&) {
            ++(id == 127 ? calls->plain : calls->restricted);
            carrier_answer a;
            // An empty reply is sent as a single zero byte, standing where the entry count goes.
            a.content = content->empty() ? std::vector<std::uint8_t>{0} : *content;
            return a;
        });
}

}  // namespace mvl::testing
