// The carrier message ids the client sends, and the payload builders of the request framework's
// own layouts (after the u16 id and the flag byte 0):
//
//   2, 17, 19, 91, 117   one blob                                        13 bytes, fixed 4 pieces
//   8, 12, 150           blob, u8                                        14 bytes, fixed 5 pieces
//   10                   blob, u8, varint64, varint64, boolean           35 bytes, growable
//   116, 141             blob, blob                                      23 bytes, fixed 6 pieces
//   148                  table, count n, n column names                  10n + 23, reserve 2n + 5
//   140                  table, count n, n (column, new name)            20n + 23, reserve 4n + 5
//   118                  table, count n, n (column, u8 type, text)       21n + 23, reserve 5n + 5
//   133                  text, varint64, k values copied, c ranges, varint64, d (varint64, u8)
//                                                                        8k + 40c + 11d + 63
//   111                  3 texts, 3 varint64, k offsets, n value texts   10n + 83, reserve 2n + 14
//   112, 120             3 texts, 3 varint64, k offsets, m 8-byte values 83, reserve 15
//   122                  3 texts, 3 varint64, k offsets, m timestamps copied
//                                                                        16m + 83, reserve 15
// Texts and blobs are a varint64 length and the caller's bytes by reference (exactly the bytes
// given: callers that send a name with its NUL pass it); raw arrays are their count and the
// elements' little-endian bytes. Inputs must stay alive only for the builder call: the result
// owns a copy of everything it needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/wire/carrier_payload.h"
#include "client/wire/name_bytes.h"
#include "client/wire/shard_rows.h"
#include "runtime/time/calendar.h"

