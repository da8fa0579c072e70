#include "client/wire/carrier_requests.h"

namespace mvl::client {

using namespace serialization;

namespace {

template <class Out>
void write_text(Out& out, write_cursor& cur, std::string_view text) {
    write_blob(out, cur, text.data(), text.size());
}

// A count and the elements' bytes by reference.
template <class Out, class T>
void write_raw_array(Out& out, write_cursor& cur, std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    write_count(out, cur, values.size());
    out.append(values.data(), values.size_bytes());
}

// A count and the elements' bytes copied into the scratch.
template <class Out, class T>
void write_copied_array(Out& out, write_cursor& cur, std::span<const T> values) {
    static_assert(std::is_trivially_copyable_v<T>);
    write_count(out, cur, values.size());
    write_copied_bytes(out, cur, values.data(), values.size_bytes());
}

template <class Value, class WriteValues>
built_payload build_shard_values(std::uint16_t id, const shard_column_values<Value>& r,
                                 std::size_t scratch_bound, std::size_t reserve, WriteValues&& write_values) {
    return build_payload<vector_output_buffers>(
        {id, 0}, payload_writes, scratch_bound, reserve, [&](auto& out, auto& cur) {
            write_text(out, cur, r.table);
            write_text(out, cur, r.column);
            write_text(out, cur, r.bucket);
            write_varint64(out, cur, r.number);
            write_varint64(out, cur, static_cast<std::uint64_t>(r.rows->duration_ms));
            write_varint64(out, cur, static_cast<std::uint64_t>(r.rows->start_ms));
            write_raw_array(out, cur, std::span<const std::int64_t>(r.rows->offsets));
            write_values(out, cur);
        });
}

}  // namespace

built_payload build_one_blob_request(std::uint16_t message_id, std::uint64_t payload_kind, bytes_view blob) {
    return build_payload<static_output_buffers<4>>({message_id, 0}, payload_kind, 13, 4,
                                                   [&](auto& out, auto& cur) { write_blob(out, cur, blob); });
}

built_payload build_blob_and_byte_request(std::uint16_t message_id, std::uint64_t payload_kind,
                                          bytes_view blob, std::uint8_t byte) {
    return build_payload<static_output_buffers<5>>({message_id, 0}, payload_kind, 14, 5,
                                                   [&](auto& out, auto& cur) {
                                                       write_blob(out, cur, blob);
                                                       write_u8(out, cur, byte);
                                                   });
}

built_payload build_affix_listing_request(const affix_listing& r) {
    return build_payload<output_buffers>({message_ids::list_by_affix, 0}, payload_reads_entry, 35, 6,
                                         [&](auto& out, auto& cur) {
                                             write_blob(out, cur, r.affix);
                                             write_u8(out, cur, r.kind);
                                             write_varint64(out, cur, r.first);
                                             write_varint64(out, cur, r.second);
                                             write_bool(out, cur, r.flag);
                                         });
}

built_payload build_two_blob_request(std::uint16_t message_id, std::uint64_t payload_kind, bytes_view first,
                                     bytes_view second) {
    return build_payload<static_output_buffers<6>>({message_id, 0}, payload_kind, 23, 6,
                                                   [&](auto& out, auto& cur) {
                                                       write_blob(out, cur, first);
                                                       write_blob(out, cur, second);
                                                   });
}

built_payload build_drop_columns_request(std::string_view table, std::span<const std::string_view> columns) {
    const std::size_t n = columns.size();
    return build_payload<vector_output_buffers>({message_ids::drop_columns, 0}, payload_writes, 10 * n + 23,
                                                2 * n + 5, [&](auto& out, auto& cur) {
                                                    write_text(out, cur, table);
                                                    write_count(out, cur, n);
                                                    for (std::string_view c : columns)
                                                        write_text(out, cur, c);
                                                });
}

built_payload build_rename_columns_request(std::string_view table, std::span<const renamed_column> columns) {
    const std::size_t n = columns.size();
    return build_payload<vector_output_buffers>({message_ids::rename_columns, 0}, payload_writes, 20 * n + 23,
                                                4 * n + 5, [&](auto& out, auto& cur) {
                                                    write_text(out, cur, table);
                                                    write_count(out, cur, n);
                                                    for (const renamed_column& c : columns) {
                                                        write_text(out, cur, c.column);
                                                        write_text(out, cur, c.new_name);
                                                    }
                                                });
}

built_payload build_add_columns_request(std::string_view table, std::span<const added_column> columns) {
    const std::size_t n = columns.size();
    return build_payload<vector_output_buffers>({message_ids::add_columns, 0}, payload_writes, 21 * n + 23,
                                                5 * n + 5, [&](auto& out, auto& cur) {
                                                    write_text(out, cur, table);
                                                    write_count(out, cur, n);
                                                    for (const added_column& c : columns) {
                                                        write_text(out, cur, c.column);
                                                        write_u8(out, cur, c.type);
                                                        write_text(out, cur, c.third);
                                                    }
                                                });
}

built_payload build_time_ranges_read_request(const time_ranges_read& r) {
    const std::size_t k = r.values.size();
    const std::size_t c = r.ranges.size();
    const std::size_t d = r.items.size();
    return build_payload<vector_output_buffers>({message_ids::time_ranges_read, 0}, payload_reads,
                                                8 * k + 40 * c + 11 * d + 63, 2 * d + 4 * c + 10,
                                                [&](auto& out, auto& cur) {
                                                    write_text(out, cur, r.table);
                                                    write_varint64(out, cur, r.first);
                                                    write_copied_array(out, cur, r.values);
                                                    write_count(out, cur, c);
                                                    for (const time::interval& range : r.ranges) {
                                                        write_timespec(out, cur, range.begin);
                                                        write_timespec(out, cur, range.end);
                                                    }
                                                    write_varint64(out, cur, r.second);
                                                    write_count(out, cur, d);
                                                    for (const range_item& item : r.items) {
                                                        write_varint64(out, cur, item.number);
                                                        write_u8(out, cur, item.byte);
                                                    }
                                                });
}

built_payload build_shard_values_request(const shard_column_values<std::string_view>& r) {
    const std::size_t n = r.rows->values.size();
    return build_shard_values(message_ids::shard_byte_string_values, r, 10 * n + 83, 2 * n + 14,
                              [&](auto& out, auto& cur) {
                                  write_count(out, cur, n);
                                  for (std::string_view v : r.rows->values) write_text(out, cur, v);
                              });
}

built_payload build_shard_values_request(const shard_column_values<double>& r) {
    return build_shard_values(message_ids::shard_double_values, r, 83, 15, [&](auto& out, auto& cur) {
        write_raw_array(out, cur, std::span<const double>(r.rows->values));
    });
}

built_payload build_shard_values_request(const shard_column_values<std::int64_t>& r) {
    return build_shard_values(message_ids::shard_int64_values, r, 83, 15, [&](auto& out, auto& cur) {
        write_raw_array(out, cur, std::span<const std::int64_t>(r.rows->values));
    });
}

built_payload build_shard_values_request(const shard_column_values<mvl::timespec>& r) {
    static_assert(sizeof(mvl::timespec) == 16);
    return build_shard_values(message_ids::shard_timestamp_values, r, 16 * r.rows->values.size() + 83, 15,
                              [&](auto& out, auto& cur) {
                                  write_copied_array(out, cur,
                                                     std::span<const mvl::timespec>(r.rows->values));
                              });
}

}  // namespace mvl::client
