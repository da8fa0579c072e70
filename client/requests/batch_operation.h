// mvl::client::batch_operation: one independent single-entry operation of a batch, as the caller
// fills it in and the batch writes its outcome back.
//
// - `type` selects the member of the union that is used; `alias` is the caller's NUL-terminated
//   text; `error` is written by the batch (never cleared before it starts): when the operation is
//   refused while the batch is prepared, when its node is missing, and when its reply is applied.
// - Pointers handed out in `result` are tracked by the handle and given back with mvl_release.
// A plain record; the caller owns the array and everything it points to until the batch returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/api.h"

namespace mvl::client {

namespace batch_types {
inline constexpr std::int32_t blob_get = 0;
inline constexpr std::int32_t blob_put = 1;
inline constexpr std::int32_t blob_update = 2;
inline constexpr std::int32_t blob_exchange_if = 4;
inline constexpr std::int32_t blob_exchange = 5;
inline constexpr std::int32_t has_tag = 8;
inline constexpr std::int32_t integer_put = 9;
inline constexpr std::int32_t integer_update = 10;
inline constexpr std::int32_t integer_get = 11;
inline constexpr std::int32_t integer_add = 12;
inline constexpr std::int32_t get_entry_type = 13;
inline constexpr std::int32_t get_entry = 14;
inline constexpr std::int32_t last = 14;
}  // namespace batch_types

struct batch_blob_get {
    const void* result;
    std::size_t result_size;     // in: second read parameter; out: content size
    std::size_t read_parameter;  // in: first read parameter
};
struct batch_blob_put {  // also blob_update
    const void* content;
    std::size_t content_size;
    std::int64_t expiry;  // milliseconds
};
struct batch_blob_exchange_if {
    const void* result;
    std::size_t result_size;
    const void* content;
    std::size_t content_size;
    const void* second_content;
    std::size_t second_content_size;
    std::uintptr_t untouched[2];
    std::int64_t expiry;
};
struct batch_blob_exchange {
    const void* result;
    std::size_t result_size;
    const void* content;
    std::size_t content_size;
    std::int64_t expiry;
};
struct batch_has_tag {
    const char* tag;
};
struct batch_integer_put {  // also integer_update
    std::int64_t value;
    std::int64_t expiry;
};
struct batch_integer_get {
    std::int64_t value;
};
struct batch_integer_add {
    std::int64_t value;  // out: the new value
    std::int64_t addend;
};
struct batch_get_entry_type {
    std::int32_t entry_type;  // the C interface's entry type code
};
struct batch_get_entry {
    std::int32_t kind;  // -1 nothing, 0 content, 1 integer
    const void* result;
    std::size_t result_size;
    std::int64_t value;
};

struct batch_operation {
    std::int32_t type;
    const char* alias;
    mvl_error_t error;
    union {
        batch_blob_get blob_get;
        batch_blob_put blob_put;
        batch_blob_put blob_update;
        batch_blob_exchange_if blob_exchange_if;
        batch_blob_exchange blob_exchange;
        batch_has_tag has_tag;
        batch_integer_put integer_put;
        batch_integer_put integer_update;
        batch_integer_get integer_get;
        batch_integer_add integer_add;
        batch_get_entry_type get_entry_type;
        batch_get_entry get_entry;
    };
};

}  // namespace mvl::client
