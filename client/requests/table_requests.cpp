/*
 * Builds the payloads of two write requests and sends them to the entry's owner. Direct sends go
 * through one helper that reduces the reply to its status; table creation can also run through a
 * transaction, which supplies the sequence number and identities for the prepared request. Both
 * roads use the same payload builder, so the table's bytes do not depend on the road.
 */
#include "client/requests/table_requests.h"

#include "client/requests/entry_exchange.h"
#include "client/wire/carrier_requests.h"

namespace mvl::client {

namespace {

const entry_request_kind table_request_kind(std::uint16_t flags) {
    return {entry_locator::owner, flags, carried_failure::drops_node};
}

// `build` is handed on as a callable, so the payload is made inside the exchange. Requests hold
// only views, and the names and columns behind them must stay alive until the call returns.
template <class Build>
mvl_error_t send_direct(api::handle& h, const api::entry_key& target, std::uint16_t flags, Build&& build) {
    return run_entry_request(
        h, table_request_kind(flags), {target.id, target.alias}, build,
        [](const chord::chord_carrier_reply& reply) { return carrier_reply_status(reply); });
}

}  // namespace

built_payload build_create_table_request(const table_creation& r) {
    using namespace serialization;
    const std::size_t n = r.columns.size();
    // The two size figures grow with the columns but are not the exact length: two columns give 75
    // and 16, while short names may need only 21 bytes in all.
    return build_payload<output_buffers>({message_ids::time_series_request, 0}, payload_writes_entry,
                                         33 + 21 * n, 6 + 5 * n, [&](auto& out, auto& cur) {
                                             write_blob(out, cur, as_bytes(r.table));
                                             // The cast keeps the bit pattern, so a negative size
                                             // would travel as a huge unsigned value. 1000 becomes
                                             // E8 07: the low seven bits (104) with the
                                             // continuation bit, then 7.
                                             write_varint64(out, cur,
                                                            static_cast<std::uint64_t>(r.shard_size_ms));
                                             write_varint64(out, cur, n);
                                             for (const column_definition& c : r.columns) {
                                                 write_blob(out, cur, as_bytes(c.name));
                                                 write_u8(out, cur, c.type);
                                                 // Written for columns without a symbol table too, as
                                                 // a zero length, so that each column has the same
                                                 // three fields.
                                                 write_blob(out, cur, as_bytes(c.symbol_table));
                                             }
                                         });
}

built_payload build_message_141(const entry_content_request& r) {
    return build_two_blob_request(message_ids::time_series_two_blobs, payload_writes, r.content,
                                  as_bytes(r.entry_name));
}

mvl_error_t create_table(api::handle& h, const api::entry_key& target, const table_creation& request,
                         std::uint16_t flags) {
    return send_direct(h, target, flags, [&] { return build_create_table_request(request); });
}

mvl_error_t create_table_in_transaction(transaction& t, const api::entry_key& target,
                                        const table_creation& request, std::uint16_t flags) {
    return t.transactional_request(
        target,
        [&](std::uint64_t sequence, const mvl::uuid& identities) {
            // The request is prepared in the callback because the sequence number and identities
            // are known only there.
            return prepare_carrier_request(build_create_table_request(request), target.id, sequence,
                                           &identities, flags);
        },
        reply_reader{});
}

mvl_error_t send_entry_content(api::handle& h, const api::entry_key& target,
                               const entry_content_request& request, std::uint16_t flags) {
    return send_direct(h, target, flags, [&] { return build_message_141(request); });
}

}  // namespace mvl::client
