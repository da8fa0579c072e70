#include "client/requests/single_entry_requests.h"

#include "client/api/timestamps.h"
#include "client/requests/entry_exchange.h"
#include "client/requests/tagged_entries.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/entry_payloads.h"
#include "client/wire/name_bytes.h"
#include "client/wire/packed_content.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {

namespace {

constexpr std::uint16_t untransacted_write = 16;
constexpr entry_request_kind plain_kind{entry_locator::owner, 0, carried_failure::keeps_node};

entry_target target_of(const api::entry_key& key) {
    return {key.id, key.alias};
}

// The status of a reply: its carried failure, else `decode` on a reply that succeeded.
template <class Decode>
auto decoded(Decode&& decode) {
    return [decode = std::forward<Decode>(decode)](const chord::chord_carrier_reply& reply) -> mvl_error_t {
        if (reply.result.error.failed()) return carrier_reply_status(reply);
        return decode(reply.result);
    };
}

mvl_error_t status_only(const protocol::result& r) {
    if (r.content_size() != 0)
        return api::translate_error(network::make_error(network::network_error::spurious_data),
                                    MVL_ORIGIN_LOCAL_SYSTEM);
    return MVL_SUCCESS;
}

mvl_error_t missing_payload() {
    return api::translate_error(network::make_error(network::network_error::corrupted_data),
                                MVL_ORIGIN_LOCAL_SYSTEM);
}

}  // namespace

built_payload build_privilege_change_request(std::uint16_t message_id, const privilege_change& r) {
    using namespace serialization;
    return build_payload<output_buffers>({message_id, 0}, payload_writes_entry, 53, 6,
                                         [&](auto& out, auto& cur) {
                                             write_blob(out, cur, as_bytes(r.alias));
                                             write_blob(out, cur, as_bytes(r.user));
                                             write_varint64(out, cur, r.first);
                                             write_varint64(out, cur, r.revoke);
                                             write_varint64(out, cur, r.grant);
                                         });
}

mvl_error_t blob_get(api::handle& h, const api::entry_key& key, std::vector<std::uint8_t>& content) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const get_request request{key.alias, 0, 0, 0};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_get_request(request); },
        decoded([&](const protocol::result& r) {
            packed_content packed(r.content_bytes(), 0);
            packed.unpack();
            content.assign(packed.output().begin(), packed.output().end());
            return MVL_SUCCESS;
        }));
}

mvl_error_t integer_get(api::handle& h, const api::entry_key& key, std::int64_t& value) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const get_request request{key.alias, 0, 0, 1};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_get_request(request); },
        decoded([&](const protocol::result& r) {
            value = r.value;
            return MVL_SUCCESS;
        }));
}

mvl_error_t blob_update(api::handle& h, const api::entry_key& key, std::span<const std::uint8_t> content,
                        const mvl::timespec& expiry, int compression) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    packed_content packed(content, compression);
    packed.pack();
    const blob_write_request request{key.alias, packed.output(), {}, expiry};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_blob_update_request(request); },
        decoded([](const protocol::result& r) {
            if (const mvl_error_t s = status_only(r)) return s;
            return r.value != 0 ? MVL_CREATED : MVL_SUCCESS;
        }));
}

mvl_error_t blob_put(api::handle& h, const api::entry_key& key, std::span<const std::uint8_t> content,
                     const mvl::timespec& expiry, int compression) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    packed_content packed(content, compression);
    packed.pack();
    const blob_write_request request{key.alias, packed.output(), {}, expiry};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_blob_put_request(request); }, decoded(status_only));
}

mvl_error_t integer_add(api::handle& h, const api::entry_key& key, std::int64_t amount,
                        std::int64_t* result) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const integer_write_request request{key.alias, amount, {}};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_integer_add_request(request); },
        decoded([result](const protocol::result& r) {
            if (result == nullptr) return status_only(r);
            *result = r.value;
            return MVL_SUCCESS;
        }));
}

mvl_error_t integer_put(api::handle& h, const api::entry_key& key, std::int64_t value,
                        const mvl::timespec& expiry) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const integer_write_request request{key.alias, value, expiry};
    return run_entry_request(
        h, {entry_locator::owner, untransacted_write, carried_failure::keeps_node}, target_of(key),
        [&] { return build_integer_put_request(request); }, decoded(status_only));
}

namespace {

mvl_error_t change_privileges(api::handle& h, std::uint16_t message_id, const api::entry_key& key,
                              privilege_outcome& outcome, std::string_view user, std::uint64_t first,
                              std::uint64_t revoke, std::uint64_t grant) {
    const privilege_change request{with_nul(key.alias), user, first, revoke, grant};
    return run_entry_request(
        h, plain_kind, target_of(key), [&] { return build_privilege_change_request(message_id, request); },
        decoded([&](const protocol::result& r) {
            if (r.content_size() == 0) return missing_payload();
            serialization::input_stream in(r.content_bytes());
            privilege_outcome local;
            serialization::error_code ec = serialization::read_u8(in, local.entry_type);
            serialization::read_next(ec, in, local.value);
            if (ec) return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            outcome = local;
            return MVL_SUCCESS;
        }));
}

}  // namespace

mvl_error_t set_entry_privileges(api::handle& h, const api::entry_key& key, privilege_outcome& outcome,
                                 std::string_view user, std::uint64_t first, std::uint64_t revoke,
                                 std::uint64_t grant) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    return change_privileges(h, message_ids::cluster_request_16, key, outcome, user, first, revoke, grant);
}

mvl_error_t set_tagged_privileges(api::handle& h, std::span<const std::string> tagged, std::string_view user,
                                  std::uint64_t grant, std::uint64_t revoke) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    for (const std::string& alias : tagged) {
        privilege_outcome ignored;
        const mvl_error_t status = change_privileges(h, message_ids::cluster_entry_request,
                                                     api::entry_key(alias), ignored, user, 0, revoke, grant);
        if (MVL_FAILED(status)) return status;
    }
    return MVL_SUCCESS;
}

mvl_error_t set_tagged_privileges(api::handle& h, const api::entry_key& tag, std::string_view user,
                                  std::uint64_t grant, std::uint64_t revoke) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (const mvl_error_t s = h.ensure_connected()) return s;
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, tag.id, false, true)) return s;
    std::vector<std::string> tagged;
    {
        // The listing only reads: the transaction remembers nothing and ends with nothing to send.
        transaction listing(h, std::move(token));
        if (const mvl_error_t s = list_tagged_entries(h, listing, tag, tagged); MVL_FAILED(s)) return s;
    }
    return set_tagged_privileges(h, tagged, user, grant, revoke);
}

mvl_error_t get_entry_privileges(api::handle& h, const api::entry_key& key, auth::acl& records) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    const std::string_view alias = with_nul(key.alias);
    const mvl_error_t status = run_entry_request(
        h, plain_kind, target_of(key),
        [&] { return build_one_blob_request(message_ids::read_acl, payload_reads_entry, as_bytes(alias)); },
        decoded([&](const protocol::result& r) {
            if (r.content_size() == 0) return missing_payload();
            auth::acl read;
            if (const auto ec = read_acl(r.content_bytes(), read))
                return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
            records = std::move(read);
            return MVL_SUCCESS;
        }));
    if (status == MVL_E_ALIAS_NOT_FOUND) {
        records.clear();
        return MVL_SUCCESS;
    }
    return status;
}

}  // namespace mvl::client
