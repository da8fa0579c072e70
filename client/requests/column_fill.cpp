/*
 * Writes a null into one column for a given set of times inside a transaction, and reads a
 * column's description through the same transaction. fill_null_column picks the null that fits the
 * column type, and write_null_rows groups the times by shard and builds one request per shard. A
 * single shard goes out as an ordinary transactional request; several are collected into one batch
 * and handed to commit_batch. Names are sent as copies that include a trailing NUL.
 */
#include "client/requests/column_fill.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/commit_batch.h"
#include "client/requests/table_cache.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/shard_rows.h"
#include "runtime/names/entry_names.h"

namespace mvl::client {

namespace {

// A column of this type must come with a symbol table, and no other type may;
// read_column_in_transaction checks both directions.
constexpr std::uint8_t fill_symbol_type = 5;

// The NUL becomes part of the string's size, so "ab" turns into 3 characters.
std::string fill_text(std::string_view text) {
    std::string out(text);
    out.push_back('\0');
    return out;
}

template <class Value>
std::vector<query::shard_rows<Value>> null_rows_by_shard(std::span<const mvl::timespec> times,
                                                         std::int64_t shard_size_ms, const Value& null) {
    std::vector<query::timestamped_row<Value>> rows;
    rows.reserve(times.size());
    for (const mvl::timespec& time : times) rows.push_back({time, null});
    std::vector<query::shard_rows<Value>> groups =
        query::group_rows_by_shard(rows.data(), rows.size(), &shard_size_ms);
    // Every value is the same null, so ordering the offsets alone keeps rows and values paired.
    for (auto& g : groups) std::stable_sort(g.offsets.begin(), g.offsets.end());
    return groups;
}

template <class Value>
mvl_error_t write_null_rows(api::handle& h, transaction& t, std::string_view table,
                            std::int64_t shard_size_ms, std::string_view column,
                            std::span<const mvl::timespec> times, const Value& null) {
    const std::vector<query::shard_rows<Value>> groups = null_rows_by_shard(times, shard_size_ms, null);
    // With no times there are no groups, so the call succeeds without sending anything.
    if (groups.empty()) return MVL_SUCCESS;
    const std::string table_text = fill_text(table);
    const std::string column_text = fill_text(column);
    // Shared by both roads, which differ in the number, the identities and the options they pass.
    // bucket_text lives only for this call, so the request is built from it and prepared within
    // the one return expression.
    const auto build = [&](const query::shard_rows<Value>& g, const api::entry_key& bucket,
                           std::uint64_t number, const mvl::uuid& identities, std::uint16_t options) {
        const std::string bucket_text = fill_text(bucket.alias);
        return prepare_carrier_request(build_shard_values_request(shard_column_values<Value>{
                                           table_text, column_text, bucket_text, number, &g}),
                                       bucket.id, number, &identities, options);
    };
    // One shard needs no batch: the transaction supplies the sequence number and the identities,
    // and the options stay 0.
    if (groups.size() == 1) {
        const api::entry_key bucket = kernel::bucket_entry_name(table, groups.front().start_ms);
        return t.transactional_request(
            bucket,
            [&](std::uint64_t sequence, const mvl::uuid& identities) {
                return build(groups.front(), bucket, sequence, identities, 0);
            },
            reply_reader{});
    }
    request_state state(t.token().copy(), {});
    const mvl::uuid stamp = token_uuid(t.token());
    state.request_names.reserve(groups.size());
    state.carrier_requests.reserve(groups.size());
    // The index doubles as the request's number, so number i belongs to position i in both
    // request_names and carrier_requests. All three lists in the state must therefore grow
    // together.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const api::entry_key bucket = kernel::bucket_entry_name(table, groups[i].start_ms);
        prepared_carrier_request p = build(groups[i], bucket, i, stamp, chord::transactional_option);
        // Leaving here sends nothing of the batch, since the requests only go out through
        // commit_batch after the loop.
        if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
        // `p` ends with each iteration, so the state takes over the payload buffer and holds it
        // until the batch has been committed.
        state.kept_buffers.push_back(std::move(p.payload_buffer));
        state.request_names.push_back(bucket.alias);
        state.carrier_requests.push_back(p.request);
    }
    return commit_batch(h, state, t);
}

}  // namespace

// `out` is reset first and filled only at the end, so after a failure it holds a default
// description, never a half-decoded one.
mvl_error_t read_column_in_transaction(transaction& t, const api::entry_key& table, std::string_view column,
                                       column_description& out) {
    out = column_description{};
    const std::string table_text = fill_text(table.alias);
    const std::string column_text = fill_text(column);
    column_description decoded;
    reply_reader reader;
    reader.form = reply_reader::kind::callers_decoder;
    // The decoder writes into the local `decoded` by reference, which works because the request is
    // completed before this function returns.
    reader.decode = [&](const chord::chord_carrier_reply& reply) {
        return read_column_description_reply(reply, decoded);
    };
    const mvl_error_t status = t.transactional_request(
        table,
        [&](std::uint64_t sequence, const mvl::uuid& identities) {
            return prepare_carrier_request(build_column_description_request(table_text, column_text),
                                           table.id, sequence, &identities, 0);
        },
        reader);
    // Only failures stop here; a status that is not a failure goes on and is stored in the
    // description.
    if (MVL_FAILED(status)) return status;
    // Refuses both mismatches: type 5 without a symbol table, and any other type with one.
    if (decoded.symbol_table.has_value() != (decoded.type == fill_symbol_type)) return MVL_E_INTERNAL_LOCAL;
    decoded.status = status;
    out = std::move(decoded);
    return status;
}

mvl_error_t fill_null_column(api::handle& h, transaction& t, std::string_view table,
                             std::int64_t shard_size_ms, std::string_view column, std::uint8_t type,
                             std::span<const mvl::timespec> times) {
    // Shards are cut by this size, so zero or a negative value is refused before any grouping.
    if (shard_size_ms <= 0) return MVL_E_INTERNAL_LOCAL;
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // Each type has its own null, and the type of that value selects which write_null_rows is
    // instantiated.
    switch (type) {
        // Type 0 holds doubles, whose null is a quiet NaN. Comparing it with == never matches, so
        // it has to be tested as a NaN.
        case 0:
            return write_null_rows(h, t, table, shard_size_ms, column, times,
                                   std::numeric_limits<double>::quiet_NaN());
        case 1:
        case 4:
            return write_null_rows(h, t, table, shard_size_ms, column, times, std::string_view{});
        // Types 2 and 5 share the smallest 64-bit integer as null, so a symbol column is filled
        // with a number here, not with text.
        case 2:
        case 5:
            return write_null_rows(h, t, table, shard_size_ms, column, times, least);
        case 3:
            // Both fields of the time take the smallest value.
            return write_null_rows(h, t, table, shard_size_ms, column, times, mvl::timespec{least, least});
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

}  // namespace mvl::client
