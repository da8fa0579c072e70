/*
 * Turns shard messages and table blocks into the carrier's bytes in two passes: the first adds up
 * an upper bound, the second writes the fields through a cursor that knows no end. Measuring and
 * writing therefore have to change together, field for field. A shard message goes into one
 * contiguous buffer, its own or the caller's. A table block is gathered as a list of pieces with
 * its long arrays left in place, and flattened when one buffer is wanted. Running out of memory
 * while a payload is built comes back in its error field.
 */
#include "client/batch/shard_messages.h"

#include <cstring>
#include <new>

#include "client/wire/carrier_requests.h"
#include "runtime/serialization/primitives.h"

namespace mvl::client {

namespace {

using serialization::encode_varint;
using serialization::varint_size;

// Seven bits go into a byte, so a 64-bit value takes at most ten; the bounds count this much for a
// varint whose value they do not look at.
constexpr std::size_t varint_bound = 10;
constexpr std::uint8_t present = serialization::wire_false;  // 4
constexpr std::uint8_t absent = serialization::wire_true;    // 128

// Writes into a buffer sized from an upper bound of the message; every array is copied, so the
// message owns its bytes.
class byte_writer {
public:
    // The writer does not know where the buffer ends: the bound behind `at` has to cover every
    // later write.
    explicit byte_writer(std::uint8_t* at) noexcept : at_(at) {}

    void u8(std::uint8_t v) noexcept { *at_++ = v; }
    // Low byte first whatever the host's order: 144 goes out as 0x90 0x00.
    void u16(std::uint16_t v) noexcept {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void varint(std::uint64_t v) noexcept { at_ += encode_varint(at_, v); }
    // No zigzag: the cast keeps the bit pattern, so 1000 takes two bytes and -1000 takes ten.
    void signed_varint(std::int64_t v) noexcept { varint(static_cast<std::uint64_t>(v)); }
    void bytes(const void* data, std::size_t n) noexcept {
        // An empty range may carry a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (n == 0) return;
        std::memcpy(at_, data, n);
        at_ += n;
    }
    void text(std::string_view s) noexcept {
        varint(s.size());
        bytes(s.data(), s.size());
    }
    void text_with_nul(std::string_view s) noexcept {
        // The length counts the NUL: "t" goes out as 2, 't', 0.
        varint(s.size() + 1);
        bytes(s.data(), s.size());
        u8(0);
    }
    template <class T>
    void raw_list(std::span<const T> values) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        varint(values.size());
        bytes(values.data(), values.size_bytes());
    }
    template <class T>
    void raw_list(const strided_span<T>& values) noexcept {
        static_assert(std::is_trivially_copyable_v<T>);
        varint(values.size());
        // The values may lie a stride apart but go out packed, so the cursor moves by the packed
        // size and not by the distance between records.
        values.copy_to(at_);
        at_ += values.size_bytes();
    }
    std::uint8_t* position() const noexcept { return at_; }
    // Accounts for bytes someone else wrote at position(); without it the next field would
    // overwrite them.
    void skip(std::size_t n) noexcept { at_ += n; }

private:
    std::uint8_t* at_;
};

// The byte ranges' lengths and their length prefixes, in one pass over the ranges.
struct range_lengths {
    std::uint64_t contents = 0;
    std::size_t prefixes = 0;
};

// Serves both byte-range types, as it needs only their length field. Lengths 1, 127 and 128 give
// contents 256 and prefixes 1 + 1 + 2 = 4.
template <class Ranges>
range_lengths lengths_of(const Ranges& ranges) noexcept {
    range_lengths total;
    for (const auto& r : ranges) {
        total.contents += r.length;
        total.prefixes += varint_size(r.length);
    }
    return total;
}

// The encoded byte ranges at most: their count, then each length prefix and its bytes.
std::size_t byte_range_bytes(const range_lengths& lengths) noexcept {
    // Loose only by the count's varint: for lengths 1, 127 and 128 it answers 10 + 4 + 256 = 270,
    // of which 261 are written.
    return varint_bound + lengths.prefixes + static_cast<std::size_t>(lengths.contents);
}

template <class Ranges>
std::size_t byte_range_bytes(const Ranges& ranges) noexcept {
    return byte_range_bytes(lengths_of(ranges));
}

// Allocates the bound once, lets `write` fill it, then cuts the buffer to where the cursor
// stopped. When the allocation fails, `write` does not run and the result carries the error.
template <class Write>
built_payload finish_payload(std::size_t bound, Write&& write) {
    built_payload result;
    try {
        shared_buffer buffer = make_shared_buffer(bound);
        byte_writer w(buffer->data());
        write(w);
        buffer->resize(static_cast<std::size_t>(w.position() - buffer->data()));
        result.payload_kind = payload_writes;
        // Taken after the resize and before the move: earlier the view would have the bound's
        // length, later `buffer` would be null.
        result.bytes = {buffer->data(), buffer->size()};
        result.buffer = std::move(buffer);
    } catch (const std::bad_alloc&) {
        result.error = std::make_error_code(std::errc::not_enough_memory);
    }
    return result;
}

std::size_t block_bytes(const column_block& block) noexcept {
    return 1 + std::visit(
                   [](const auto& v) -> std::size_t {
                       using T = typename std::decay_t<decltype(v)>::value_type;
                       if constexpr (std::is_same_v<T, mvl_string_t>)
                           return byte_range_bytes(v);
                       else
                           return varint_bound + v.size_bytes();
                   },
                   block.values);
}

void write_block(byte_writer& w, const column_block& block) noexcept {
    w.u8(block.kind());
    std::visit(
        [&](const auto& v) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if constexpr (std::is_same_v<T, mvl_string_t>) {
                w.varint(v.size());
                for (const mvl_string_t& s : v) w.text(std::string_view(s.data, s.length));
            } else {
                w.raw_list(v);
            }
        },
        block.values);
}

// Goes by the alternative's position in the variant, while the writer picks its fields by type.
// Reordering mode_part's alternatives would change the ids but not the fields under them.
std::uint16_t message_id_of(const mode_part& mode) noexcept {
    switch (mode.index()) {
        case 0:
            return message_ids::batch_push_mode_0;
        case 1:
            return message_ids::batch_push_mode_1;
        default:
            return message_ids::batch_push_mode_2;
    }
}

}  // namespace

