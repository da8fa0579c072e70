/*
 * Decodes the value arrays of shard columns from their raw form. The public functions pass through
 * dispatch, which reads the identifier and accepts only raw_encoding, and then decode_raw, which
 * checks the count and fills the vector. Timestamps first need a probe to tell the versioned form
 * from the plain one.
 */
#include "persistence/shard_value_arrays.h"

#include <cstring>

#include "persistence/persistence_log.h"

namespace mvl::persistence {

namespace {

constexpr std::uint32_t raw_encoding = 0;
constexpr std::uint64_t timestamp_marker = 0xFFFFFFFFFFFFFFFFull;

template <class T>
error_code decode_raw(record_stream& in, std::vector<T>& out) {
    std::uint64_t count = 0;
    if (auto ec = read_varint64(in, count)) return ec;
    // Both limits cap the payload at 4 GiB and keep count * sizeof(T) from wrapping, so the limit
    // has to be tested first.
    const std::uint64_t limit = sizeof(T) == 8 ? (1ull << 29) : (1ull << 28);
    if (count >= limit || count * sizeof(T) > in.left) return unexpected_end();
    out.resize(static_cast<std::size_t>(count));
    if (count == 0) return {};
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint64_t words[sizeof(T) / 8];
        // Loads are indexed from in.next, which therefore moves only after the loop. A 16-byte
        // element takes two words.
        for (std::size_t w = 0; w < sizeof(T) / 8; ++w) words[w] = load_u64(in.next + sizeof(T) * i + 8 * w);
        std::memcpy(&out[i], words, sizeof(T));
    }
    in.skip(static_cast<std::size_t>(count * sizeof(T)));
    return {};
}

template <class T>
error_code dispatch(record_stream& in, std::vector<T>& out) {
    std::uint32_t identifier = 0;
    if (auto ec = read_varint32(in, identifier)) return ec;
    // Identifiers 1 to 9 are in range but refused below; the two cases differ only in the log
    // message.
    if (identifier >= 10) {
        log(log_level::error, "dispatch identifier {} is out of range ({:d})", identifier, 10);
        return unsupported_type();
    }
    if (identifier != raw_encoding) {
        log(log_level::error, "dispatch identifier {} unknown or not supported", identifier);
        return unsupported_type();
    }
    return decode_raw(in, out);
}

}  // namespace

error_code decode_offsets_array(record_stream& in, std::vector<std::int64_t>& offsets) { return dispatch(in, offsets); }

error_code decode_double_array(record_stream& in, std::vector<double>& values) { return dispatch(in, values); }

error_code decode_int64_array(record_stream& in, std::vector<std::int64_t>& values) { return dispatch(in, values); }

error_code decode_timestamp_array(record_stream& in, std::vector<kernel::time_point>& values) {
    static_assert(sizeof(kernel::time_point) == 16);
    const record_stream start = in;
    std::uint32_t first = 0;
    std::uint64_t marker = 0;
    // Errors in this probe are ignored on purpose: the stream is rewound and the plain path
    // reports them. Bytes 0, 2 read as identifier 0 and count 2, not the marker, so dispatch reads
    // both again. A plain count can never equal the marker, as decode_raw rejects it.
    if (!read_varint32(in, first) && !read_varint64(in, marker) && marker == timestamp_marker) {
        std::uint16_t version = 0;
        if (auto ec = read_u16(in, version)) return ec;
        if (first != 0 || version != 1) return unsupported_type();
        return dispatch(in, values);
    }
    in = start;
    return dispatch(in, values);
}

}  // namespace mvl::persistence
