/*
 * Answers message 19 by decoding the name, checking ownership, and then sizing a copy of the entry
 * taken from the store. The ownership check precedes the lookup, so a name of another node gives
 * "wrong peer" even if the store has it.
 */
#include "tests/cluster/disk_usage_answers.h"

#include "runtime/errors/layer_categories.h"
#include "runtime/names/entry_id.h"
#include "runtime/serialization/primitives.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {

void install_disk_usage_handler(cluster& ring, node& self, entry_store& store) {
    self.handlers().set(19, [&ring, &self, &store](carrier_call& call) {
        std::span<const std::uint8_t> name;
        if (serialization::read_span(call.fields, name) || !call.fields.empty())
            return fail(serialization::make_error(serialization::serialization_error::unexpected_end));
        if (!name.empty() && name.back() == 0) name = name.first(name.size() - 1);
        const std::string alias(name.begin(), name.end());
        if (ring.owner_of(chord::make_id(alias.c_str(), alias.size() + 1)) != self.index())
            return fail(chord::make_error(chord::chord_error::wrong_peer));
        const auto entry = store.find(alias);
        if (!entry) return fail(kernel::make_error(kernel::kernel_error::entry_not_found));
        carrier_answer a;
        a.content.push_back(entry->type);
        std::uint8_t varint[10];
        // Ten bytes hold any 64-bit value at seven bits a byte. Only content is counted; a number
        // kept in the entry's value adds nothing.
        const std::size_t n = serialization::encode_varint(varint, entry->content.size());
        a.content.insert(a.content.end(), varint, varint + n);
        return a;
    });
}

}  // namespace mvl::testing
