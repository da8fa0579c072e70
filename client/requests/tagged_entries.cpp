/*
 * Finds a tag's entries by listing the names that share its link prefix and cutting the entry part
 * out of each. list_tagged_entries() reads the tag's type through the transaction first; the
 * listing that follows is given only the handle, not the transaction.
 */
#include "client/requests/tagged_entries.h"

#include "client/requests/alias_listing.h"
#include "client/requests/entry_removal.h"
#include "client/wire/carrier_requests.h"
#include "client/wire/entry_metadata.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"
#include "runtime/names/tag_entry_name_rules.h"

namespace mvl::client {

// The type means something only when the status is success, since a failed request may never have
// filled the metadata.
std::pair<std::uint8_t, mvl_error_t> get_entry_metadata_in_transaction(transaction& t,
                                                                       const api::entry_key& key) {
    kernel::entry_metadata metadata;
    reply_reader reader;
    reader.form = reply_reader::kind::metadata_with_payload;
    // The callback writes to a local of this function, so the request must be finished with the
    // reader before the function returns.
    reader.read_payload = [&](std::span<const std::uint8_t> content) {
        return kernel::read_entry_metadata(content, metadata);
    };
    const mvl_error_t s = t.transactional_request(
        key,
        [&](std::uint64_t sequence, const mvl::uuid& uuid) {
            return prepare_carrier_request(
                build_one_blob_request(message_ids::one_blob, payload_reads, as_bytes(with_nul(key.alias))),
                key.id, sequence, &uuid, 0);
        },
        reader);
    return {metadata.type, s};
}

mvl_error_t list_tagged_entries(api::handle& h, transaction& t, const api::entry_key& tag,
                                std::vector<std::string>& output) {
    // The name is checked before anything is sent.
    const std::string prefix = tag_prefix_of_key(tag);
    if (prefix.empty()) return MVL_E_INVALID_ARGUMENT;
    const auto [type, status] = get_entry_metadata_in_transaction(t, tag);
    if (status == MVL_E_ALIAS_NOT_FOUND) return MVL_SUCCESS;
    if (status != MVL_SUCCESS) return status;
    if (type != entry_type_codes::tag) return MVL_E_INCOMPATIBLE_TYPE;
    alias_list listed;
    const mvl_error_t s = list_all_by_affix(h, listed, prefix, 1, false);
    if (s == MVL_E_ALIAS_NOT_FOUND) return MVL_SUCCESS;
    if (s != MVL_SUCCESS) return s;
    std::vector<std::string> parsed;
    // parse_tag_links() returns a reference to the local vector, and the move hands over its
    // strings without a copy. Parsing into a local leaves the caller's output alone on each
    // earlier return.
    output = std::move(parse_tag_links(parsed, listed));
    return MVL_SUCCESS;
}

std::vector<std::string>& parse_tag_links(std::vector<std::string>& output, const alias_list& listed) {
    // Sized for the case that every name parses. A rejected name leaves its slot to the next one:
    // with three records and a bad second, kept goes 1, 1, 2 and the final resize drops the spare
    // slot.
    output.resize(listed.records.size());
    std::size_t kept = 0;
    for (const alias_record& r : listed.records) {
        std::size_t size = r.bytes.size();
        // The size test comes first because an empty record has no last byte to read.
        if (size != 0 && r.bytes.data()[size - 1] == 0) --size;
        const std::string_view name(reinterpret_cast<const char*>(r.bytes.data()), size);
        if (kernel::entry_of_tag_entry_name(name, output[kept]))
            ++kept;
        else
            log::log(log::level::warning, "*** cannot parse tag link {}", name);
    }
    output.resize(kept);
    return output;
}

std::string tag_prefix_of_key(const api::entry_key& key) {
    return key.alias.empty() ? std::string() : kernel::tag_entry_prefix(key.alias);
}

std::string tag_suffix_of_key(const api::entry_key& key) {
    return key.alias.empty() ? std::string() : kernel::tag_entry_suffix(key.alias);
}

}  // namespace mvl::client
