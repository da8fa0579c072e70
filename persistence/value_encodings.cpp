/*
 * Turns an encoded value array into a vector of int64, double or time_point elements.
 * decode_value_array reads the identifier, the table for that kind of array picks a decoder, and
 * the decoder reads the element count and payload from the same stream, moving it forward.
 * Decoders check the count against the payload before they allocate, and report bad input through
 * error codes. After an error the target may be unchanged, zeroed or partly filled, so callers
 * must not use it. The tables are built on first use from the decoders in the unnamed namespace.
 */
#include "persistence/value_encodings.h"

#include <lz4.h>

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "persistence/codec/int64_codec.h"
#include "persistence/persistence_log.h"

namespace mvl::kernel {
namespace {

using persistence::log;
using persistence::log_level;
using serialization::serialization_error;

// The decoders fill time_point as raw bytes, two 64-bit values per element. A different size or a
// non-trivial copy would break memcpy and the lane arithmetic.
static_assert(sizeof(time_point) == 16 && std::is_trivially_copyable_v<time_point>);

error_code short_input() {
    return persistence::unexpected_end();
}
error_code bad_data() {
    return persistence::unexpected_byte();
}

// The element count, below the raw encoding's limit for every encoding; each decoder then
// checks it against what its own bytes can hold before sizing the target.
template <class T>
error_code read_count(record_stream& in, std::uint64_t& n) {
    if (auto ec = persistence::read_varint64(in, n)) return ec;
    // Both limits keep n * sizeof(T) below 2^32 (2^29 x 8 and 2^28 x 16), so the byte counts
    // computed by the decoders cannot overflow 64 bits.
    constexpr std::uint64_t limit = sizeof(T) == 8 ? (1ull << 29) : (1ull << 28);
    if (n >= limit) return short_input();
    return {};
}

// Sizes the target to n zeroed elements; a count the memory cannot hold is "too large", not an
// exception out of the reader.
template <class T>
error_code size_target(std::vector<T>& target, std::uint64_t n) {
    try {
        // assign replaces whatever the caller had in the vector, so decoding never appends.
        target.assign(static_cast<std::size_t>(n), T{});
    } catch (const std::bad_alloc&) {
        target.clear();
        return serialization::make_error(serialization_error::too_large);
    }
    return {};
}

template <class T>
std::uint8_t* bytes_of(std::vector<T>& v) {
    return reinterpret_cast<std::uint8_t*>(v.data());
}

template <class T>
error_code decode_raw(record_stream& in, std::vector<T>& target) {
    std::uint64_t n = 0;
    if (auto ec = read_count<T>(in, n)) return ec;
    // Compared before size_target, so a few bytes of input cannot demand a large allocation.
    if (n * sizeof(T) > in.left) return short_input();
    // With n = 0 the target has just been emptied and ec is success, so one return serves both
    // cases and memcpy is not called for an empty vector.
    if (auto ec = size_target(target, n); ec || n == 0) return ec;
    std::memcpy(target.data(), in.next, n * sizeof(T));
    in.skip(n * sizeof(T));
    return {};
}

// u64 length, then that many bytes.
error_code read_block(record_stream& in, const std::uint8_t*& block, std::size_t& size) {
    std::uint64_t length = 0;
    if (auto ec = persistence::read_u64(in, length)) return ec;
    if (length > in.left) return short_input();
    // The block is a pointer into the stream's own buffer, not a copy, so it can be used only
    // while the input bytes live. The stream moves past the block here, before its contents are
    // decoded.
    block = in.next;
    size = static_cast<std::size_t>(length);
    in.skip(size);
    return {};
}

// The element count, then (unless it is 0, which empties the target) a u64 length and that
// many bytes: the layout shared by the compressed and integer-codec encodings.
struct counted_block {
    std::uint64_t n = 0;
    const std::uint8_t* block = nullptr;
    std::size_t size = 0;
};

template <class T>
error_code read_counted_block(record_stream& in, std::vector<T>& target, counted_block& c) {
    if (auto ec = read_count<T>(in, c.n)) return ec;
    // Callers test c.n == 0 together with the error: the target is already empty, no length
    // follows in the stream, and block stays null.
    if (c.n == 0) {
        target.clear();
        return {};
    }
    return read_block(in, c.block, c.size);
}

// An LZ4 block of `size` bytes expands at most about 255 times.
bool lz4_can_expand_to(std::size_t compressed, std::uint64_t expanded) {
    // Bounds the allocation by the block's real size. A 9-byte block can claim at most 255 x 9 +
    // 16 = 2311 bytes, so a count of 2^29 - 1 on such a block is refused before any memory is
    // requested.
    return expanded <= 255 * static_cast<std::uint64_t>(compressed) + 16;
}

error_code inflate(const std::uint8_t* block, std::size_t size, std::uint8_t* out, std::size_t out_size) {
    // LZ4 takes its sizes as int, and a larger value would turn negative in the casts below.
    // Compressed arrays therefore end at 2^28 - 1 elements of 8 bytes, earlier than the limit in
    // read_count.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
        out_size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return bad_data();
    const int produced =
        LZ4_decompress_safe(reinterpret_cast<const char*>(block), reinterpret_cast<char*>(out),
                            static_cast<int>(size), static_cast<int>(out_size));
    // A negative result is a malformed block. A block that expands to fewer bytes than the count
    // calls for is refused too, since the rest of the output would hold no decoded data.
    if (produced < 0 || static_cast<std::size_t>(produced) != out_size) return bad_data();
    return {};
}

template <class T>
error_code decode_compressed(record_stream& in, std::vector<T>& target) {
    counted_block c;
    if (auto ec = read_counted_block<T>(in, target, c); ec || c.n == 0) return ec;
    if (!lz4_can_expand_to(c.size, c.n * sizeof(T))) return bad_data();
    if (auto ec = size_target(target, c.n)) return ec;
    // Decompresses straight into the target, which has to be sized first; unlike the lanes decoder
    // it needs no scratch.
    return inflate(c.block, c.size, bytes_of(target), target.size() * sizeof(T));
}

// Decompressed words: k upper halves, then k lower halves, k = n x S / 8.
template <class T, bool running_sum>
error_code decode_compressed_lanes(record_stream& in, std::vector<T>& target) {
    counted_block c;
    if (auto ec = read_counted_block<T>(in, target, c); ec || c.n == 0) return ec;
    // The count is nonzero and below the limit here, and sizeof(T) is 8 or 16, so bytes is a
    // multiple of 8 and k below is exact: n for 8-byte elements, 2n for timestamps.
    const std::size_t bytes = static_cast<std::size_t>(c.n) * sizeof(T);
    if (!lz4_can_expand_to(c.size, bytes)) return bad_data();
    const std::size_t k = bytes / 8;
    // Words are stored little-endian, the order of the machines we build for.
    static_assert(std::endian::native == std::endian::little);
    // The scratch is as large as the target: a size the memory cannot hold is "too large" too.
    const std::unique_ptr<std::uint32_t[]> words(new (std::nothrow) std::uint32_t[2 * k]);
    if (words == nullptr) return serialization::make_error(serialization_error::too_large);
    if (auto ec = inflate(c.block, c.size, reinterpret_cast<std::uint8_t*>(words.get()), bytes)) return ec;
    // The sum runs on across the boundary between the halves and is not restarted for the lower
    // ones. Words 1, 1, 5, 2 become 1, 2, 7, 9, which pair up as (1 << 32) + 7 and (2 << 32) + 9.
    // It has to finish before any pairing, as each value takes words from both halves.
    if constexpr (running_sum) codec::prefix_sum(words.get(), 2 * k);
    // Sized only after the block has decompressed, so a corrupt block leaves the target as it was.
    if (auto ec = size_target(target, c.n)) return ec;
    std::uint8_t* out = bytes_of(target);
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint64_t value = static_cast<std::uint64_t>(words[i]) << 32 | words[k + i];
        // Copying bytes lets one loop serve integers, doubles and timestamps. For a timestamp,
        // values 0 and 1 form the first element.
        std::memcpy(out + 8 * i, &value, 8);
    }
    return {};
}

template <class T>
error_code decode_integer_codec(record_stream& in, std::vector<T>& target) {
    counted_block c;
    if (auto ec = read_counted_block<T>(in, target, c); ec || c.n == 0) return ec;
    // The codec counts 64-bit values, not elements: one timestamp makes two of them.
    const std::size_t values = static_cast<std::size_t>(c.n) * (sizeof(T) / 8);
    // The block's own counts must agree before n elements are allocated on its word.
    if (auto ec = codec::check_int64_block(c.block, c.size, values)) return ec;
    if (auto ec = size_target(target, c.n)) return ec;
    // The last argument is the size of the output in bytes, which equals the size of the target
    // just allocated.
    return codec::decode_int64(c.block, c.size, reinterpret_cast<std::int64_t*>(target.data()), values * 8);
}

// Bits most significant first within each byte.
class bit_reader {
public:
    explicit bit_reader(std::string_view bytes) : bytes_(bytes) {}
    // Cannot wrap below zero, because bit() is what advances position_ and it stops at the end of
    // the bytes.
    std::uint64_t bits_left() const noexcept { return bytes_.size() * 8 - position_; }
    bool bit(unsigned& b) noexcept {
        if (position_ >= bytes_.size() * 8) return false;
        // Position 9, for example, is byte 1 shifted right by 6, the second highest bit.
        b = (static_cast<std::uint8_t>(bytes_[position_ / 8]) >> (7 - position_ % 8)) & 1;
        ++position_;
        return true;
    }
    bool field(unsigned width, std::uint64_t& value) noexcept {
        // Checking the whole width first means a field that does not fit consumes nothing, and the
        // result of bit() in the loop can be ignored.
        if (bits_left() < width) return false;
        value = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned b = 0;
            bit(b);
            // Shifting one bit at a time keeps a 64-bit field valid, where a single shift by 64
            // would be undefined.
            value = value << 1 | b;
        }
        return true;
    }

private:
    std::string_view bytes_;
    std::uint64_t position_ = 0;
};

