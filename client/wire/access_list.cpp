/*
 * Merges privilege sets into per-user entries, decodes a list by passing each record through those
 * merges, and encodes two lists into one payload. Both privilege fields go through one template,
 * so they follow the same masking rules. Decoding adds to what the destination already holds, so a
 * caller that wants only the decoded list must pass an empty one.
 */
#include "client/wire/access_list.h"

#include "client/wire/carrier_requests.h"

namespace mvl::auth {

namespace {

// Bit 0 wins over the rest: 0x7 becomes 1, while 0x100006 loses its high bit and becomes 0x6.
std::uint64_t masked(std::uint64_t x) noexcept {
    x &= 0xFFFFFFFFu;
    return (x & denied) != 0 ? denied : x & 0xFFFFFu;
}

template <std::uint64_t acl_entry::*Field>
std::pair<std::uint64_t, bool> merge(acl& list, std::uint32_t user, std::uint64_t set) {
    // All ones has bit 0 set, so without this check it would be stored as denied. It is returned
    // as it came, and an unknown user is not added.
    if (set == ~std::uint64_t{0}) return {set, false};
    auto it = list.find(user);
    if (it == list.end()) {
        // The other field starts at 0. A set of 0 still creates the entry.
        acl_entry e;
        e.*Field = masked(set);
        list.emplace(user, e);
        return {masked(set), true};
    }
    // Masking after the OR keeps a denial in place: a stored 1 merged with 6 gives 7, which masks
    // back to 1. A stored 2 merged with 4 gives 6.
    const std::uint64_t value = masked(it.value().*Field | set);
    // A robin_map iterator gives write access to the mapped value only through value().
    it.value().*Field = value;
    return {value, false};
}

}  // namespace

std::pair<std::uint64_t, bool> merge_privileges(acl& list, std::uint32_t user, std::uint64_t set) {
    return merge<&acl_entry::privileges>(list, user, set);
}

std::pair<std::uint64_t, bool> merge_inherited_privileges(acl& list, std::uint32_t user, std::uint64_t set) {
    return merge<&acl_entry::inherited_privileges>(list, user, set);
}

}  // namespace mvl::auth

namespace mvl::client {

using namespace serialization;

error_code read_acl(std::span<const std::uint8_t> content, auth::acl& out) {
    input_stream in(content);
    std::uint64_t count = 0;
    if (error_code ec = read_varint64(in, count)) return ec;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint32_t user = 0;
        std::uint64_t privileges = 0, inherited = 0;
        if (error_code ec = read_varint32(in, user)) return ec;
        if (error_code ec = read_varint64(in, privileges)) return ec;
        // Merged before the inherited field is read, so a failure there leaves this user with the
        // first field alone. A user listed twice gets the union of both records.
        auth::merge_privileges(out, user, privileges);
        if (error_code ec = read_varint64(in, inherited)) return ec;
        auth::merge_inherited_privileges(out, user, inherited);
    }
    return {};
}

built_payload build_entry_sets_update_request(std::string_view alias_with_nul, const auth::acl& first,
                                              const auth::acl& second) {
    const std::size_t records = first.size() + second.size();
    return build_payload<output_buffers>({message_ids::cluster_entry_lists_request, 0}, payload_writes_entry,
                                         3 + 10 + 20 + 25 * records, 4, [&](auto& out, auto& cur) {
                                             // Written as passed: the caller supplies the NUL,
                                             // none is appended here.
                                             write_blob(out, cur, as_bytes(alias_with_nul));
                                             // Each set carries its own count, so an empty one is
                                             // still written, as a count of 0. Records use the
                                             // field order read_acl() expects, and values go out
                                             // as stored, without masking.
                                             for (const auth::acl* set : {&second, &first}) {
                                                 write_varint64(out, cur, set->size());
                                                 for (const auto& [user, e] : *set) {
                                                     write_varint32(out, cur, user);
                                                     write_varint64(out, cur, e.privileges);
                                                     write_varint64(out, cur, e.inherited_privileges);
                                                 }
                                             }
                                         });
}

}  // namespace mvl::client
