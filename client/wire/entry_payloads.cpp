/*
 * Builds the request payloads for reading, writing, counting and listing entries. Each builder
 * hands build_payload a message id, a payload kind, two sizes and a lambda that writes the fields
 * in wire order. Blob put and update share one helper, and so do integer put, update and add,
 * because within each group only the id or the expiry differs. The exchanges have layouts of their
 * own. Nothing here checks the request's values.
 */
#include "client/wire/entry_payloads.h"

namespace mvl::client {

using namespace serialization;

namespace {

template <class Out>
void write_alias(Out& out, write_cursor& cur, std::string_view alias) {
    // The length reaches one byte past the view to send the NUL: "ab" goes out as length 3 and the
    // bytes 61 62 00. A view into the middle of a longer text would send its next character
    // instead.
    write_blob(out, cur, alias.data(), alias.size() + 1);
}

built_payload build_blob_write(std::uint16_t id, const blob_write_request& r) {
    // The 43 equals 2 for the id, 1 for the flag byte, 10 for each of the two blob lengths and 20
    // for the expiry's two varints at their longest; the alias and content bytes are not counted
    // in it. A new field needs this number raised. The 8 is given twice, here as in the other
    // builders with their own number, and the two must stay equal.
    return build_payload<static_output_buffers<8>>({id, 0}, payload_writes_entry, 43, 8,
                                                   [&](auto& out, auto& cur) {
                                                       write_alias(out, cur, r.alias);
                                                       write_blob(out, cur, r.content);
                                                       write_timespec(out, cur, r.expiry);
                                                   });
}

built_payload build_integer_write(std::uint16_t id, const integer_write_request& r,
                                  const mvl::timespec& expiry) {
    return build_payload<static_output_buffers<7>>(
        {id, 0}, payload_writes_entry, 41, 7, [&](auto& out, auto& cur) {
            write_alias(out, cur, r.alias);
            // The value takes 8 bytes whatever its size, and the cast keeps its bit pattern: -1 is
            // sent as eight FF bytes.
            write_u64(out, cur, static_cast<std::uint64_t>(r.value));
            write_timespec(out, cur, expiry);
        });
}

}  // namespace

built_payload build_get_request(const get_request& r) {
    // Three bytes of header, three varints of up to 10 (alias length, first, second) and the kind
    // byte make 34.
    return build_payload<static_output_buffers<7>>({message_ids::read_entry, 0}, payload_reads_entry, 34, 7,
                                                   [&](auto& out, auto& cur) {
                                                       write_alias(out, cur, r.alias);
                                                       write_varint64(out, cur, r.first);
                                                       write_varint64(out, cur, r.second);
                                                       write_u8(out, cur, r.kind);
                                                   });
}

built_payload build_blob_put_request(const blob_write_request& r) {
    return build_blob_write(message_ids::blob_put, r);
}

built_payload build_blob_update_request(const blob_write_request& r) {
    return build_blob_write(message_ids::blob_update, r);
}

built_payload build_blob_exchange_request(const blob_write_request& r) {
    // The byte written between content and expiry keeps this message off the shared blob helper
    // and makes the size 44 instead of 43. The second content of the request is not sent.
    return build_payload<static_output_buffers<9>>({message_ids::blob_exchange, 0}, payload_writes_entry, 44,
                                                   9, [&](auto& out, auto& cur) {
                                                       write_alias(out, cur, r.alias);
                                                       write_blob(out, cur, r.content);
                                                       write_u8(out, cur, 0);
                                                       write_timespec(out, cur, r.expiry);
                                                   });
}

built_payload build_blob_exchange_if_request(const blob_write_request& r) {
    // A second blob length adds 10 to the 43 of a plain blob write.
    return build_payload<static_output_buffers<10>>({message_ids::blob_exchange_if, 0}, payload_writes_entry,
                                                    53, 10, [&](auto& out, auto& cur) {
                                                        write_alias(out, cur, r.alias);
                                                        // The two contents have the same type and follow
                                                        // each other, so swapping these lines would still
                                                        // compile but exchange their roles on the wire.
                                                        write_blob(out, cur, r.content);
                                                        write_blob(out, cur, r.second_content);
                                                        write_timespec(out, cur, r.expiry);
                                                    });
}

built_payload build_integer_put_request(const integer_write_request& r) {
    return build_integer_write(message_ids::integer_put, r, r.expiry);
}

built_payload build_integer_update_request(const integer_write_request& r) {
    return build_integer_write(message_ids::integer_update, r, r.expiry);
}

built_payload build_integer_add_request(const integer_write_request& r) {
    // The helper takes the expiry by reference; this temporary lives until the whole return
    // expression is done, which covers the writing. As a varint the -1 fills all 10 bytes allowed
    // for it.
    return build_integer_write(message_ids::integer_add, r, mvl::timespec{0, -1});
}

built_payload build_affix_count_request(const affix_count_request& r) {
    // Counting is sent with the reading kind. The size is 3 + 10 for the affix length + 1 + 10 for
    // the limit + 2 booleans = 26.
    return build_payload<static_output_buffers<8>>({message_ids::count_by_affix, 0}, payload_reads_entry, 26,
                                                   8, [&](auto& out, auto& cur) {
                                                       // Unlike an alias, the affix goes out exactly as
                                                       // given, with no NUL added; a NUL would become part
                                                       // of the bytes to match.
                                                       write_blob(out, cur, r.affix);
                                                       write_u8(out, cur, r.affix_kind);
                                                       write_varint64(out, cur, r.limit);
                                                       write_bool(out, cur, r.first_flag);
                                                       write_bool(out, cur, r.second_flag);
                                                   });
}

built_payload build_list_by_type_request(const list_by_type_request& r) {
    // With no blob in this message, the 25 bytes cover it completely: 3 + 1 + 10 + 10 + 1.
    return build_payload<static_output_buffers<6>>({message_ids::list_by_type, 0}, payload_reads_entry, 25, 6,
                                                   [&](auto& out, auto& cur) {
                                                       write_u8(out, cur, r.entry_type);
                                                       // The zero and the closing true are fixed here; a
                                                       // caller chooses only the entry type and the
                                                       // maximum.
                                                       write_varint64(out, cur, 0);
                                                       write_varint64(out, cur, r.maximum);
                                                       write_bool(out, cur, true);
                                                   });
}

built_payload build_list_by_affixes_request(const list_by_affixes_request& r) {
    // Two blob lengths, the hint, two varints and the boolean give 3 + 20 + 1 + 20 + 1 = 45.
    return build_payload<static_output_buffers<10>>({message_ids::list_by_affixes, 0}, payload_reads_entry,
                                                    45, 10, [&](auto& out, auto& cur) {
                                                        // Both affixes are written even when one is empty;
                                                        // its zero length keeps the later fields in their
                                                        // places.
                                                        write_blob(out, cur, r.prefix);
                                                        write_blob(out, cur, r.suffix);
                                                        write_u8(out, cur, r.hint);
                                                        write_varint64(out, cur, 0);
                                                        write_varint64(out, cur, r.maximum);
                                                        write_bool(out, cur, r.flag);
                                                    });
}

}  // namespace mvl::client
