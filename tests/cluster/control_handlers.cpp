/*
 * Answers messages 29 and 101 on one node. The first only checks its fields; the second decodes a
 * name and two record sets, checks that this node owns the name, then merges the records into the
 * entry's list. Decoding and the ownership check come before the store is used, so a refused
 * request changes nothing.
 */
#include "tests/cluster/control_handlers.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/request_fields.h"

namespace mvl::testing {

namespace {

using serialization::error_code;

// The decoded text is dropped, so a well-formed request of kind 1 or 2 succeeds whatever its text
// holds.
carrier_answer user_config(carrier_call& call) {
    std::uint8_t kind = 0;
    std::span<const std::uint8_t> text;
    if (serialization::read_u8(call.fields, kind) || serialization::read_span(call.fields, text) ||
        !call.fields.empty() || kind < 1 || kind > 2)
        return fail(malformed());
    return {};
}

// Appends to records, so two calls in a row gather both sets into one list. No memory is reserved
// from count: an oversized count simply runs into the end of the bytes and fails.
error_code read_set(serialization::input_stream& in, std::vector<acl_record>& records) {
    std::uint64_t count = 0;
    if (error_code ec = serialization::read_varint64(in, count)) return ec;
    for (std::uint64_t i = 0; i < count; ++i) {
        acl_record r;
        if (error_code ec = serialization::read_varint32(in, r.user)) return ec;
        if (error_code ec = serialization::read_varint64(in, r.privileges)) return ec;
        if (error_code ec = serialization::read_varint64(in, r.inherited)) return ec;
        records.push_back(r);
    }
    return {};
}

}  // namespace

void install_control_handlers(cluster& ring, node& self, entry_store& store) {
    self.handlers().set(29, user_config);
    self.handlers().set(101, [&ring, &self, &store](carrier_call& call) {
        std::span<const std::uint8_t> name_bytes;
        std::vector<acl_record> records;
        if (serialization::read_span(call.fields, name_bytes) || read_set(call.fields, records) ||
            read_set(call.fields, records) || !call.fields.empty())
            return fail(malformed());
        if (!name_bytes.empty() && name_bytes.back() == 0)
            name_bytes = name_bytes.first(name_bytes.size() - 1);
        const std::string alias(name_bytes.begin(), name_bytes.end());
        // The id covers the text and its NUL, so "abc" is hashed as 4 bytes whether or not the
        // sender included the NUL.
        if (ring.owner_of(chord::make_id(alias.c_str(), alias.size() + 1)) != self.index())
            return fail(chord::make_error(chord::chord_error::wrong_peer));
        std::optional<stored_entry> e = store.find(alias);
        if (!e) return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        // Bits are added and not cleared: a user with privileges 1 who is sent 4 ends with 5. A
        // user found in both sets is merged the same way.
        for (const acl_record& r : records) {
            auto it = std::find_if(e->acl.begin(), e->acl.end(),
                                   [&](const acl_record& x) { return x.user == r.user; });
            if (it == e->acl.end()) {
                e->acl.push_back(r);
            } else {
                it->privileges |= r.privileges;
                it->inherited |= r.inherited;
            }
        }
        // e is a copy of the stored entry, so the merged list takes effect only here.
        store.put(alias, *e);
        return carrier_answer{};
    });
}

}  // namespace mvl::testing