shard_size measure_shard(const shard_push_message& m) noexcept {
    // The 5 is the u16 id, the flag and at most two mode bytes; the varints are the two name
    // lengths, then shard size and shard start.
    std::size_t bound = 5 + 2 * varint_bound + m.table_name.size() + m.bucket.alias.size() + 2 * varint_bound;
    // Eight bytes a row, whether the offsets are ready or are written from the times later.
    bound += varint_bound + 8 * m.row_count();
    bound += varint_bound;
    for (std::string_view name : m.column_names) bound += varint_bound + name.size();
    bound += varint_bound + m.column_indexes.size_bytes();
    bound += varint_bound;
    std::uint64_t per_row = 8;
    std::uint64_t range_bytes = 0;
    for (const column_block& block : m.blocks) {
        per_row += block.kind() == 3 ? 16 : 8;
        // Byte ranges are measured here and not by block_bytes, since their lengths feed the
        // estimate as well as the bound.
        if (const auto* ranges = std::get_if<std::span<const mvl_string_t>>(&block.values)) {
            const range_lengths lengths = lengths_of(*ranges);
            range_bytes += lengths.contents;
            bound += 1 + byte_range_bytes(lengths);
        } else {
            bound += block_bytes(block);
        }
    }
    // Counted for a truncate message too, which writes its pieces in place of this list; that only
    // loosens the bound.
    bound += varint_bound + 8 * m.where_duplicate.size();
    const std::uint64_t rows = m.blocks.empty() ? m.row_count() : m.blocks.front().count();
    std::uint64_t estimate = 64 + 32 * std::uint64_t{m.column_names.size()} + rows * per_row + range_bytes;
    if (const auto* t = std::get_if<truncate_pieces>(&m.mode)) {
        // Four varints a piece at ten bytes each after the count: two pieces get 10 + 80 = 90
        // bytes.
        bound += varint_bound + 4 * varint_bound * t->pieces.size();
        estimate += 16 * std::uint64_t{t->pieces.size()} + 2;
    }
    return {estimate, bound};
}

std::size_t shard_push_bound(const shard_push_message& m) noexcept {
    return measure_shard(m).bound;
}