// A bit stream holds at least one bit per element.
template <class T>
error_code read_bit_stream(record_stream& in, std::vector<T>& target, std::string_view& bits,
                           std::uint64_t& n) {
    if (auto ec = read_count<T>(in, n)) return ec;
    if (n == 0) {
        target.clear();
        return {};
    }
    if (auto ec = persistence::read_span(in, bits)) return ec;
    // Both bit formats spend at least one bit on an element, so two bytes hold at most 16 and a
    // count of 17 is refused before the target is sized.
    if (n > bits.size() * 8) return short_input();
    return size_target(target, n);
}

error_code decode_delta_of_delta(record_stream& in, std::vector<std::int64_t>& target) {
    std::string_view bytes;
    std::uint64_t n = 0;
    if (auto ec = read_bit_stream(in, target, bytes, n); ec || n == 0) return ec;
    bit_reader bits(bytes);
    // Both start at 0, so the first field is at once the first delta and the first value. They are
    // unsigned so that sums wrap modulo 2^64 instead of overflowing a signed type.
    std::uint64_t value = 0, delta = 0;
    for (auto& element : target) {
        // Prefix code of the field width: 0 none, 10 seven, 110 nine, 1110 twelve, 1111 64 bits.
        unsigned width = 0;
        static constexpr unsigned widths[] = {7, 9, 12};
        unsigned b = 0;
        if (!bits.bit(b)) return short_input();
        // i counts the ones after the first. A zero ends the prefix and picks widths[i]; a one at
        // i = 2 is the fourth in a row and means 64 bits, so the index never leaves the array.
        for (std::size_t i = 0; b == 1; ++i) {
            if (!bits.bit(b)) return short_input();
            if (b == 0) {
                width = widths[i];
                break;
            }
            if (i == 2) {
                width = 64;
                break;
            }
        }
        if (width != 0) {
            std::uint64_t sign = 0, magnitude = 0;
            // Fields are sign and magnitude, not two's complement, and the width includes the
            // sign: seven bits cover -63 to 63.
            if (!bits.field(1, sign) || !bits.field(width - 1, magnitude)) return short_input();
            delta += sign ? std::uint64_t{0} - magnitude : magnitude;
        }
        // Runs for width 0 as well: a single 0 bit repeats the last delta, so an evenly spaced
        // series costs one bit per element.
        value += delta;
        element = static_cast<std::int64_t>(value);
    }
    return {};
}

