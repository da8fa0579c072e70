/*
 * Decodes an aggregation request over a row bitmap, collects the bucket's rows whose bit is set
 * and has put_aggregation_state() write their state as the answer's content. The installed handler
 * ties the steps together: it reads the request, finds the bucket in the store by table and entry
 * id, and answers from that bucket. A step that fails ends the call with an error.
 */
#include "tests/cluster/bitmap_aggregation_answers.h"

#include <span>

#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_id.h"
#include "tests/cluster/aggregation_states.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/request_fields.h"
#include "tests/cluster/select_answers.h"

namespace mvl::testing {

namespace {

constexpr std::uint16_t message_id = 126;

// The bound is tested before the word is read, so a bucket with more rows than the bitmap never
// indexes past words. Row 69 is bit 5 of word 1 (69 / 64 = 1, 69 % 64 = 5).
bool selected(const read_bitmap_aggregation& r, std::size_t k) noexcept {
    return k < r.rows && ((r.words[k / 64] >> (k % 64)) & 1) != 0;
}

}  // namespace

serialization::error_code read_bitmap_aggregation_request(serialization::input_stream& in,
                                                          read_bitmap_aggregation& out) {
    serialization::error_code ec = read_text(in, out.table);
    serialization::read_next(ec, in, out.shard_size_ms);
    serialization::read_next(ec, in, out.column);
    serialization::read_next(ec, in, out.column_type);
    serialization::read_next(ec, in, out.code);
    std::span<const std::uint8_t> shard;
    if (!ec) ec = serialization::read_span(in, shard);
    if (!ec) out.shard.assign(shard.begin(), shard.end());
    serialization::read_next(ec, in, out.rows);
    if (ec) return ec;
    // Every word takes a byte at least: a row count the bytes left cannot hold is cut short.
    const std::uint64_t words = out.rows / 64 + (out.rows % 64 != 0 ? 1 : 0);
    // 65 rows need 1 + 1 = 2 words; dividing first avoids the overflow of rows + 63. The check
    // stands before assign(), so a huge count is refused without allocating for it.
    if (words > in.left) return malformed();
    out.words.assign(words, 0);
    for (std::uint64_t& w : out.words) serialization::read_next(ec, in, w);
    if (!ec && !in.empty()) ec = malformed();
    return ec;
}

carrier_answer bitmap_aggregation_answer(const bucket_rows& bucket, const read_bitmap_aggregation& request) {
    std::vector<stored_row> rows;
    // A column the bucket does not have leaves rows empty; the state is still asked for, over no
    // rows.
    const auto cells = bucket.columns.find(static_cast<std::int64_t>(request.column));
    if (cells != bucket.columns.end())
        std::visit(
            [&](const auto& values) {
                for (std::size_t k = 0; k < bucket.size(); ++k)
                    if (cells->second.present[k] && selected(request, k))
                        rows.push_back({bucket.times[k], row_value(values[k])});
            },
            cells->second.values);
    carrier_answer a;
    if (!put_aggregation_state(a.content, request.code, rows)) {
        log_unanswered_aggregation(message_id, request.code, request.column);
        return fail(kernel::make_error(kernel::kernel_error::not_implemented));
    }
    return a;
}

void install_bitmap_aggregation_handler(node& self, shard_store& store) {
    // The handler keeps a reference to the store, so the store must outlive it.
    self.handlers().set(message_id, [&store](carrier_call& call) {
        read_bitmap_aggregation request;
        if (const serialization::error_code ec = read_bitmap_aggregation_request(call.fields, request)) {
            log::log(log::level::warning, "stand-in: request {} is malformed: {}", message_id, ec.message());
            return fail(ec);
        }
        // The request names its bucket only by the entry it is addressed to.
        if (const auto bucket = store.table_bucket_at(request.table, call.request->id))
            return bitmap_aggregation_answer(*bucket, request);
        log::log(log::level::warning,
                 "stand-in: request {} addresses a bucket of table {} this node does not hold", message_id,
                 request.table);
        return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
    });
}

}  // namespace mvl::testing