// The order of the writes is the format. A field added here needs its room in measure_shard, as
// nothing stops at the end of `out`.
std::size_t write_shard_push(const shard_push_message& m, std::uint8_t* out) noexcept {
    byte_writer w(out);
    w.u16(message_id_of(m.mode));
    w.u8(0);
    // A truncate message has neither of these bytes: its table name follows the flag directly.
    if (const auto* f = std::get_if<fast_options>(&m.mode)) {
        w.u8(f->fast ? 1 : 0);
        w.u8(f->options);
    } else if (const auto* a = std::get_if<async_options>(&m.mode)) {
        w.u8(a->options);
    }
    w.text(m.table_name);
    w.text(m.bucket.alias);
    w.signed_varint(m.shard_size_ms);
    w.signed_varint(m.shard_start_ms);
    // Ready offsets win over times. With neither, the list is written empty, as a count of 0.
    if (!m.row_offsets.empty() || m.offsets_from.times.empty()) {
        w.raw_list(m.row_offsets);
    } else {
        w.varint(m.row_count());
        // The offsets are computed straight into the message, without an array in between. The
        // destination follows varints and text, so it can have any alignment.
        write_shard_row_offsets(m.offsets_from.times, m.offsets_from.start_ms, w.position());
        w.skip(8 * m.row_count());
    }
    w.varint(m.column_names.size());
    for (std::string_view name : m.column_names) w.text(name);
    w.raw_list(m.column_indexes);
    w.varint(m.blocks.size());
    for (const column_block& block : m.blocks) write_block(w, block);
    if (const auto* t = std::get_if<truncate_pieces>(&m.mode)) {
        w.varint(t->pieces.size());
        for (const time::interval& piece : t->pieces) {
            w.signed_varint(piece.begin.seconds);
            w.signed_varint(piece.begin.nanoseconds);
            w.signed_varint(piece.end.seconds);
            w.signed_varint(piece.end.nanoseconds);
        }
    } else {
        w.raw_list(std::span<const std::int64_t>(m.where_duplicate));
    }
    return static_cast<std::size_t>(w.position() - out);
}

built_payload encode_shard_push(const shard_push_message& m) {
    // The inner call has a writer of its own, so the outer cursor is moved by its answer;
    // finish_payload reads the size from that cursor.
    return finish_payload(shard_push_bound(m),
                          [&](byte_writer& w) { w.skip(write_shard_push(m, w.position())); });
}

namespace {

// Arrays of at least this many bytes go out where they lie; shorter ones are copied among the
// fields, where a piece of their own would cost more than the copy.
constexpr std::size_t gathered_array_bytes = 4096;

// The part of an array the fields buffer has to hold: 4095 for 4095 bytes, 0 for 4096. The bound
// and raw_list both ask here, so they agree on which arrays are copied.
std::size_t copied_bytes(std::size_t array_bytes) noexcept {
    return array_bytes < gathered_array_bytes ? array_bytes : 0;
}

// The fields go into the scratch as runs; a long array ends the run and follows as its own piece.
class field_gatherer {
public:
    field_gatherer(byte_writer& w, serialization::vector_output_buffers& pieces) noexcept
        : w_(w), run_(w.position()), pieces_(pieces) {}

    template <class T>
    void raw_list(std::span<const T> values) {
        // Holds for an empty array too (0 == 0), so it adds no empty piece.
        if (copied_bytes(values.size_bytes()) == values.size_bytes()) {
            w_.raw_list(values);
            return;
        }
        // The count belongs to the run before the array, so it is written before that run ends;
        // the order of the pieces is the order on the wire.
        w_.varint(values.size());
        end_run();
        pieces_.append(values.data(), values.size_bytes());
    }
    void end_run() {
        pieces_.append(run_, static_cast<std::size_t>(w_.position() - run_));
        run_ = w_.position();
    }

private:
    byte_writer& w_;
    std::uint8_t* run_;
    serialization::vector_output_buffers& pieces_;
};

}  // namespace

