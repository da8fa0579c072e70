/*
 * Turns the tables of one push into shard messages and hands them to a push_batch for sending.
 * ts_batch_push() fills a push_road from the handle and, for two of the modes, adds a transaction.
 * run_batch_push() then checks the symbol codes, estimates the bytes, picks the helpers and lets
 * prepare_push() walk the plan into the batch. One set of symbol code cursors and one plan serve
 * the whole walk. The status is settled last, by ending the transaction or, without one, from the
 * batch's counts.
 */
#include "client/batch/batch_push.h"

#include <tsl/robin_map.h>

#include <algorithm>

#include "client/api/retry_policy.h"
#include "client/batch/push_plan.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/transaction_end.h"
#include "runtime/log/log.h"
#include "runtime/serialization/primitives.h"

namespace mvl::client {

namespace {

// Passes the participants the batch reports on to the transaction. It keeps a plain pointer, so
// the transaction must outlive it.
class transaction_participants final : public participant_sink {
public:
    explicit transaction_participants(transaction& t) noexcept : t_(&t) {}
    void add_participant(const std::string& name, const chord::chord_carrier_request& request) override {
        t_->remember_entry(name, request);
    }

private:
    transaction* t_;
};

// Every symbol column's rows must find their codes: a shard sent without them would store rows
// without values.
mvl_error_t check_symbol_codes(const push_tables& push, const symbol_code_cursors& cursors) {
    // Rows are summed per column index over all tables, because tables with the same index draw on
    // one cursor: 100 rows in one table and 50 in another need 150 codes.
    tsl::robin_map<std::int64_t, std::size_t> needed;
    for (std::size_t i = 0; i < push.count; ++i) {
        const mvl_exp_batch_push_table& table = push.tables[i];
        if (table.row_count == 0) continue;
        for (std::size_t k = 0; k < table.column_count; ++k) {
            const mvl_exp_batch_push_column_schema& column = push.schemas[i].columns[k];
            if (column.column_type == MVL_TS_COLUMN_SYMBOL)
                needed[static_cast<std::int64_t>(column.index)] += table.row_count;
        }
    }
    for (const auto& [index, rows] : needed) {
        const auto cursor = cursors.find(index);
        if (cursor == cursors.end() ||
            static_cast<std::size_t>(cursor->second.end - cursor->second.next) < rows) {
            log::log(log::level::error, "could not find column {} in the symbol codes", index);
            return MVL_E_INTERNAL_LOCAL;
        }
    }
    return MVL_SUCCESS;
}

// A byte-range column's encoded bytes: every cell's up to `sampled_cells` cells, past that those of
// `sampled_cells` cells spread evenly over the column, scaled. The estimate only sizes the send block
// and decides the helpers, and a full pass over a large push's records cost as much of the push's
// thread as measuring its messages did.
constexpr std::size_t sampled_cells = 4096;

std::uint64_t byte_range_bytes(const mvl_string_t* ranges, std::size_t rows) noexcept {
    const auto cell = [&](std::size_t r) {
        return ranges[r].length + serialization::varint_size(ranges[r].length);
    };
    std::uint64_t total = 0;
    if (rows <= sampled_cells) {
        for (std::size_t r = 0; r < rows; ++r) total += cell(r);
        return total;
    }
    // For 8192 rows this visits cells 0, 2, 4 and so on to 8190; the index stays below rows
    // because k stays below sampled_cells.
    for (std::size_t k = 0; k < sampled_cells; ++k) total += cell(k * rows / sampled_cells);
    // Multiplying before dividing keeps the fraction: a sample total of 6144 over 8192 rows gives
    // 12288, where dividing first would give 8192.
    return total * rows / sampled_cells;
}

}  // namespace

std::uint64_t expected_push_bytes(const push_tables& push) noexcept {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < push.count; ++i) {
        const mvl_exp_batch_push_table& table = push.tables[i];
        // The 8 a row starts with is its offset, so one timestamp and one symbol column make 8 +
        // 16 + 8 = 32 bytes a row, and 1000 rows 32000. Byte ranges go straight into the total, as
        // their cells differ in length.
        std::uint64_t per_row = 8;
        for (std::size_t k = 0; k < table.column_count; ++k) {
            const mvl_ts_column_type_t type = push.schemas[i].columns[k].column_type;
            if (type == MVL_TS_COLUMN_STRING || type == MVL_TS_COLUMN_BLOB)
                total += byte_range_bytes(static_cast<const mvl_string_t*>(table.columns[k].data),
                                          table.row_count);
            else
                per_row += type == MVL_TS_COLUMN_TIMESTAMP ? 16 : 8;
        }
        total += per_row * table.row_count;
    }
    return total;
}

