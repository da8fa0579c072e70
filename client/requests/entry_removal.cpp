/*
 * Deletes entries inside a transaction, either singly with a transactional request or in batches
 * built from a name listing. remove_entry_in_transaction sends the entry's own request first,
 * because the type in its reply picks the dependants, then removes tag links and calls
 * remove_dependent_entries. Tag links and a table's buckets go through remove_listed, which lists
 * by affix, builds the batch and sends it. remove_entry and remove_bucket acquire a token, open
 * the transaction with it and pass the final status to end_transaction.
 */
#include "client/requests/entry_removal.h"

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/alias_listing.h"
#include "client/requests/commit_batch.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/tagged_entries.h"
#include "client/requests/transaction_end.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/entry_metadata.h"
#include "runtime/names/entry_names.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

prepared_carrier_request removal_request(const api::entry_key& key, std::uint8_t type,
                                         std::uint64_t client_id, const mvl::uuid& uuid) {
    return prepare_carrier_request(
        build_blob_and_byte_request(message_ids::remove_typed_entry, payload_writes,
                                    as_bytes(with_nul(key.alias)), type),
        key.id, client_id, &uuid, chord::transactional_option);
}

// Lists by affix and removes every listed name with the type; the transaction is left open.
mvl_error_t remove_listed(api::handle& h, transaction& t, const std::string& affix, std::uint8_t kind,
                          bool flag, std::uint8_t type, bool& listed_any) {
    // Cleared before the listing, so a failed or empty listing leaves it false;
    // remove_entries_by_prefix relies on this to tell "nothing found" from "batch sent".
    listed_any = false;
    alias_list listed;
    const mvl_error_t s = list_all_by_affix(h, listed, affix, kind, flag);
    if (s == MVL_E_ALIAS_NOT_FOUND) return MVL_SUCCESS;
    if (s != MVL_SUCCESS) return s;
    listed_any = true;
    request_state state(t.token().copy(), {});
    const error_code ec = build_removal_batch(state, token_uuid(t.token()), type, listed.records.size(),
                                              [&](std::size_t i, api::entry_key& key) {
                                                  key = entry_key_from_listed_name(listed.records[i]);
                                                  return true;
                                              });
    // Building fails before anything is sent, hence the local origin.
    if (ec) return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    return send_removal_batch(h, state, t);
}

}  // namespace

// Names and requests are appended together, after both checks, so index i in either list matches
// client id i even when the loop stops early: a failure at item 1 of 3 leaves exactly item 0.
error_code build_removal_batch(request_state& state, const mvl::uuid& uuid, std::uint8_t type,
                               std::size_t count,
                               const std::function<bool(std::size_t, api::entry_key&)>& convert) {
    state.request_names.reserve(count);
    state.carrier_requests.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        api::entry_key key;
        if (!convert(i, key))
            return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
        prepared_carrier_request p = removal_request(key, type, i, uuid);
        if (p.error) return p.error;
        // p ends with each pass, so its buffer is held in the state alongside the request.
        state.kept_buffers.push_back(p.payload_buffer);
        state.request_names.push_back(key.alias);
        state.carrier_requests.push_back(p.request);
    }
    return {};
}

mvl_error_t send_removal_batch(api::handle& h, request_state& state, transaction& t) {
    skip_not_found_batch_policy policy;
    return run_transactional_batch(h, state, t, policy);
}

// The size is tested before the last byte is read, so an empty record yields an empty name. At
// most one NUL is dropped: the three bytes "ab" and NUL become "ab". Left in, it would become part
// of the name and change the key.
api::entry_key entry_key_from_listed_name(const alias_record& listed) {
    std::size_t size = listed.bytes.size();
    if (size != 0 && listed.bytes.data()[size - 1] == 0) --size;
    return api::entry_key(std::string(reinterpret_cast<const char*>(listed.bytes.data()), size));
}

std::string table_bucket_prefix(const std::string& table) {
    return kernel::bucket_prefix_entry_name(table).alias + ".";
}

mvl_error_t remove_entry_in_transaction(api::handle& h, transaction& t, const api::entry_key& key,
                                        std::uint8_t type) {
    // The reply reports the type of the entry removed, which decides its dependants.
    std::uint8_t removed_type = 0;
    // The reader writes removed_type while the request runs. The type argument cannot stand in for
    // it, since remove_entry passes 255 for any type.
    reply_reader reader;
    reader.form = reply_reader::kind::metadata_with_payload;
    reader.read_payload = [&](std::span<const std::uint8_t> content) {
        return kernel::read_removal_reply(content, removed_type);
    };
    const mvl_error_t s = t.transactional_request(
        key,
        [&](std::uint64_t sequence, const mvl::uuid& uuid) {
            return removal_request(key, type, sequence, uuid);
        },
        reader);
    // A refused removal stops here, before any link or dependant is touched.
    if (s != MVL_SUCCESS) return s;
    const std::string suffix = kernel::tag_entry_suffix(key.alias);
    // A name no tag link can be made of has no links; an empty suffix would match every link.
    if (!suffix.empty()) {
        if (const mvl_error_t links = remove_entry_tag_links(h, t, suffix, false); links != MVL_SUCCESS)
            return links;
    }
    return remove_dependent_entries(h, t, key, removed_type);
}