built_payload gather_table_shard_push(std::string_view table_name, std::string_view bucket_name,
                                      std::shared_ptr<const timeseries_table> owner, std::uint8_t flag) {
    const timeseries_table* block = owner.get();
    // The id, the flag and the presence byte make 4, each name gets its length and its NUL, and
    // the last 1 is the closing flag byte.
    std::size_t bound = 4 + 2 * (varint_bound + 1) + table_name.size() + bucket_name.size() + 1;
    std::size_t arrays = 0;
    if (block != nullptr) {
        bound += 3 * varint_bound;
        for (const timeseries_column& column : block->columns) {
            const column_values& c = column.values;
            // The four varints are the index, the name length, shard size and shard start; the 1
            // is the kind, and the fifth varint counts the offsets.
            bound += 4 * varint_bound + 1 + column.column_name.size() + varint_bound +
                     copied_bytes(8 * c.offsets.size());
            bound += std::visit(
                [](const auto& v) -> std::size_t {
                    using T = typename std::decay_t<decltype(v)>::value_type;
                    if constexpr (std::is_same_v<T, byte_range>)
                        return byte_range_bytes(v);
                    else
                        return varint_bound + copied_bytes(sizeof(T) * v.size());
                },
                c.values);
            arrays += 2;
        }
    }
    built_payload result;
    try {
        auto gathered = std::make_shared<gathered_payload>();
        // Brought to full size first: the runs point into this memory, so it must not be
        // reallocated once writing has begun.
        gathered->fields.resize(bound);
        // An array can add the run before it and itself, and one run closes the message: a single
        // column makes at most 2 * 2 + 1 = 5 pieces.
        gathered->pieces.reserve(2 * arrays + 1);
        byte_writer w(gathered->fields.data());
        field_gatherer out(w, gathered->pieces);
        w.u16(message_ids::batch_push);
        w.u8(0);
        w.text_with_nul(table_name);
        w.text_with_nul(bucket_name);
        if (block == nullptr) {
            w.u8(absent);
        } else {
            w.u8(present);
            w.signed_varint(block->shard_size_ms);
            w.signed_varint(block->shard_start_ms);
            w.varint(block->columns.size());
            for (const timeseries_column& column : block->columns) {
                const column_values& c = column.values;
                w.signed_varint(column.column_index);
                w.text(column.column_name);
                w.u8(c.kind());
                w.signed_varint(c.shard_size_ms);
                w.signed_varint(c.shard_start_ms);
                out.raw_list(std::span<const std::int64_t>(c.offsets));
                std::visit(
                    [&](const auto& v) {
                        using T = typename std::decay_t<decltype(v)>::value_type;
                        if constexpr (std::is_same_v<T, byte_range>) {
                            // The caller's bytes are copied: a send given up on may outlive them.
                            w.varint(v.size());
                            for (const byte_range& r : v) {
                                w.varint(r.length);
                                w.bytes(r.data, r.length);
                            }
                        } else {
                            out.raw_list(std::span<const T>(v));
                        }
                    },
                    c.values);
            }
        }
        w.u8(flag);
        // Without this the flag and the fields since the last long array would be in the buffer
        // but in no piece.
        out.end_run();
        // The long arrays' pieces point into the block, so the payload takes over the share that
        // keeps it alive.
        gathered->owner = std::const_pointer_cast<timeseries_table>(std::move(owner));
        result.payload_kind = payload_writes;
        result.pieces = {gathered->pieces.pieces().data(), gathered->pieces.size()};
        // An aliasing pointer: it points at the fields but shares ownership of the whole gathered
        // payload. It has to be made before `gathered` is moved from.
        result.buffer = shared_buffer(gathered, &gathered->fields);
        result.gathered = std::move(gathered);
    } catch (const std::bad_alloc&) {
        result = built_payload();
        result.error = std::make_error_code(std::errc::not_enough_memory);
    }
    return result;
}

built_payload encode_table_shard_push(std::string_view table_name, std::string_view bucket_name,
                                      const timeseries_table* block, std::uint8_t flag) {
    // Nothing outlives the call: the block needs no owner.
    built_payload gathered = gather_table_shard_push(
        table_name, bucket_name, std::shared_ptr<const timeseries_table>(std::shared_ptr<void>(), block),
        flag);
    if (gathered.error) return gathered;
    try {
        // The pieces may point into the caller's arrays, which nothing here keeps alive, so they
        // have to become one buffer before the return.
        return flattened(std::move(gathered));
    } catch (const std::bad_alloc&) {
        built_payload failed;
        failed.error = std::make_error_code(std::errc::not_enough_memory);
        return failed;
    }
}

// Costs the full pass over the byte ranges; a caller that needs the bound as well should call
// measure_shard once.
std::uint64_t estimate_shard_size(const shard_push_message& m) noexcept {
    return measure_shard(m).estimate;
}

}  // namespace mvl::client
