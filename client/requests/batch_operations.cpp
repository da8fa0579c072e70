/*
 * Turns an array of independent single-entry operations into carrier requests grouped by owning
 * node, sends the groups and writes the outcomes back into the array. The index of an operation
 * ties it all together: it travels as the request's client id and picks the operation again when
 * the reply comes. Grouping fills the request state, sending first notes the ids of each group and
 * then moves the requests out, and the reply policy matches the replies against those ids. A
 * refusal or a node's failure stays with the operations it concerns, while the returned error
 * speaks for the batch.
 */
#include "client/requests/batch_operations.h"

#include <algorithm>
#include <boost/system/errc.hpp>
#include <cstring>
#include <mutex>
#include <set>

#include "client/api/ring_traversal.h"
#include "client/api/timestamps.h"
#include "client/api/translate_error.h"
#include "client/requests/content_extraction.h"
#include "client/requests/grouped_requests.h"
#include "client/wire/entry_metadata.h"
#include "client/wire/entry_payloads.h"
#include "client/wire/packed_content.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_names.h"
#include "runtime/util/bounded_strlen.h"

namespace mvl::client {

using boost::system::error_code;
namespace t = batch_types;

namespace {

// Joined to the caller's flags for has_tag; it tells the tag test from get_entry_type, which sends
// the same message id with the same kind of payload.
constexpr std::uint16_t tag_test_option = 0x04;

error_code invalid_argument() {
    return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
}

// The three types that may name an entry starting with "..". For has_tag the name tested is the
// one make_operation_key() composed, not the caller's alias.
bool accepts_reserved_alias(std::int32_t type) noexcept {
    return type == t::blob_get || type == t::has_tag || type == t::get_entry_type;
}

// Builds the payload of one operation; the packed contents' buffers join `kept`.
built_payload build_for_type(int compression, const batch_operation& op, const api::entry_key& key,
                             std::vector<shared_buffer>& kept) {
    // A view into the key, so the key has to stay alive while the payload is built.
    const std::string_view alias(key.alias);
    // The returned view may lie in the packer's buffer, and `packed` ends with this lambda.
    // Keeping the buffer in `kept` is what holds the bytes until the request has been sent.
    const auto content_of = [&](const void* p, std::size_t n) {
        packed_content packed(std::span(static_cast<const std::uint8_t*>(p), n), compression);
        packed.pack();
        if (packed.buffer()) kept.push_back(packed.buffer());
        return packed.output();
    };
    const auto failure = [](error_code ec) {
        built_payload b;
        b.error = ec;
        return b;
    };
    switch (op.type) {
        case t::blob_get:
            // result_size is an input here, the second read parameter, and the reply overwrites it
            // with the content size. An operation that is run a second time needs it set again.
            return build_get_request({alias, op.blob_get.read_parameter, op.blob_get.result_size, 0});
        case t::blob_put:
        case t::blob_update: {
            const batch_blob_put& in = op.type == t::blob_put ? op.blob_put : op.blob_update;
            // Refused before any packing, so a batch cannot write an empty content; the same test
            // guards both exchanges.
            if (in.content == nullptr || in.content_size == 0) return failure(invalid_argument());
            const blob_write_request r{
                alias, content_of(in.content, in.content_size), {}, expiry_from_milliseconds(in.expiry)};
            return op.type == t::blob_put ? build_blob_put_request(r) : build_blob_update_request(r);
        }
        case t::blob_exchange_if: {
            const auto& in = op.blob_exchange_if;
            if (in.content == nullptr || in.content_size == 0) return failure(invalid_argument());
            // Only the first content is required. A null pointer with size 0 passes here as an
            // empty span.
            const bytes_view second = content_of(in.second_content, in.second_content_size);
            const blob_write_request r{alias, content_of(in.content, in.content_size), second,
                                       expiry_from_milliseconds(in.expiry)};
            return build_blob_exchange_if_request(r);
        }
        case t::blob_exchange: {
            const auto& in = op.blob_exchange;
            if (in.content == nullptr || in.content_size == 0) return failure(invalid_argument());
            return build_blob_exchange_request(
                {alias, content_of(in.content, in.content_size), {}, expiry_from_milliseconds(in.expiry)});
        }
        case t::has_tag: {
            // Counting stops one past the limit: a tag of exactly max_name_length characters is
            // accepted, a longer one counts as max_name_length + 1 and is refused without being
            // read to its end.
            const std::size_t length = util::bounded_strlen_n(op.has_tag.tag, util::max_name_length + 1);
            if (length == 0 || length > util::max_name_length) return failure(invalid_argument());
            // The length is at least 1 here, so tag[1] is at worst the terminator. Such a tag ends
            // as entry not found without a node being asked.
            if (op.has_tag.tag[0] == '.' && op.has_tag.tag[1] == '.')
                return failure(kernel::make_error(kernel::kernel_error::entry_not_found));
            return build_one_blob_request(message_ids::one_blob, payload_reads,
                                          as_bytes(with_nul(key.alias)));
        }
        case t::integer_put:
        case t::integer_update: {
            const batch_integer_put& in = op.type == t::integer_put ? op.integer_put : op.integer_update;
            const integer_write_request r{alias, in.value, expiry_from_milliseconds(in.expiry)};
            return op.type == t::integer_put ? build_integer_put_request(r) : build_integer_update_request(r);
        }
        case t::integer_get:
            return build_get_request({alias, 0, 0, 1});
        case t::integer_add:
            return build_integer_add_request({alias, op.integer_add.addend, {}});
        case t::get_entry_type:
            return build_one_blob_request(message_ids::one_blob, payload_reads,
                                          as_bytes(with_nul(key.alias)));
        case t::get_entry:
            // The reads share one builder and differ in the last field: 0 for blob_get, 1 for
            // integer_get and 255 here, where the reply's own tag then says what was found.
            return build_get_request({alias, 0, 0, 255});
        // Types 3, 6 and 7 and whatever lies outside 0 to 14 end here, so the grouping does not
        // send them.
        default:
            return failure(invalid_argument());
    }
}

// The checks of the key, then the build; a refusal is written into the operation.
built_payload build_operation_request(int compression, batch_operation& op, const api::entry_key& key,
                                      std::vector<shared_buffer>& kept) {
    built_payload b;
    // Has to come first: make_operation_key() turns a null alias into an empty name, and the
    // length check below would otherwise be handed the null pointer.
    if (key.alias.empty()) {
        op.error = MVL_E_INVALID_ARGUMENT;
        b.error = invalid_argument();
        return b;
    }
    // Measured on the caller's text, not on the key, whose name already went through a bounded
    // count. has_tag is left out because its name is composed of two texts; build_for_type()
    // checks the tag's length.
    if (op.type != t::has_tag &&
        util::bounded_strlen_n(op.alias, util::max_name_length + 1) > util::max_name_length) {
        op.error = MVL_E_ALIAS_TOO_LONG;
        b.error = invalid_argument();
        return b;
    }
    if (key.alias.starts_with("..") && !accepts_reserved_alias(op.type)) {
        op.error = MVL_E_RESERVED_ALIAS;
        b.error = invalid_argument();
        return b;
    }
    b = build_for_type(compression, op, key, kept);
    if (b.error) {
        op.error = api::translate_error(b.error, MVL_ORIGIN_LOCAL_SYSTEM);
        return b;
    }
    // The payload joins the packed contents in the request state, so it outlives this call and
    // lasts until the sending is over.
    kept.push_back(b.buffer);
    return b;
}

// Marks the error as the node's own answer, where local() marks one raised on this side. The
// caller can thus tell a refusal by the node from a failure to reach it.
mvl_error_t remote(const protocol::result& r) noexcept {
    return api::translate_error(r.error, MVL_ORIGIN_REMOTE_SYSTEM);
}

mvl_error_t local(const error_code& ec) noexcept {
    return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
}

// The content of an entry read: tag 1 an integer, tag 2 a null marker and the bytes when present,
// tags 0 and 3 nothing.
struct entry_value {
    // Stays -1 on success too when there is nothing to show: for tags 0 and 3 and for a null byte
    // string.
    std::int32_t kind = -1;
    std::int64_t value = 0;
    // Points into the content that was read and is good only as long as the reply, which is why
    // apply_one() copies it.
    std::span<const std::uint8_t> bytes;
};

error_code read_entry_value(std::span<const std::uint8_t> content, entry_value& out) {
    serialization::input_stream in(content);
    std::uint8_t tag = 0;
    if (error_code ec = serialization::read_u8(in, tag)) return ec;
    switch (tag) {
        case 0:
        case 3:
            return {};
        case 1: {
            std::uint64_t v = 0;
            // The kind is set only after the value has been read whole, so a content that breaks
            // off leaves it at -1.
            if (error_code ec = serialization::read_u64(in, v)) return ec;
            out.kind = 1;
            // The 64 bits are taken as they are: 0xFFFFFFFFFFFFFFFF on the wire becomes -1.
            out.value = static_cast<std::int64_t>(v);
            return {};
        }
        case 2: {
            bool null = false;
            if (error_code ec = serialization::read_bool(in, null)) return ec;
            if (null) return {};  // a null byte string reads as nothing
            if (error_code ec = serialization::read_span(in, out.bytes)) return ec;
            out.kind = 0;
            return {};
        }
        default:
            return serialization::make_error(serialization::serialization_error::inconsistent_result);
    }
}

void apply_content(api::handle& h, const chord::chord_carrier_reply& reply, const void*& result,
                   std::size_t& size, mvl_error_t& error) {
    // Extraction runs before the reply's error is looked at, and its failure wins over the node's.
    // If it succeeds the status is the node's, so content that came with a failed reply can be
    // handed over beside that failure.
    const mvl_error_t extracted = extract_content(h, reply.result.content_bytes(), result, size);
    error = extracted != MVL_SUCCESS ? extracted : remote(reply.result);
}

void apply_one(api::handle& h, batch_operation& op, const chord::chord_carrier_reply& reply) {
    const protocol::result& r = reply.result;
    const bool failed = r.error.failed();
    switch (op.type) {
        case t::blob_put:
        case t::has_tag:
        case t::integer_put:
            // These three are answered without content; a successful reply that carries some does
            // not fit the request and counts as invalid.
            op.error = failed ? remote(r) : r.content_size() != 0 ? MVL_E_INVALID_REPLY : MVL_SUCCESS;
            return;
        case t::blob_update:
        case t::integer_update:
            // The reply's value says whether the update made a new entry: 0 gives MVL_SUCCESS,
            // anything else MVL_CREATED.
            op.error = failed ? remote(r) : r.value != 0 ? MVL_CREATED : MVL_SUCCESS;
            return;
        case t::blob_get:
            apply_content(h, reply, op.blob_get.result, op.blob_get.result_size, op.error);
            return;
        case t::blob_exchange_if:
            apply_content(h, reply, op.blob_exchange_if.result, op.blob_exchange_if.result_size, op.error);
            return;
        case t::blob_exchange:
            apply_content(h, reply, op.blob_exchange.result, op.blob_exchange.result_size, op.error);
            return;
        case t::integer_get:
        case t::integer_add:
            // After a failure the value field keeps what the caller had in it, so it may be read
            // only when `error` is MVL_SUCCESS.
            if (failed) {
                op.error = remote(r);
                return;
            }
            (op.type == t::integer_get ? op.integer_get.value : op.integer_add.value) = r.value;
            op.error = MVL_SUCCESS;
            return;
        case t::get_entry_type: {
            kernel::entry_metadata metadata;
            if (failed) {
                op.error = remote(r);
            } else if (r.content_size() == 0) {
                op.error = MVL_E_INVALID_REPLY;
            } else {
                op.error = local(kernel::read_entry_metadata(r.content_bytes(), metadata));
            }
            // Written on every path. After a failure it comes from whatever `metadata` holds by
            // then and means nothing; `error` has to be looked at first.
            op.get_entry_type.entry_type = client_entry_type(metadata.type);
            return;
        }
        case t::get_entry: {
            // Reset before anything can fail, so that no kind left by the caller passes for a
            // result. The other fields are written only for the kind they belong to.
            op.get_entry.kind = -1;
            if (failed) {
                op.error = remote(r);
                return;
            }
            if (r.content_size() == 0) {
                op.error = MVL_E_INVALID_REPLY;
                return;
            }
            entry_value v;
            op.error = local(read_entry_value(r.content_bytes(), v));
            if (op.error != MVL_SUCCESS) return;
            op.get_entry.kind = v.kind;
            if (v.kind == 1) op.get_entry.value = v.value;
            if (v.kind == 0) {
                // The bytes end with the reply, hence the copy. A present but empty content still
                // gets a pointer that is not null, since new[] of size 0 returns one; result_size
                // is then 0.
                auto* copy = new std::uint8_t[v.bytes.size()];
                if (!v.bytes.empty()) std::memcpy(copy, v.bytes.data(), v.bytes.size());
                // From here the handle owns the copy, and the deleter has to match the new[]
                // above.
                h.objects().track(
                    copy, [](void* p) { delete[] static_cast<std::uint8_t*>(p); }, copy,
                    api::tracked_labels::batch_operation);
                op.get_entry.result = copy;
                op.get_entry.result_size = v.bytes.size();
            }
            return;
        }
        default:
            return;
    }
}

// The batch's reply check: each node's replies applied to their operations; the groups whose
// replies were applied are noted (on the event loop, hence the lock).
struct update_results_batch_policy {
    // Its replies' client ids are checked by the policy itself, with the statuses its Part gives.
    static constexpr bool checks_own_client_ids = true;
    api::handle* h;
    batch_operation* ops;
    std::uint32_t count;
    std::mutex lock;
    // Groups are known by their address here and in `sent_ids`, so the state's group list must not
    // grow or move while an exchange runs.
    std::set<const node_group*> applied;
    // Each group's client ids, taken before any request leaves (the requests themselves move into
    // the nodes' messages) and only read after.
    std::vector<std::pair<const node_group*, std::vector<std::uint64_t>>> sent_ids;