error_code decode_xor(record_stream& in, std::vector<double>& target) {
    std::string_view bytes;
    std::uint64_t n = 0;
    if (auto ec = read_bit_stream(in, target, bytes, n); ec || n == 0) return ec;
    bit_reader bits(bytes);
    std::uint64_t previous = 0;
    // A leading count of -1 means that no window has been read yet. The window outlives the
    // element that set it, and later elements may reuse it.
    int leading = -1, trailing = 0;
    for (auto& element : target) {
        unsigned control = 0;
        if (!bits.bit(control)) return short_input();
        // A 0 bit skips this block, and the element repeats the previous value bit for bit.
        if (control == 1) {
            unsigned new_window = 0;
            if (!bits.bit(new_window)) return short_input();
            unsigned meaningful = 0;
            if (new_window) {
                std::uint64_t lead = 0, length = 0;
                if (!bits.field(6, lead) || !bits.field(6, length)) return short_input();
                if (lead + length > 63) return bad_data();  // the window would leave the word
                leading = static_cast<int>(lead);
                // The stored length is one less than the number of meaningful bits, so six bits
                // can express 1 to 64. Lead 2 and length 9 give 10 meaningful bits and 63 - 9 - 2
                // = 52 trailing zeros.
                trailing = 63 - static_cast<int>(length) - leading;
                meaningful = static_cast<unsigned>(length) + 1;
            } else {
                // Reusing a window needs one: the first changed value must carry its own.
                if (leading < 0) return bad_data();
                meaningful = static_cast<unsigned>(64 - trailing - leading);
            }
            std::uint64_t v = 0;
            if (!bits.field(meaningful, v)) return short_input();
            // Only the changed bits are stored. From a previous value of 0, ten ones shifted left
            // by 52 give 0x3FF0000000000000, which is 1.0. The check on the window keeps the shift
            // between 0 and 63.
            previous ^= v << trailing;
        }
        std::memcpy(&element, &previous, sizeof(double));
    }
    return {};
}

