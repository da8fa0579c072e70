/*
 * Attaches n tags to an entry with 3 * n + 1 requests run as one transactional batch, then applies
 * the privileges read from the tags to the entry. The client id links the two halves:
 * build_requests numbers the requests in a fixed pattern, and the policy works out from a reply's
 * id what was asked and which errors it may forgive. Privileges gather in the policy and are
 * applied only after the batch has succeeded. attach_tag opens and ends its own transaction;
 * attach_tags_in_transaction leaves ending to its caller.
 */
#include "client/requests/tag_attachment.h"

#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/commit_batch.h"
#include "client/requests/entry_removal.h"
#include "client/requests/entry_sets_update.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/transaction_end.h"
#include "client/wire/carrier_requests.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"

namespace mvl::client {

using boost::system::error_code;

namespace {

constexpr std::uint16_t existence_option = 0x24;

// The function can share the namespace's name because a name followed by :: is looked up without
// considering functions.
error_code kernel(kernel::kernel_error e) {
    return kernel::make_error(e);
}

// Appends one prepared request to the state; false when it could not be built.
bool add(request_state& state, const api::entry_key& key, built_payload payload, std::uint64_t client_id,
         const mvl::uuid& uuid, std::uint16_t options, error_code& ec) {
    prepared_carrier_request p =
        prepare_carrier_request(std::move(payload), key.id, client_id, &uuid, options);
    if (p.error) {
        ec = p.error;
        return false;
    }
    // The three lists grow together, so one index names the same request in each; a failed build
    // returns above without touching them.
    state.kept_buffers.push_back(p.payload_buffer);
    state.request_names.push_back(key.alias);
    state.carrier_requests.push_back(p.request);
    return true;
}

// links must run parallel to tags: links[k] is the link key made for tags[k].
error_code build_requests(request_state& state, const mvl::uuid& uuid, const api::entry_key& entry,
                          const std::vector<api::entry_key>& tags, const std::vector<api::entry_key>& links) {
    const std::size_t n = 3 * tags.size() + 1;
    state.request_names.reserve(n);
    state.carrier_requests.reserve(n);
    error_code ec;
    const auto name = [](const api::entry_key& k) { return as_bytes(with_nul(k.alias)); };
    if (!add(state, entry, build_one_blob_request(message_ids::one_blob, payload_reads, name(entry)), 0, uuid,
             existence_option, ec))
        return ec;
    // Id 0 is taken by the entry's own request, so tag k gets 3k + 1, 3k + 2 and 3k + 3. Two tags
    // use ids 0 to 6. decode_replies depends on this numbering, so the order of the three calls
    // below must not change without it.
    std::uint64_t id = 1;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        const api::entry_key& tag = tags[k];
        // The || chain runs left to right, which keeps the id++ steps in order, and stops at the
        // first request that cannot be built.
        if (!add(state, tag,
                 build_blob_and_byte_request(message_ids::create_typed_entry, payload_writes, name(tag),
                                             entry_type_codes::tag),
                 id++, uuid, chord::transactional_option, ec) ||
            !add(state, tag, build_one_blob_request(message_ids::read_acl, payload_reads_entry, name(tag)),
                 id++, uuid, chord::transactional_option, ec) ||
            !add(state, links[k],
                 build_one_blob_request(message_ids::create_tag_link, payload_writes, name(links[k])), id++,
                 uuid, chord::transactional_option, ec))
            return ec;
    }
    return {};
}

template <int Instance>
mvl_error_t attach(api::handle& h, transaction& t, const api::entry_key& entry,
                   const std::vector<api::entry_key>& tags) {
    std::vector<api::entry_key> links;
    links.reserve(tags.size());
    for (const api::entry_key& tag : tags) {
        links.push_back(make_tag_link_key(tag, entry));
        // All link keys are made before any request is built, so one unusable tag rejects the
        // whole list with nothing sent.
        if (links.back().empty()) return MVL_E_INVALID_ARGUMENT;
    }
    if (entry.alias.empty()) return MVL_E_INVALID_ARGUMENT;
    request_state state(t.token().copy(), {});
    if (error_code ec = build_requests(state, token_uuid(t.token()), entry, tags, links))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    attach_tag_policy<Instance> policy;
    mvl_error_t status = run_transactional_batch(h, state, t, policy);
    // Without collected privileges there is nothing to apply, and the second update is skipped.
    if (status == MVL_SUCCESS && !policy.collected.empty())
        status = entry_sets_update(h, entry, policy.collected, auth::acl{});
    return status;
}

}  // namespace

