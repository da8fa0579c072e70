/*
 * Fetches entry metadata by name, for a batch or for a single entry, using one request builder for
 * both. The batch path derives an id from each name, collects the requests per node in a
 * request_state and dispatches them, and the policy decodes each node's replies into the shared
 * output. The rows call is built on that batch and sorts its result. The single path looks up the
 * owner and makes its own exchange, so it does not use the policy. Both paths need a connection
 * before they consult the ring or the owner.
 */
#include "client/requests/metadata_requests.h"

#include <algorithm>

#include "client/api/ring_traversal.h"
#include "client/api/translate_error.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/carrier_requests.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

prepared_carrier_request metadata_request(const std::string& name, const chord::entry_id& id,
                                          std::uint64_t client_id) {
    return prepare_carrier_request(
        build_one_blob_request(message_ids::one_blob, payload_reads, as_bytes(with_nul(name))), id, client_id,
        nullptr, 0);
}

}  // namespace

// The batch policy skips these errors, while get_entry_metadata returns them to its caller as
// translated failures.
bool is_not_found(const error_code& ec) noexcept {
    return ec == kernel::make_error(kernel::kernel_error::entry_not_found) ||
           ec == persistence::make_error(persistence::persistence_error::not_found);
}

error_code get_metadata_batch_policy::decode_replies(const node_group&,
                                                     std::span<const chord::chord_carrier_reply> replies) {
    // Held for the whole loop, decoding included, so one node's records stay next to each other in
    // the output.
    const std::lock_guard guard(lock);
    output->reserve(output->size() + replies.size());
    for (const auto& reply : replies) {
        const protocol::result& r = reply.result;
        if (r.error.failed()) {
            // Skipping makes the output shorter than the list of names, so a record's position
            // says nothing about which name it belongs to; use the name in the record.
            if (is_not_found(r.error)) continue;
            return r.error;
        }
        kernel::entry_metadata m;
        if (error_code ec = kernel::read_entry_metadata(r.content_bytes(), m)) {
            log::log(log::level::error, "could not deserialize entry: {}", ec.message());
            // Records already appended stay in the output, so after a failure it may be partly
            // filled.
            return ec;
        }
        output->push_back(std::move(m));
    }
    return {};
}

mvl_error_t get_entries_metadata(api::handle& h, const std::vector<std::string>& names,
                                 std::vector<kernel::entry_metadata>& output) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // Cleared after the handle check: an invalid handle leaves the caller's vector as it was,
    // while later failures do not restore it.
    output.clear();
    if (names.empty()) return MVL_SUCCESS;
    if (const mvl_error_t s = h.ensure_connected(); s != MVL_SUCCESS) return s;
    transaction_token token;
    token.ring = chord::refresh_and_copy(h.ring(), false);
    if (token.ring.status != MVL_SUCCESS) return token.ring.status;
    request_state state(std::move(token), {});
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The id covers the name's terminating NUL, so "abc" is passed as 4 bytes. The single path
        // must use the same length to reach the same id.
        const chord::entry_id id = chord::make_id(names[i].c_str(), names[i].size() + 1);
        prepared_carrier_request p = metadata_request(names[i], id, i);
        if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
        // p ends with each turn of the loop, so the state keeps the payload buffer until the
        // dispatch is over.
        state.kept_buffers.push_back(p.payload_buffer);
        if (error_code ec = add_entry_to_node_group(state, names[i], p.request, names.size()))
            return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    }
    // Room for one record per name up front, so the policy's own reserve for each node need not
    // move the records again.
    output.reserve(names.size());
    get_metadata_batch_policy policy{&output, {}};
    return api::translate_error(dispatch_batch(h, state, policy), MVL_ORIGIN_REMOTE_SYSTEM);
}

mvl_error_t get_entry_rows(api::handle& h, const std::vector<std::string>& names,
                           std::vector<entry_row>& rows) {
    std::vector<kernel::entry_metadata> metadata;
    const mvl_error_t s = get_entries_metadata(h, names, metadata);
    // Tests for failure, not for inequality with success; on failure the caller's rows are left
    // untouched.
    if (MVL_FAILED(s)) return s;
    rows.resize(metadata.size());
    for (std::size_t i = 0; i < metadata.size(); ++i) {
        rows[i].name.assign(reinterpret_cast<const char*>(metadata[i].name.data()), metadata[i].name.size());
        rows[i].type = metadata[i].type;
    }
    std::sort(rows.begin(), rows.end());
    return MVL_SUCCESS;
}

mvl_error_t get_entry_metadata(api::handle& h, const std::string& name, kernel::entry_metadata& output) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (const mvl_error_t s = h.ensure_connected(); s != MVL_SUCCESS) return s;
    const chord::entry_id id = chord::make_id(name.c_str(), name.size() + 1);
    auto [owner, lookup] = h.lookup_owner(id, 0, false);
    if (lookup) return api::translate_error(lookup, MVL_ORIGIN_LOCAL_SYSTEM);
    prepared_carrier_request p = metadata_request(name, id, 0);
    if (p.error) return api::translate_error(p.error, MVL_ORIGIN_LOCAL_SYSTEM);
    protocol::message reply;
    const auto r = h.acquire_client(owner, protocol::message(p.request), reply);
    if (r.error) return api::translate_error(r.error, MVL_ORIGIN_LOCAL_SYSTEM);
    const auto* one = std::get_if<chord::chord_carrier_reply>(&reply);
    // Another kind of message is no answer to a carrier request, so its status comes from the
    // common reply check.
    if (one == nullptr) return check_carrier_reply(reply).status;
    if (one->result.error.failed()) return api::translate_error(one->result.error, MVL_ORIGIN_REMOTE_SYSTEM);
    // A success without content is reported as an invalid reply here, before the decoder sees it.
    if (one->result.content_size() == 0) return MVL_E_INVALID_REPLY;
    return api::translate_error(kernel::read_entry_metadata(one->result.content_bytes(), output),
                                MVL_ORIGIN_LOCAL_SYSTEM);
}

}  // namespace mvl::client
