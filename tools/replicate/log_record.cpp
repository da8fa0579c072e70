/*
 * Turns typed operations into flat log records and back, and records into base64 text and back.
 * Writing goes from to_log_record to serialize_operation; reading goes from deserialize_operation
 * to append_operation, which sorts each record into the list of its kind. One layout serves all
 * kinds, with unused fields written empty, so both directions must handle the fields in the same
 * order. The index stays outside the text, so a caller reading a log point has to set it before
 * appending.
 */
#include "tools/replicate/log_record.h"

#include <sodium.h>

#include <utility>

#include "runtime/serialization/counted_vectors.h"
#include "runtime/serialization/output_buffers.h"
#include "runtime/serialization/primitives.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

namespace ser = mvl::serialization;

namespace {

// The kind comes from the operation's type, so the two cannot disagree. Column, ranges, renames
// and `expand` keep their empty defaults.
template <update_type Kind>
log_record base_record(const update_operation<Kind>& op) {
    log_record r;
    r.index = op.index;
    r.kind = static_cast<std::uint64_t>(Kind);
    r.table = op.table;
    return r;
}

// Shared by the reader and append_operation, so an unknown kind gives the same error wherever it
// is noticed.
[[noreturn]] void unreadable_record() {
    throw corruption_error(remaining_operations_table, "could not read operation.");
}

// The fixed and varint parts of a record never take more than this: kind 8, expand 1, four
// varints (two lengths, two counts); a range is four varints, a rename two lengths.
constexpr std::size_t record_scratch_bytes = 8 + 1 + 4 * 10;
// A varint carries 7 bits per byte, so 64 bits need up to 10 bytes. A record with one range and no
// renames thus reserves 49 + 40 = 89 bytes.
constexpr std::size_t range_scratch_bytes = 4 * 10;
constexpr std::size_t rename_scratch_bytes = 2 * 10;

// The order begin, end must match the loop in serialize_operation; both are plain time stamps, so
// a swap would go unnoticed here.
ser::error_code read_range(ser::input_stream& in, time_range& range) {
    ser::error_code ec;
    ser::read_next(ec, [&] { return ser::read_timespec(in, range.begin); });
    ser::read_next(ec, [&] { return ser::read_timespec(in, range.end); });
    return ec;
}

// The old name comes first, as it is written.
ser::error_code read_rename(ser::input_stream& in, column_rename& rename) {
    ser::error_code ec;
    ser::read_next(ec, [&] { return ser::read_string(in, rename.first); });
    ser::read_next(ec, [&] { return ser::read_string(in, rename.second); });
    return ec;
}

}  // namespace

log_record to_log_record(const remove_table_operation& op) {
    return base_record(op);
}
log_record to_log_record(const create_table_operation& op) {
    return base_record(op);
}
log_record to_log_record(const add_columns_operation& op) {
    return base_record(op);
}
log_record to_log_record(const actualize_tags_operation& op) {
    return base_record(op);
}

// The ranges are copied, so the operation stays usable after its record is changed or moved from.
log_record to_log_record(const update_points_operation& op) {
    log_record r = base_record(op);
    r.column = op.column;
    r.ranges = op.ranges;
    return r;
}

log_record to_log_record(const rename_columns_operation& op) {
    log_record r = base_record(op);
    r.renames = op.renames;
    return r;
}

// The case labels are the numbers stored in existing logs: changing one would make old texts mean
// another operation. The record's strings and lists are moved from afterwards and must not be read
// again.
void append_operation(update_operations& batch, log_record&& record) {
    switch (record.kind) {
        case 0:
            batch.of<update_type::remove_table>().push_back({record.index, std::move(record.table)});
            return;
        case 1:
            batch.of<update_type::create_table>().push_back({record.index, std::move(record.table)});
            return;
        case 2:
            batch.of<update_type::add_columns>().push_back({record.index, std::move(record.table)});
            return;
        case 3:
            batch.of<update_type::update_points>().push_back(
                {record.index, std::move(record.table), std::move(record.column), std::move(record.ranges)});
            return;
        case 4:
            batch.of<update_type::actualize_tags>().push_back({record.index, std::move(record.table)});
            return;
        case 5:
            batch.of<update_type::rename_columns>().push_back(
                {record.index, std::move(record.table), std::move(record.renames)});
            return;
        // Reached before anything is moved or appended, so the batch and the record are unchanged
        // when this throws.
        default:
            unreadable_record();
    }
}