    // A group that is not listed gives an empty span. Against that any reply is refused as
    // foreign, and no operation is marked.
    std::span<const std::uint64_t> ids_of(const node_group* g) const {
        for (const auto& [group, ids] : sent_ids)
            if (group == g) return ids;
        return {};
    }
    error_code decode_replies(const node_group& g, std::span<const chord::chord_carrier_reply> replies) {
        {
            // Noted before the replies are applied, and so also when applying them ends in an
            // error: apply_batch_replies() settles the operations' statuses, and the node's
            // outcome must not be written over them. The lock covers only the set, since a node's
            // replies write only to operations that node was sent.
            const std::lock_guard guard(lock);
            applied.insert(&g);
        }
        return apply_batch_replies(*h, ops, count, ids_of(&g), replies);
    }
    bool was_applied(const node_group* g) {
        const std::lock_guard guard(lock);
        return applied.contains(g);
    }
};

}  // namespace

mvl::timespec expiry_from_milliseconds(std::int64_t ms) noexcept {
    mvl::timespec t;
    // Tested before the division, which would turn -1 into 0 s and -1,000,000 ns instead of the
    // mark for keeping the expiry.
    if (ms == -1) {
        t.nanoseconds = -1;
    } else if (ms != 0) {
        // Example: 2500 gives 2 s and 500,000,000 ns. Both parts truncate toward zero, so -1500
        // gives -1 s and -500,000,000 ns.
        t.seconds = ms / 1000;
        t.nanoseconds = (ms % 1000) * 1'000'000;
    }
    return t;
}

// The id of this key chooses the node. group_batch_operations() builds the key twice, to count and
// to send, and relies on getting the same one both times.
api::entry_key make_operation_key(const batch_operation& op) {
    if (op.type == t::has_tag) {
        const char* tag = op.has_tag.tag;
        if (tag == nullptr || op.alias == nullptr) return {};
        return kernel::tag_entry_name(std::string_view(tag, util::bounded_strlen(tag)),
                                      std::string_view(op.alias, util::bounded_strlen(op.alias)));
    }
    if (op.alias == nullptr) return api::entry_key(std::string());
    return api::entry_key(std::string(op.alias, util::bounded_strlen(op.alias)));
}

error_code group_batch_operations(int compression, batch_operation* ops, std::uint32_t count,
                                  std::uint16_t flags, request_state& state, int mode) {
    if (count == 0) return invalid_argument();
    const auto& arcs = state.token.ring.arcs;
    // Nothing has been built at this point, and the operations' `error` fields are still the
    // caller's; only the return value tells of the failure.
    if (arcs.empty() || !chord::ring_state::is_consistent(arcs))
        return chord::make_error(chord::chord_error::ring_unstable);
    // One group per arc is the most there can be, as a node may own several arcs. With the room
    // set aside, the groups need not move while they are filled.
    if (state.groups.capacity() < arcs.size())
        node_groups::reserve(state.groups, arcs.size() - state.groups.size());
    // Each node's share, counted first: the arcs divide the keys unevenly, and a group grown past
    // a guess holds its requests twice while they move.
    std::vector<std::pair<chord::entry_id, std::size_t>> shares;
    // The reference points into `shares` and holds only until the next node is added, so it has to
    // be used at once.
    const auto share_of = [&shares](const chord::entry_id& node) -> std::size_t& {
        for (auto& [id, n] : shares)
            if (chord::id_equal(id, node)) return n;
        return shares.emplace_back(node, 0).second;
    };
    // Refused operations are counted too, which makes a share an upper bound. With two operations
    // owned by node A and one by B, the shares are A 2 and B 1.
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto [found, owner] = chord::ring_state::owner_of(arcs, make_operation_key(ops[i]).id);
        if (found) ++share_of(owner.id);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        batch_operation& op = ops[i];
        const api::entry_key key = make_operation_key(op);
        built_payload payload = build_operation_request(compression, op, key, state.kept_buffers);
        if (payload.error) {
            // The operation already has its status. Groups filled so far stay in the state, but
            // run_batch_operations() returns without sending them, and later operations keep the
            // caller's `error`.
            if (mode == 1) return payload.error;
            continue;
        }
        const auto [found, owner] = chord::ring_state::owner_of(arcs, key.id);
        if (!found) {
            // Not sent: an operation left with the caller's value would read as done.
            op.error = MVL_E_UNSTABLE_CLUSTER;
            if (mode == 1) return chord::make_error(chord::chord_error::ring_unstable);
            continue;
        }
        auto [group, inserted] = node_groups::find_or_insert(state.groups, owner.id);
        if (inserted) {
            group->entry_names.reserve(share_of(owner.id));
            group->carrier_requests.reserve(share_of(owner.id));
        }
        const std::uint16_t options =
            static_cast<std::uint16_t>(flags | (op.type == t::has_tag ? tag_test_option : 0));
        const mvl::uuid uuid = token_uuid(state.token);
        // The index goes in as the client id. It grows through the loop, so the ids in each group
        // are ascending, which the binary search in apply_batch_replies() needs; appending in
        // another order would break the matching.
        prepared_carrier_request prepared =
            prepare_carrier_request(std::move(payload), key.id, i, &uuid, options);
        group->entry_names.push_back(key.alias);
        group->carrier_requests.push_back(prepared.request);
    }
    return {};
}

