// Payloads of the entry operations and of the alias listings and counts, after the u16 message id
// and the flag byte 0. "alias" is a blob of the alias and its terminating NUL (the length counts
// the NUL); "expiry" is two varint64 fields, seconds then nanoseconds, as two's complement.
//
//   1        alias, varint64, varint64, u8 kind (0 blob, 1 integer, 255 any)   kind 6, 34 bytes
//   30, 31   alias, content, expiry                                          kind 5, 43 bytes
//   32       alias, content, u8 0, expiry                                    kind 5, 44 bytes
//   34       alias, content, second content, expiry                          kind 5, 53 bytes
//   70, 71   alias, 8-byte little-endian value, expiry                       kind 5, 41 bytes
//   72       alias, 8-byte little-endian addend, expiry (0, -1)              kind 5, 41 bytes
//   15       affix blob, u8 affix kind, varint64 limit, boolean, boolean     kind 6, 26 bytes
//   18       u8 entry type, varint64 0, varint64 maximum, boolean true       kind 6, 25 bytes
//   102      prefix blob, suffix blob, u8 hint, varint64 0, varint64 maximum, boolean
//                                                                            kind 6, 45 bytes
// Contents are passed already packed (packed_content); every builder copies what it needs into
// its own buffer, so the inputs need to live only for the call.
#pragma once

#include <cstdint>
#include <string_view>

#include "client/wire/carrier_requests.h"
#include "runtime/time/time_point.h"

namespace mvl::client {

// The alias as the caller's NUL-terminated text: `alias.data()[alias.size()]` must be '\0'.
struct get_request {
    std::string_view alias;
    std::uint64_t first = 0;   // a blob read's read parameter, 0 otherwise
    std::uint64_t second = 0;  // a blob read's result size, 0 otherwise
    std::uint8_t kind = 0;     // 0 blob, 1 integer, 255 any
};

struct blob_write_request {
    std::string_view alias;
    bytes_view content;         // packed form
    bytes_view second_content;  // packed form; message 34 only
    mvl::timespec expiry;
};

struct integer_write_request {
    std::string_view alias;
    std::int64_t value = 0;
    mvl::timespec expiry;
};

struct affix_count_request {
    bytes_view affix;
    std::uint8_t affix_kind = 0;  // 1 prefix, 2 suffix
    std::uint64_t limit = 0;
    bool first_flag = false;
    bool second_flag = false;
};

struct list_by_type_request {
    std::uint8_t entry_type = 0;
    std::uint64_t maximum = 0;
};

struct list_by_affixes_request {
    bytes_view prefix;
    bytes_view suffix;
    std::uint8_t hint = 0;  // 4 when the suffix matches fewer aliases than the prefix, else 3
    std::uint64_t maximum = 0;
    bool flag = false;
};

built_payload build_get_request(const get_request& r);
built_payload build_blob_put_request(const blob_write_request& r);
built_payload build_blob_update_request(const blob_write_request& r);
built_payload build_blob_exchange_request(const blob_write_request& r);
built_payload build_blob_exchange_if_request(const blob_write_request& r);
built_payload build_integer_put_request(const integer_write_request& r);
built_payload build_integer_update_request(const integer_write_request& r);
// The expiry of an addition is always (0, -1); the request's expiry is not sent.
built_payload build_integer_add_request(const integer_write_request& r);
built_payload build_affix_count_request(const affix_count_request& r);
built_payload build_list_by_type_request(const list_by_type_request& r);
built_payload build_list_by_affixes_request(const list_by_affixes_request& r);

}  // namespace mvl::client