namespace mvl::client {

namespace message_ids {
inline constexpr std::uint16_t read_entry = 1;
inline constexpr std::uint16_t one_blob = 2;
inline constexpr std::uint16_t blob_and_byte = 8;
inline constexpr std::uint16_t list_by_affix = 10;
inline constexpr std::uint16_t remove_typed_entry = 12;
inline constexpr std::uint16_t count_by_affix = 15;
inline constexpr std::uint16_t cluster_request_16 = 16;
inline constexpr std::uint16_t read_acl = 17;
inline constexpr std::uint16_t list_by_type = 18;
inline constexpr std::uint16_t show_disk_usage = 19;
inline constexpr std::uint16_t ring_exchange = 23;
inline constexpr std::uint16_t user_config_control = 29;
inline constexpr std::uint16_t blob_put = 30;
inline constexpr std::uint16_t blob_update = 31;
inline constexpr std::uint16_t blob_exchange = 32;
inline constexpr std::uint16_t blob_exchange_if = 34;
inline constexpr std::uint16_t integer_put = 70;
inline constexpr std::uint16_t integer_update = 71;
inline constexpr std::uint16_t integer_add = 72;
inline constexpr std::uint16_t create_tag_link = 91;
inline constexpr std::uint16_t cluster_entry_request = 100;
inline constexpr std::uint16_t cluster_entry_lists_request = 101;
inline constexpr std::uint16_t list_by_affixes = 102;
inline constexpr std::uint16_t time_series_request = 110;
inline constexpr std::uint16_t shard_byte_string_values = 111;
inline constexpr std::uint16_t shard_double_values = 112;
inline constexpr std::uint16_t aggregation_request_113 = 113;
inline constexpr std::uint16_t aggregation_request_114 = 114;
inline constexpr std::uint16_t ring_entry_request = 115;
inline constexpr std::uint16_t two_blobs = 116;
inline constexpr std::uint16_t table_information = 117;
inline constexpr std::uint16_t add_columns = 118;
inline constexpr std::uint16_t shard_int64_values = 120;
inline constexpr std::uint16_t aggregation_request_121 = 121;
inline constexpr std::uint16_t shard_timestamp_values = 122;
inline constexpr std::uint16_t aggregation_request_123 = 123;
inline constexpr std::uint16_t time_series_request_124 = 124;
inline constexpr std::uint16_t bitmap_selected_rows = 125;
inline constexpr std::uint16_t aggregation_request_126 = 126;
inline constexpr std::uint16_t shard_column_aggregation = 127;
inline constexpr std::uint16_t batch_push = 128;
inline constexpr std::uint16_t shard_column_aggregation_130 = 130;
inline constexpr std::uint16_t cluster_alias_request = 131;
inline constexpr std::uint16_t time_ranges_read = 133;
inline constexpr std::uint16_t table_data_request_134 = 134;
inline constexpr std::uint16_t delete_rows_with_condition = 137;
inline constexpr std::uint16_t table_data_request_138 = 138;
inline constexpr std::uint16_t delete_rows_without_condition = 139;
inline constexpr std::uint16_t rename_columns = 140;
inline constexpr std::uint16_t time_series_two_blobs = 141;
inline constexpr std::uint16_t delete_duplicate_rows = 142;
inline constexpr std::uint16_t analyze_table = 143;
inline constexpr std::uint16_t batch_push_mode_0 = 144;
inline constexpr std::uint16_t batch_push_mode_1 = 145;
inline constexpr std::uint16_t batch_push_mode_2 = 146;
inline constexpr std::uint16_t table_data_request_147 = 147;
inline constexpr std::uint16_t drop_columns = 148;
inline constexpr std::uint16_t table_data_request_149 = 149;
inline constexpr std::uint16_t create_typed_entry = 150;
// Every id the client sends, in increasing order.
inline constexpr std::uint16_t all[] = {read_entry,
                                        one_blob,
                                        blob_and_byte,
                                        list_by_affix,
                                        remove_typed_entry,
                                        count_by_affix,
                                        cluster_request_16,
                                        read_acl,
                                        list_by_type,
                                        show_disk_usage,
                                        ring_exchange,
                                        user_config_control,
                                        blob_put,
                                        blob_update,
                                        blob_exchange,
                                        blob_exchange_if,
                                        integer_put,
                                        integer_update,
                                        integer_add,
                                        create_tag_link,
                                        cluster_entry_request,
                                        cluster_entry_lists_request,
                                        list_by_affixes,
                                        time_series_request,
                                        shard_byte_string_values,
                                        shard_double_values,
                                        aggregation_request_113,
                                        aggregation_request_114,
                                        ring_entry_request,
                                        two_blobs,
                                        table_information,
                                        add_columns,
                                        shard_int64_values,
                                        aggregation_request_121,
                                        shard_timestamp_values,
                                        aggregation_request_123,
                                        time_series_request_124,
                                        bitmap_selected_rows,
                                        aggregation_request_126,
                                        shard_column_aggregation,
                                        batch_push,
                                        shard_column_aggregation_130,
                                        cluster_alias_request,
                                        time_ranges_read,
                                        table_data_request_134,
                                        delete_rows_with_condition,
                                        table_data_request_138,
                                        delete_rows_without_condition,
                                        rename_columns,
                                        time_series_two_blobs,
                                        delete_duplicate_rows,
                                        analyze_table,
                                        batch_push_mode_0,
                                        batch_push_mode_1,
                                        batch_push_mode_2,
                                        table_data_request_147,
                                        drop_columns,
                                        table_data_request_149,
                                        create_typed_entry};
}  // namespace message_ids

using bytes_view = std::span<const std::uint8_t>;

inline bytes_view as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One blob (2, 17, 19, 91, 117; payload_kind 2 for 2 and 117, 6 for 17, 1 for 91, 0 for 19).
built_payload build_one_blob_request(std::uint16_t message_id, std::uint64_t payload_kind, bytes_view blob);
// A blob and a byte (8 with payload_kind 5; 12 and 150 with payload_kind 1).
built_payload build_blob_and_byte_request(std::uint16_t message_id, std::uint64_t payload_kind,
                                          bytes_view blob, std::uint8_t byte);

struct affix_listing {
    bytes_view affix;
    std::uint8_t kind = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    bool flag = false;
};
built_payload build_affix_listing_request(const affix_listing& request);  // 10, payload_kind 6

// Two blobs (116 with payload_kind 2, 141 with payload_kind 1).
built_payload build_two_blob_request(std::uint16_t message_id, std::uint64_t payload_kind, bytes_view first,
                                     bytes_view second);

struct renamed_column {
    std::string_view column;
    std::string_view new_name;
};
struct added_column {
    std::string_view column;
    std::uint8_t type = 0;
    std::string_view third;
};
built_payload build_drop_columns_request(std::string_view table, std::span<const std::string_view> columns);
built_payload build_rename_columns_request(std::string_view table, std::span<const renamed_column> columns);
built_payload build_add_columns_request(std::string_view table, std::span<const added_column> columns);

struct range_item {
    std::uint64_t number = 0;
    std::uint8_t byte = 0;
};
struct time_ranges_read {
    std::string_view table;
    std::uint64_t first = 0;
    std::span<const std::uint64_t> values;  // copied into the scratch
    std::span<const time::interval> ranges;
    std::uint64_t second = 0;
    std::span<const range_item> items;
};
built_payload build_time_ranges_read_request(const time_ranges_read& request);  // 133, payload_kind 2

// One shard's rows of one column; fields 5 to 8 come from the shard's group.
template <class Value>
struct shard_column_values {
    std::string_view table;   // with its NUL, or empty
    std::string_view column;  // as the column description holds it
    std::string_view bucket;  // the shard's bucket entry name with its NUL
    std::uint64_t number = 0;
    const query::shard_rows<Value>* rows = nullptr;
};
built_payload build_shard_values_request(const shard_column_values<std::string_view>& request);  // 111
built_payload build_shard_values_request(const shard_column_values<double>& request);            // 112
built_payload build_shard_values_request(const shard_column_values<std::int64_t>& request);      // 120
built_payload build_shard_values_request(const shard_column_values<mvl::timespec>& request);     // 122

}  // namespace mvl::client