// Drops the error code, so the identifiers given to one table must be distinct and below
// dispatch_slots; a repeated one would leave the first function in place and write a log line.
template <class T>
void add(dispatch_table<T>& table, std::uint32_t identifier, typename dispatch_table<T>::function f) {
    table.register_function(identifier, f);
}

}  // namespace

template <class T>
error_code dispatch_table<T>::register_function(std::uint32_t identifier, function f) {
    // Tested before slots_ is indexed, here and in dispatch.
    if (identifier >= dispatch_slots)
        return boost::system::errc::make_error_code(boost::system::errc::value_too_large);
    if (!f) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    if (slots_[identifier]) {
        log(log_level::error, "attempting to register a dispatch function {} twice", identifier);
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    }
    slots_[identifier] = f;
    return {};
}

template <class T>
error_code dispatch_table<T>::dispatch(std::uint32_t identifier, record_stream& in,
                                       std::vector<T>& target) const {
    if (identifier >= dispatch_slots) {
        log(log_level::error, "dispatch identifier {} is out of range ({:d})", identifier, dispatch_slots);
        return persistence::unsupported_type();
    }
    if (!slots_[identifier]) {
        log(log_level::error, "dispatch identifier {} unknown or not supported", identifier);
        return persistence::unsupported_type();
    }
    // The stream stands just after the identifier, at the element count, which is where each
    // decoder starts.
    return slots_[identifier](in, target);
}

// The member functions are defined in this source file, not in the header, so another element type
// needs a line here, and one beside decode_value_array below.
template class dispatch_table<std::int64_t>;
template class dispatch_table<double>;
template class dispatch_table<time_point>;