// Has to be called before the group's requests are moved into a message, since the moved-out list
// has no ids left to give.
std::vector<std::uint64_t> client_ids_of(const node_group& group) {
    std::vector<std::uint64_t> ids;
    ids.reserve(group.carrier_requests.size());
    for (const chord::chord_carrier_request& r : group.carrier_requests) ids.push_back(r.client_id);
    return ids;
}

error_code apply_batch_replies(api::handle& h, batch_operation* ops, std::uint32_t count,
                               std::span<const std::uint64_t> sent,
                               std::span<const chord::chord_carrier_reply> replies) {
    std::vector<bool> answered(sent.size(), false);
    // An operation of this node that no reply wrote ends as an invalid reply, never with the
    // status the caller left in it.
    const auto unanswered_are_invalid = [&](error_code ec) {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (!answered[i] && sent[i] < count) ops[sent[i]].error = MVL_E_INVALID_REPLY;
        return ec;
    };
    for (const chord::chord_carrier_reply& reply : replies) {
        // Only an operation this node was sent may be written by its reply, and only once.
        const auto it = std::lower_bound(sent.begin(), sent.end(), reply.client_id);
        // A foreign or repeated id makes the node's whole answer untrusted, as on the road.
        const error_code untrusted = network::make_error(network::network_error::corrupted_data);
        // Example: with ids 1, 4 and 7 sent, a reply for 4 finds slot 1, while one for 5 lands on
        // 7, differs and stops the node's answer. Replies applied before the stop keep their
        // outcome.
        if (reply.client_id >= count || it == sent.end() || *it != reply.client_id)
            return unanswered_are_invalid(untrusted);
        const auto slot = static_cast<std::size_t>(it - sent.begin());
        if (answered[slot]) return unanswered_are_invalid(untrusted);
        answered[slot] = true;
        batch_operation& op = ops[reply.client_id];
        if (op.type < 0 || op.type > t::last) return unanswered_are_invalid(invalid_argument());
        if (op.type == 6 || op.type == 7)
            return unanswered_are_invalid(kernel::make_error(kernel::kernel_error::not_implemented));
        apply_one(h, op, reply);
    }
    // The good way out marks the gaps as well: if two of three operations were answered, the third
    // becomes an invalid reply although the batch gets no error from it.
    return unanswered_are_invalid({});
}