shared_buffer serialize_operation(const log_record& record) {
    // The strings are referenced where they lie; one copy makes the contiguous layout.
    std::vector<std::uint8_t> scratch(record_scratch_bytes + range_scratch_bytes * record.ranges.size() +
                                      rename_scratch_bytes * record.renames.size());
    ser::vector_output_buffers out;
    out.reserve(4 + 2 * record.renames.size());
    // The cursor writes into `scratch` and `out` refers to the record's strings, so `scratch` must
    // not be resized, nor the record changed, until flatten has run.
    ser::write_cursor cur(scratch.data(), scratch.size());
    ser::write_u64(out, cur, record.kind);
    ser::write_bool(out, cur, record.expand);
    ser::write_blob(out, cur, record.table.data(), record.table.size());
    ser::write_blob(out, cur, record.column.data(), record.column.size());
    // Written even when it is 0, because the reader expects both counts for every kind.
    ser::write_count(out, cur, record.ranges.size());
    for (const time_range& range : record.ranges) {
        ser::write_timespec(out, cur, range.begin);
        ser::write_timespec(out, cur, range.end);
    }
    ser::write_count(out, cur, record.renames.size());
    for (const auto& [from, to] : record.renames) {
        ser::write_blob(out, cur, from.data(), from.size());
        ser::write_blob(out, cur, to.data(), to.size());
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.total_length()));
    out.flatten(bytes.data());

    // This length includes the terminator. A record with table "T" and nothing else takes 8 + 1 +
    // 2 + 1 + 1 + 1 = 14 bytes, which gives 20 characters and a length of 21.
    const std::size_t text_size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    shared_buffer text = make_shared_buffer(text_size);
    sodium_bin2base64(reinterpret_cast<char*>(text->data()), text_size, bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The codec writes a terminator, which is not part of the text.
    text->resize(text_size - 1);
    return text;
}

log_record deserialize_operation(const char* text, std::size_t length) {
    // Never empty: the codec takes no null destination, even for an empty text.
    std::vector<std::uint8_t> bytes(length + 1);
    std::size_t decoded = 0;
    // Four characters hold at most three bytes, so `length` is enough room. With no ignore set and
    // no end pointer, white space or trailing characters make the decoding fail instead of being
    // skipped.
    if (sodium_base642bin(bytes.data(), length, text, length, nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        throw corruption_error(remaining_operations_table, "invalid base64 encoded operation.");

    ser::input_stream in(bytes.data(), decoded);
    log_record r;
    ser::error_code ec;
    // The reads follow the order of the writes in serialize_operation; a field added to one has to
    // be added at the same place in the other.
    ser::read_next(ec, [&] { return ser::read_u64(in, r.kind); });
    ser::read_next(ec, [&] { return ser::read_bool(in, r.expand); });
    ser::read_next(ec, [&] { return ser::read_string(in, r.table); });
    ser::read_next(ec, [&] { return ser::read_string(in, r.column); });
    ser::read_next(ec, [&] { return ser::read_vector(in, r.ranges, read_range, 4); });
    ser::read_next(ec, [&] { return ser::read_vector(in, r.renames, read_rename, 2); });
    // Checked once after all the reads, so a damaged text throws and a partly filled record is
    // never returned.
    if (ec || r.kind >= update_type_count) unreadable_record();
    return r;
}

}  // namespace mvl::replicate