template <int Instance>
error_code attach_tag_policy<Instance>::decode_replies(const node_group& group,
                                                       std::span<const chord::chord_carrier_reply> replies) {
    // A failure does not stop the loop; the last one not tolerated is returned, and later
    // successes do not clear it.
    error_code last;
    for (std::size_t i = 0; i < replies.size() && i < group.carrier_requests.size(); ++i) {
        const chord::chord_carrier_reply& reply = replies[i];
        const chord::chord_carrier_request& request = group.carrier_requests[i];
        // A reply answers the request at its position; one that claims another is no answer.
        if (reply.client_id != request.client_id) {
            last = chord::make_error(chord::chord_error::unexpected_reply);
            continue;
        }
        const std::uint64_t c = reply.client_id;
        // Id 5 gives 4 % 3 = 1, the list read of the second tag. Id 0 wraps to 2^64 - 1, which is
        // divisible by 3 and so also gives role 0; the c != 0 tests keep the entry's request apart
        // from a tag creation.
        const std::uint64_t role = (c - 1) % 3;  // 0 tag creation, 1 list read, 2 link creation
        const error_code& e = reply.result.error;
        if (e.failed()) {
            // A tag that already exists or has no list is acceptable. An existing link is accepted
            // only by instance 1, so repeating an attachment fails through attach_tag but passes
            // through attach_tags_in_transaction. No failure of the entry's own request is
            // forgiven.
            const bool tolerated =
                c != 0 && ((role == 0 && e == kernel(kernel::kernel_error::entry_already_exists)) ||
                           (role == 1 && e == kernel(kernel::kernel_error::entry_not_found)) ||
                           (role == 2 && Instance == 1 && e == kernel(kernel::kernel_error::already_tagged)));
            if (!tolerated) last = e;
            continue;
        }
        if (c != 0 && role == 1) {
            // Each list is decoded into its own object, so one that fails to decode adds nothing
            // to collected.
            auth::acl fresh;
            if (error_code ec = read_acl(reply.result.content_bytes(), fresh)) {
                log::log(log::level::error, "could not deserialize entry: {}", ec.message());
                // Attaching without the tag's list would grant what the tag denies.
                last = ec;
                continue;
            }
            // The lock guards collected, which gathers the lists of all tags; decoding stays
            // outside it.
            const std::lock_guard guard(lock);
            for (const auto& [user, entry] : fresh) {
                auth::merge_privileges(collected, user, entry.privileges);
                auth::merge_inherited_privileges(collected, user, entry.inherited_privileges);
            }
        }
    }
    return last;
}

// The member template is defined in this source file, so each instance used elsewhere has to be
// instantiated here.
template struct attach_tag_policy<0>;
template struct attach_tag_policy<1>;

api::entry_key make_tag_link_key(const api::entry_key& tag, const api::entry_key& entry) {
    return kernel::tag_entry_name(tag.alias, entry.alias);
}

mvl_error_t attach_tag(api::handle& h, const api::entry_key& entry, const api::entry_key& tag) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    // Checked before a timestamp is acquired, so an unusable pair of names never opens a
    // transaction.
    if (make_tag_link_key(tag, entry).empty()) return MVL_E_INVALID_ARGUMENT;
    transaction_token token;
    if (const mvl_error_t s = acquire_timestamp(token, h, entry.id, false, true); s != MVL_SUCCESS) return s;
    transaction t(h, std::move(token));
    // The status of attach goes to end_transaction whether it succeeded or not, so a failed
    // attachment also ends the transaction.
    return end_transaction(t, attach<0>(h, t, entry, {tag}));
}

mvl_error_t attach_tags_in_transaction(api::handle& h, transaction& t, const api::entry_key& entry,
                                       const std::vector<api::entry_key>& tags) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    return attach<1>(h, t, entry, tags);
}

}  // namespace mvl::client