void set_node_group_status(batch_operation* ops, std::uint32_t count, std::span<const std::uint64_t> sent,
                           mvl_error_t status) {
    for (const std::uint64_t id : sent)
        if (id < count) ops[id].error = status;
}

// Unlike set_node_group_status() this replaces the status of the whole array, including operations
// refused during grouping.
void set_batch_status(batch_operation* ops, std::uint32_t count, mvl_error_t status) {
    for (std::uint32_t i = 0; i < count; ++i) ops[i].error = status;
}

mvl_error_t run_batch_operations(api::handle& h, batch_operation* ops, std::uint32_t count,
                                 std::uint16_t flags, int mode) {
    if (!api::is_valid_handle(&h)) return MVL_E_INVALID_HANDLE;
    if (const mvl_error_t s = h.ensure_connected(); s != MVL_SUCCESS) return s;
    transaction_token token;
    // The batch works on its own copy of the ring, so grouping and sending follow the same view
    // even if the handle's ring changes meanwhile.
    token.ring = chord::refresh_and_copy(h.ring(), false);
    if (token.ring.status != MVL_SUCCESS) return token.ring.status;
    request_state state(std::move(token), {});
    if (error_code ec = group_batch_operations(1, ops, count, flags, state, mode)) return local(ec);
    return local(send_operation_batch(h, state, ops, count));
}