std::size_t push_encode_helpers(batch_push_mode mode, const push_tables& push, std::size_t nodes,
                                std::uint64_t expected_bytes) noexcept {
    // A count set by the caller wins over all the tests below, even in truncate mode or for a
    // single node.
    if (push.encode_helpers) return *push.encode_helpers;
    if (mode == batch_push_mode::truncate || nodes < 2 || expected_bytes < helper_encode_bytes) return 0;
    std::uint64_t rows = 0;
    for (std::size_t i = 0; i < push.count; ++i) rows += push.tables[i].row_count;
    // Compares the average row length without dividing, so a push without rows needs no special
    // case.
    if (expected_bytes > helper_row_bytes * rows) return 0;
    // At least 2 nodes are left here, so the subtraction cannot wrap; 5 nodes give at most 4
    // helpers.
    return std::min(encode_helper_count(), nodes - 1);
}

// The plan lives only as long as this call, so add_shard must be done with whatever views it by
// the time the walk returns. Messages written later need the other overload.
mvl_error_t prepare_push(batch_push_mode mode, const push_tables& push, symbol_code_cursors& cursors,
                         const add_shard_function& add_shard) {
    push_plan plan;
    return prepare_push(mode, push, cursors, add_shard, plan);
}

mvl_error_t prepare_push(batch_push_mode mode, const push_tables& push, symbol_code_cursors& cursors,
                         const add_shard_function& add_shard, push_plan& plan) {
    if (const mvl_error_t planned =
            plan_tables(push.tables, push.count, push.schemas, mode == batch_push_mode::truncate, plan);
        MVL_FAILED(planned))
        return planned;
    // Set once for the push and not reset between tables, unlike first_row, which starts again at
    // 0 for each one.
    std::size_t range_position = 0;
    for (std::size_t i = 0; i < push.count; ++i) {
        const table_plan& tp = plan.tables[i];
        // A table without rows still takes part if the plan gave it pieces.
        if (push.tables[i].row_count == 0 && tp.piece_count == 0) continue;
        const std::size_t row_stride = push.row_strides != nullptr ? push.row_strides[i] : 0;
        const strided_span<mvl_timespec_t> times = timestamps_of(push.tables[i], row_stride);
        std::size_t first_row = 0;
        // With two lists and three tables, the third gets an empty span.
        const std::span<const std::int64_t> where_duplicate =
            i < push.where_duplicate_count ? std::span<const std::int64_t>(push.where_duplicate[i])
                                           : std::span<const std::int64_t>();
        shard_walk walk(times, push.schemas[i].shard_size,
                        std::span<const time::interval>(plan.ranges).subspan(tp.first_piece, tp.piece_count));
        for (shard_slot slot; walk.next(slot);) {
            const shard_message_source source{&push.tables[i], &push.schemas[i], &tp,       {},
                                              first_row,       where_duplicate,  row_stride};
            built_shard_message built =
                make_shard_push_message(source, slot, mode, cursors, plan.ranges, range_position);
            if (MVL_FAILED(built.status)) return built.status;
            // The offsets are written with the message, from the rows where the caller holds them.
            built.message.offsets_from = {times.subspan(first_row, slot.row_count), slot.start_ms};
            if (const mvl_error_t added = add_shard(std::move(built.message)); MVL_FAILED(added))
                return added;
            // Slots take the table's rows in order: slots of 3 and 5 rows start at rows 0 and 3,
            // and the next at 8. Raised only after the message is built, since source and
            // offsets_from both need the slot's first row.
            first_row += slot.row_count;
        }
    }
    return MVL_SUCCESS;
}