mvl_error_t remove_table_entry(api::handle& h, transaction& t, const api::entry_key& key, std::uint8_t type) {
    return remove_entry_in_transaction(h, t, key, type);
}

// Kind 2 goes with a suffix listing, kind 1 with the prefix listing below. The transaction stays
// open here, because the dependants are still to be removed.
mvl_error_t remove_entry_tag_links(api::handle& h, transaction& t, const std::string& suffix, bool flag) {
    if (suffix.empty()) return MVL_E_INVALID_ARGUMENT;
    bool listed = false;
    return remove_listed(h, t, suffix, 2, flag, entry_type_codes::tag_link, listed);
}

// If nothing was listed and no error occurred, the transaction is left open for the caller. In the
// other cases past the argument check, a failed listing included, it is ended here with the
// status.
mvl_error_t remove_entries_by_prefix(api::handle& h, transaction& t, const std::string& prefix,
                                     std::uint8_t type) {
    if (prefix.empty()) return MVL_E_INVALID_ARGUMENT;
    bool listed = false;
    const mvl_error_t s = remove_listed(h, t, prefix, 1, false, type, listed);
    if (!listed && s == MVL_SUCCESS) return s;
    return end_transaction(t, s);
}

mvl_error_t remove_dependent_entries(api::handle& h, transaction& t, const api::entry_key& key,
                                     std::uint8_t type) {
    // Types from 128 up turn negative, so 255 becomes -1 and falls to the default. Bucket types 20
    // to 24 have no case either: a table's buckets are removed in a batch that does not come back
    // through this switch.
    switch (static_cast<std::int8_t>(type)) {
        case entry_type_codes::blob:
        case entry_type_codes::integer:
            return MVL_SUCCESS;
        // By the time the reply has named one of these types, the entry's own removal request has
        // succeeded; the error returned here is what tells the caller's end_transaction not to
        // keep it.
        case entry_type_codes::hset:
        case entry_type_codes::deque:
        case entry_type_codes::stream:
            return MVL_E_NOT_IMPLEMENTED;
        case entry_type_codes::tag: {
            const std::string prefix = kernel::tag_entry_prefix(key.alias);
            if (prefix.empty()) return MVL_SUCCESS;  // no link can carry such a tag
            return remove_entries_by_prefix(h, t, prefix, entry_type_codes::tag_link);
        }
        // A table's buckets can be of several types, so their requests carry the any code instead
        // of one type.
        case entry_type_codes::table:
            return remove_entries_by_prefix(h, t, table_bucket_prefix(key.alias), entry_type_codes::any);
        default:
            return MVL_E_INTERNAL_LOCAL;
    }
}

mvl_error_t remove_entry(api::handle& h, const api::entry_key& key) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, key.id, false, true); s != MVL_SUCCESS) return s;
    transaction t(h, std::move(token));
    // The removal runs first, as the argument; its status then decides how the transaction ends.
    return end_transaction(t, remove_entry_in_transaction(h, t, key, entry_type_codes::any));
}

mvl_error_t remove_bucket(api::handle& h, const api::entry_key& bucket) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, bucket.id, false, true); s != MVL_SUCCESS) return s;
    transaction t(h, std::move(token));
    // Only a bucket goes: the removal names the type read, so an entry replaced in between is
    // refused by its node rather than removed.
    const auto [type, read] = get_entry_metadata_in_transaction(t, bucket);
    // The transaction is already open, so from here on even the early exits go through
    // end_transaction.
    if (read != MVL_SUCCESS) return end_transaction(t, read);
    // Both bounds are inclusive: 20 and 24 pass, while a table (18) is turned away before any
    // removal request is sent.
    if (type < entry_type_codes::first_bucket || type > entry_type_codes::last_bucket)
        return end_transaction(t, MVL_E_INCOMPATIBLE_TYPE);
    // The reply is still parsed so that a malformed one fails the request, but the type it reports
    // is dropped: the request already named it.
    reply_reader reader;
    reader.form = reply_reader::kind::metadata_with_payload;
    reader.read_payload = [](std::span<const std::uint8_t> content) {
        std::uint8_t removed_type = 0;
        return kernel::read_removal_reply(content, removed_type);
    };
    const mvl_error_t s = t.transactional_request(
        bucket,
        [&, type = type](std::uint64_t sequence, const mvl::uuid& uuid) {
            return removal_request(bucket, type, sequence, uuid);
        },
        reader);
    return end_transaction(t, s);
}

}  // namespace mvl::client