error_code send_operation_batch(api::handle& h, request_state& state, batch_operation* ops,
                                std::uint32_t count) {
    // Lives on this stack while the event loop decodes replies through it, so the exchanges that
    // were started have to be over before this function returns.
    update_results_batch_policy policy{&h, ops, count, {}, {}, {}};
    policy.sent_ids.reserve(state.groups.size());
    for (const node_group& group : state.groups) policy.sent_ids.emplace_back(&group, client_ids_of(group));
    std::vector<chord::node_info> targets = target_nodes(state.token.ring.arcs);
    error_code ec;
    if (targets.size() == 1) {
        ec = exchange_carrier_request(h, state, targets.front(), policy);
        // Covers an exchange that failed before its replies were applied. With a single node there
        // is at most one group, and none if all operations were refused.
        if (ec && !state.groups.empty() && !policy.was_applied(&state.groups.front()))
            set_node_group_status(ops, count, policy.ids_of(&state.groups.front()), local(ec));
        return ec;
    }
    // As the grouped road, one deadline for every node, but each node's outcome is its own, so
    // that a node whose exchange failed marks its own operations with its own failure.
    shuffle_targets(h, targets);
    request_batch batch(h.broker());
    const auto keep_alive = keep_alive_of(state);
    std::vector<const node_group*> sent;
    for (const chord::node_info& node : targets) {
        node_group* group = find_group(state, node.id);
        // A node that owns no operation of this batch gets no request.
        if (group == nullptr) continue;
        // The requests move into the node's message: a lookup of a million keys holds them once.
        if ((ec = send_node_request(batch, node, grouped_requests_label,
                                    protocol::message(std::move(group->carrier_requests)), keep_alive, policy,
                                    *group))) {
            // One request that cannot be started ends the whole batch: the exchanges under way are
            // aborted, and only then is every operation given this status.
            abort_started(batch.pending, h.timeout_ms());
            set_batch_status(ops, count, local(ec));
            return ec;
        }
        // Added only after a successful start, so sent[i] and outcomes[i] speak of the same node.
        // If the second of three targets has no group, sent[1] is the third.
        sent.push_back(group);
    }
    const std::vector<error_code> outcomes =
        wait_each_node_reply(batch.pending, static_cast<std::int64_t>(h.timeout_ms()));
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const error_code& node = outcomes[i];
        if (node && !policy.was_applied(sent[i]))
            set_node_group_status(ops, count, policy.ids_of(sent[i]), local(node));
        // The batch reports the first failure in sending order; those of further nodes show only
        // in their operations.
        if (node && !ec) ec = node;
    }
    return ec;
}

// Several wire codes share one client code, so the mapping cannot be turned back. Examples: 5 and
// 7 both give 3, 22 stays 22, and 3 is not listed and gives -1.
std::int32_t client_entry_type(std::uint8_t code) noexcept {
    switch (code) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
        case 4:
            return 2;
        case 5:
        case 7:
            return 3;
        case 8:
        case 9:
            return 4;
        case 17:
            return 5;
        case 18:
            return 6;
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 30:
        case 31:
        case 32:
        case 33:
        case 34:
        case 50:
            return code;
        default:
            return -1;
    }
}

}  // namespace mvl::client