mvl_error_t run_batch_push(const transaction_token& token, batch_push_mode mode, const push_tables& push,
                           const push_road& road) {
    // Static, so it outlives any cursor made from it. With no lists given, a symbol column with
    // rows fails the check below.
    static const symbol_code_lists no_codes;
    symbol_code_cursors cursors = make_symbol_code_cursors(push.codes != nullptr ? *push.codes : no_codes);
    if (const mvl_error_t checked = check_symbol_codes(push, cursors); checked != MVL_SUCCESS) return checked;

    // Declared before the batch, which gets its address, and therefore destroyed after it.
    std::optional<transaction_participants> participants;
    if (road.transaction_ptr != nullptr) participants.emplace(*road.transaction_ptr);
    // Before the batch: messages still being written when the batch goes view the plan.
    push_plan plan;
    push_batch batch(token, road.limit, road.budget_ms, participants ? &*participants : nullptr, *road.sender,
                     *road.clock, road.ring, road.refusal_budget_ms);
    const std::uint64_t expected_bytes = expected_push_bytes(push);
    batch.expect_bytes(expected_bytes);
    if (const std::size_t helpers = push_encode_helpers(mode, push, token.ring.arcs.size(), expected_bytes);
        helpers != 0)
        batch.encode_on_helpers(helpers);
    mvl_error_t work = prepare_push(
        mode, push, cursors,
        [&batch](shard_push_message message) { return batch.add_shard(std::move(message)); }, plan);
    // Sends what the walk left in the batch. After a failed walk this is skipped, but a
    // transaction with participants is still ended below.
    if (!MVL_FAILED(work)) work = batch.send_batch();
    if (road.transaction_ptr != nullptr) {
        // Nothing was touched, so there is nothing to end and the work's own status stands.
        if (road.transaction_ptr->touched().empty()) return work;
        return end_transaction(*road.transaction_ptr, work);
    }
    // Without a transaction nothing undoes what nodes stored: a failure after some of it may
    // have been stored must not read as "nothing written".
    return partial_write_status("mvl_exp_batch_push", batch.counts(), work);
}

mvl_error_t ts_batch_push(api::handle& h, const transaction_token& token, batch_push_mode mode,
                          const push_tables& push) {
    const bool transactional = mode == batch_push_mode::transactional || mode == batch_push_mode::truncate;
    // The road only points at this sender and at the transaction below, so both must stay alive
    // until run_batch_push() returns.
    handle_batch_sender sender(h);
    push_road road;
    road.sender = &sender;
    road.clock = &system_push_clock();
    road.ring = &h.ring();
    road.limit = batch_size_limit(h.cluster_buffer_size());
    road.budget_ms = static_cast<std::int64_t>(mode == batch_push_mode::async ? h.default_timeout_ms()
                                                                              : h.retry_budget_ms());
    // One retry budget per call: what the call has not spent yet, not a fresh one.
    road.refusal_budget_ms = static_cast<std::int64_t>(api::retry_budget_left_ms(h.retry_budget_ms()));
    std::optional<transaction> t;
    if (transactional) {
        t.emplace(h, token.copy());
        road.transaction_ptr = &*t;
    }
    return run_batch_push(token, mode, push, road);
}

boost::system::error_code handle_batch_sender::send_groups(request_state& state, batch_retry_policy& policy) {
    return dispatch_batch(*handle_, state, policy);
}

}  // namespace mvl::client