const dispatch_table<std::int64_t>& time_offsets_table() {
    static const dispatch_table<std::int64_t> table = [] {
        dispatch_table<std::int64_t> t;
        add(t, 0, &decode_raw<std::int64_t>);
        add(t, 5, &decode_delta_of_delta);
        add(t, 8, &decode_compressed_lanes<std::int64_t, true>);
        add(t, 9, &decode_integer_codec<std::int64_t>);
        return t;
    }();
    return table;
}

const dispatch_table<double>& double_values_table() {
    static const dispatch_table<double> table = [] {
        dispatch_table<double> t;
        add(t, 0, &decode_raw<double>);
        add(t, 1, &decode_compressed<double>);
        add(t, 6, &decode_xor);
        add(t, 7, &decode_compressed_lanes<double, false>);
        return t;
    }();
    return table;
}

const dispatch_table<std::int64_t>& int64_values_table() {
    static const dispatch_table<std::int64_t> table = [] {
        dispatch_table<std::int64_t> t;
        add(t, 0, &decode_raw<std::int64_t>);
        add(t, 1, &decode_compressed<std::int64_t>);
        add(t, 5, &decode_delta_of_delta);
        add(t, 7, &decode_compressed_lanes<std::int64_t, false>);
        add(t, 8, &decode_compressed_lanes<std::int64_t, true>);
        // The writer may store int64 values with the integer codec as well; reading them loses
        // nothing.
        add(t, 9, &decode_integer_codec<std::int64_t>);
        return t;
    }();
    return table;
}

namespace {
// Fills both timestamp tables, so a change here reaches the plain and the versioned form alike.
dispatch_table<time_point> make_timestamp_table() {
    dispatch_table<time_point> t;
    add(t, 0, &decode_raw<time_point>);
    add(t, 8, &decode_compressed_lanes<time_point, true>);
    add(t, 9, &decode_integer_codec<time_point>);
    return t;
}
}  // namespace

const dispatch_table<time_point>& timestamp_values_table() {
    static const dispatch_table<time_point> table = make_timestamp_table();
    return table;
}

const dispatch_table<time_point>& versioned_timestamp_values_table() {
    static const dispatch_table<time_point> table = make_timestamp_table();
    return table;
}

template <class T>
error_code decode_value_array(const dispatch_table<T>& table, record_stream& in, std::vector<T>& target) {
    std::uint32_t identifier = 0;
    if (auto ec = persistence::read_varint32(in, identifier)) return ec;
    return table.dispatch(identifier, in, target);
}

template error_code decode_value_array(const dispatch_table<std::int64_t>&, record_stream&,
                                       std::vector<std::int64_t>&);
template error_code decode_value_array(const dispatch_table<double>&, record_stream&, std::vector<double>&);
template error_code decode_value_array(const dispatch_table<time_point>&, record_stream&,
                                       std::vector<time_point>&);

error_code decode_timestamp_array(record_stream& in, std::vector<time_point>& target) {
    constexpr std::uint64_t versioned_marker = 0xFFFFFFFFFFFFFFFFull;
    // The plain form has no mark of its own, so the header is read on trial and this copy of the
    // cursor takes the stream back if it is not there.
    const record_stream start = in;
    std::uint32_t first = 0;
    std::uint64_t marker = 0;
    // Failed reads are not reported here: they mean "not versioned", and the plain path reads the
    // same bytes again and returns its own error. The marker cannot be mistaken for a plain
    // array's count, since read_count refuses anything from 2^28 up for timestamps.
    if (!persistence::read_varint32(in, first) && !persistence::read_varint64(in, marker) &&
        marker == versioned_marker) {
        std::uint16_t version = 0;
        // Once the marker has matched there is no way back to the plain form: a missing version is
        // short input, and a wrong first number or version is an unsupported type.
        if (auto ec = persistence::read_u16(in, version)) return ec;
        if (first != 0 || version != 1) return persistence::unsupported_type();
        return decode_value_array(versioned_timestamp_values_table(), in, target);
    }
    in = start;
    return decode_value_array(timestamp_values_table(), in, target);
}

}  // namespace mvl::kernel
