/*
 * Decodes the partial aggregation results that nodes send and tells which aggregation codes a
 * decoded state can be finalized as. A tag byte picks the variant alternative through a table of
 * reset functions, or keeps the current one, and a visit then dispatches to the payload reader
 * overloaded for that type. The readers pass one error code from field to field, so the order of
 * their calls is the wire format. The hash and equality functions serve the distinct maps, which
 * the last group of readers fills.
 */
#include "client/wire/aggregation_state.h"

#include <xxhash.h>

#include <cstring>
#include <utility>

#include "client/wire/column_chunk.h"

namespace mvl::query {

namespace {

// A 64-bit finaliser: robin-hood maps mask the hash, so patterned keys (multiples of a
// power of two, timestamps on whole seconds) must spread over the low bits.
std::size_t mix(std::uint64_t x) noexcept {
    // Each step can be undone (a shift-xor, or a multiplication by an odd number), so two
    // different 64-bit inputs cannot give the same 64-bit result. Multiplication carries only
    // upwards; the right shifts bring the high bits back down to where the mask looks.
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
}

// Codes must stay below 64, the width of the mask; a larger shift is undefined and would not
// compile in the constant masks below.
constexpr std::uint64_t bit(aggregation_type code) noexcept {
    return std::uint64_t{1} << static_cast<unsigned>(code);
}

constexpr std::uint64_t every_code = ~std::uint64_t{0};
constexpr std::uint64_t point_codes = bit(aggregation_type::first) | bit(aggregation_type::last) |
                                      bit(aggregation_type::min) | bit(aggregation_type::max) |
                                      bit(aggregation_type::abs_min) | bit(aggregation_type::abs_max) |
                                      bit(aggregation_type::none);
constexpr std::uint64_t int64_sum_codes = bit(aggregation_type::arithmetic_mean) |
                                          bit(aggregation_type::quadratic_mean) | bit(aggregation_type::sum) |
                                          bit(aggregation_type::sum_of_squares) |
                                          bit(aggregation_type::sum_of_abs) | bit(aggregation_type::product);
// Only the floating-point sum serves the harmonic mean; the integer sum is refused for it.
constexpr std::uint64_t double_sum_codes = int64_sum_codes | bit(aggregation_type::harmonic_mean);
constexpr std::uint64_t count_codes = bit(aggregation_type::count);
// One state serves all four, since a count, a sum and a sum of squares are enough to compute each
// of them.
constexpr std::uint64_t variance_codes =
    bit(aggregation_type::sample_variance) | bit(aggregation_type::sample_stddev) |
    bit(aggregation_type::population_variance) | bit(aggregation_type::population_stddev);

// Which codes each alternative serves, by alternative index.
constexpr std::array<std::uint64_t, aggregation_state_alternatives> accepted_codes = {
    every_code,   // 0
    count_codes,  // 1
    every_code,   // 2
    point_codes,
    point_codes,
    point_codes,  // 3, 4, 5
    point_codes,
    point_codes,
    point_codes,       // 6, 7, 8
    count_codes,       // 9
    double_sum_codes,  // 10
    int64_sum_codes,   // 11
    count_codes,
    count_codes,
    count_codes,                                // 12, 13, 14
    bit(aggregation_type::adjacent_count),      // 15
    bit(aggregation_type::adjacent_count),      // 16
    bit(aggregation_type::adjacent_count),      // 17
    bit(aggregation_type::adjacent_count),      // 18
    bit(aggregation_type::sum_of_abs_changes),  // 19
    bit(aggregation_type::sum_of_abs_changes),  // 20
    bit(aggregation_type::geometric_mean),      // 21
    bit(aggregation_type::spread),              // 22
    bit(aggregation_type::spread),              // 23
    variance_codes,                             // 24
    bit(aggregation_type::skewness),            // 25
    bit(aggregation_type::kurtosis),            // 26
    bit(aggregation_type::distinct_count),      // 27
    bit(aggregation_type::distinct_count),      // 28
    bit(aggregation_type::distinct_count),      // 29
    bit(aggregation_type::distinct_count),      // 30
};

template <std::size_t... I>
constexpr auto make_resetters(std::index_sequence<I...>) {
    return std::array<void (*)(aggregation_state&), sizeof...(I)>{
        [](aggregation_state& state) { state.template emplace<I>(); }...};
}
constexpr auto resetters = make_resetters(std::make_index_sequence<aggregation_state_alternatives>());

}  // namespace

std::size_t buffer_key_hash::operator()(const state_buffer& key) const noexcept {
    // Absent and empty buffers compare equal in buffer_key_equal, so they must share one hash; the
    // test also keeps a null pointer from being dereferenced.
    if (!key || key->empty()) return 0;
    return static_cast<std::size_t>(XXH3_64bits(key->data(), key->size()));
}

bool buffer_key_equal::operator()(const state_buffer& a, const state_buffer& b) const noexcept {
    const std::size_t a_size = a ? a->size() : 0;
    const std::size_t b_size = b ? b->size() : 0;
    if (a_size != b_size) return false;
    // Past the size check, a nonzero size means that both pointers are set. The zero case has to
    // be decided first, because either pointer may be null there.
    return a_size == 0 || std::memcmp(a->data(), b->data(), a_size) == 0;
}

std::size_t double_key_hash::operator()(double key) const noexcept {
    // Equal keys must hash alike: -0.0 meets 0.0 and every NaN meets every other.
    if (key == 0) key = 0;
    // NaNs can differ in sign and payload bits, which would scatter keys that double_key_equal
    // treats as one. Only this local copy is changed; the map stores the key as it was read.
    if (std::isnan(key)) key = quiet_nan;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &key, 8);
    return mix(bits);
}

std::size_t int64_key_hash::operator()(std::int64_t key) const noexcept {
    return mix(static_cast<std::uint64_t>(key));
}

std::size_t timestamp_key_hash::operator()(const mvl::timespec& key) const noexcept {
    // Multiplying the seconds first keeps the two fields from being interchangeable: with a plain
    // xor, {1, 0} and {0, 1} would hash alike. The casts make the product wrap instead of
    // overflowing a signed type.
    return mix(static_cast<std::uint64_t>(key.seconds) * 0x9E3779B97F4A7C15ull ^
               static_cast<std::uint64_t>(key.nanoseconds));
}

void reset_state(aggregation_state& state, std::size_t index) {
    // An index of 31 or more makes at() throw std::out_of_range, so a tag has to be checked before
    // it gets here.
    resetters.at(index)(state);
}

bool aggregation_accepts(aggregation_type code, const aggregation_state& state) noexcept {
    const auto value = static_cast<unsigned>(code);
    // Both tests guard what follows: a valueless variant reports an index far outside the table,
    // and a shift by 64 or more is undefined.
    if (state.valueless_by_exception() || value >= 64) return false;
    // For example, alternative 10 (double_sum) has the bit for sum set and yields true, while
    // alternative 1 (count_state) has only the bit for count and yields false.
    return (accepted_codes[state.index()] >> value) & 1u;
}

}  // namespace mvl::query

namespace mvl::serialization {

namespace {

using namespace mvl::query;

// A node may split a time before 1970 truncating toward zero ({0, -999,999,750} for {-1, 250}):
// read, every time is the same instant with its nanoseconds from 0 to 999,999,999, so that it
// pairs with its row's time and a C caller never sees negative nanoseconds. The null time stays.
void normalise_read_time(const error_code& ec, mvl::timespec& field) noexcept {
    // After a failure the field may pair new seconds with old nanoseconds, so it is left alone
    // instead of being turned into a time that was not sent.
    if (!ec && !field.is_null()) field = mvl::timespec::normalized(field);
}

// A time point as two varints; the seconds stay written when the nanoseconds fail.
void read_next_varint_timespec(error_code& ec, input_stream& in, mvl::timespec& field) noexcept {
    read_next_signed(ec, in, field.seconds);
    read_next_signed(ec, in, field.nanoseconds);
    normalise_read_time(ec, field);
}

// A time point as two 8-byte fields.
void read_next_fixed_timespec(error_code& ec, input_stream& in, mvl::timespec& field) noexcept {
    read_next_le64(ec, in, field.seconds);
    read_next_le64(ec, in, field.nanoseconds);
    normalise_read_time(ec, field);
}

void read_next_optional(error_code& ec, input_stream& in, state_buffer& field) {
    if (!ec) ec = read_optional_buffer(in, field);
}

// The tag is the whole message for this type and the next. The empty overloads are still needed,
// because std::visit must compile for every alternative.
error_code read_payload(input_stream&, no_partial_result&) {
    return {};
}
error_code read_payload(input_stream&, unaggregable_value&) {
    return {};
}

error_code read_payload(input_stream& in, count_state& s) {
    return read_varint64(in, s.count);
}

// The point's own marker: 0x80 means a value follows.
template <std::size_t I>
error_code read_payload(input_stream& in, byte_string_point<I>& s) {
    error_code ec;
    read_next_fixed_timespec(ec, in, s.timestamp);
    read_next_le64(ec, in, s.count);
    bool present = false;
    read_next(ec, [&] { return read_bool(in, present); });
    // Without a value the pointer is not touched: it is null after a reset, but when tag 31 kept
    // the state it still holds the earlier buffer.
    if (!ec && present) {
        // A fresh buffer is allocated because copies of the state share the old one, and writing
        // into that would change them too.
        s.value = mvl::make_shared_buffer();
        ec = read_buffer(in, *s.value);
    }
    return ec;
}

error_code read_payload(input_stream& in, double_point& s) {
    return read_double_point(in, s);
}
error_code read_payload(input_stream& in, int64_point& s) {
    return read_int64_point(in, s);
}

error_code read_payload(input_stream& in, timestamp_point& s) {
    error_code ec;
    // Both times are fixed-width here, so the payload is 40 bytes: 16 for the timestamp, 8 for the
    // count and 16 for the value.
    read_next_fixed_timespec(ec, in, s.timestamp);
    read_next_le64(ec, in, s.count);
    read_next_fixed_timespec(ec, in, s.value);
    return ec;
}

// Serves tags 9, 12 and 13, which have the same layout; the index parameter only keeps them
// distinct types in the variant.
template <std::size_t I>
error_code read_payload(input_stream& in, counted_buffer<I>& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_optional(ec, in, s.buffer);
    return ec;
}

error_code read_payload(input_stream& in, double_sum& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_le64(ec, in, s.accumulator);
    return ec;
}

error_code read_payload(input_stream& in, int64_sum& s) {
    error_code ec;
    read_next(ec, in, s.count);
    // The floating-point sum comes first on the wire. Both sums are 8 bytes, so swapping these two
    // lines would raise no error and would fill each with the other's bits.
    read_next_le64(ec, in, s.double_accumulator);
    read_next_le64(ec, in, s.int_accumulator);
    return ec;
}

error_code read_payload(input_stream& in, counted_timestamp& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_varint_timespec(ec, in, s.value);
    return ec;
}

// Being a non-template, this overload is preferred to the adjacency template below, whose 8-byte
// reads do not suit byte strings.
error_code read_payload(input_stream& in, blob_adjacency& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_optional(ec, in, s.first_value);
    read_next_optional(ec, in, s.last_value);
    read_next_varint_timespec(ec, in, s.timestamp);
    read_next(ec, in, s.result);
    return ec;
}

template <class Value, std::size_t I>
error_code read_payload(input_stream& in, adjacency<Value, I>& s) {
    error_code ec;
    read_next(ec, in, s.count);
    // Times travel as two varints, doubles and integers as 8 raw bytes, so the width of the two
    // values depends on the type.
    if constexpr (std::is_same_v<Value, mvl::timespec>) {
        read_next_varint_timespec(ec, in, s.first_value);
        read_next_varint_timespec(ec, in, s.last_value);
    } else {
        read_next_le64(ec, in, s.first_value);
        read_next_le64(ec, in, s.last_value);
    }
    read_next_varint_timespec(ec, in, s.timestamp);
    read_next(ec, in, s.result);
    return ec;
}

template <class Value>
error_code read_payload(input_stream& in, changes<Value>& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_le64(ec, in, s.first_value);
    read_next_le64(ec, in, s.last_value);
    read_next_varint_timespec(ec, in, s.timestamp);
    // Unlike the varint result of an adjacency, which is a count, this one has the type of the
    // values and takes 8 raw bytes.
    read_next_le64(ec, in, s.result);
    return ec;
}

error_code read_payload(input_stream& in, geometric_state& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next_le64(ec, in, s.product);
    read_next_le64(ec, in, s.exponent);
    return ec;
}

error_code read_payload(input_stream& in, double_spread& s) {
    error_code ec;
    read_next(ec, in, s.count);
    // The lambda delays the nested read until the earlier error is known, so the point is skipped
    // after a failure. Each point is 32 bytes with a count of its own, separate from the count of
    // the spread.
    read_next(ec, [&] { return read_double_point(in, s.minimum); });
    read_next(ec, [&] { return read_double_point(in, s.maximum); });
    return ec;
}

error_code read_payload(input_stream& in, int64_spread& s) {
    error_code ec;
    read_next(ec, in, s.count);
    read_next(ec, [&] { return read_int64_point(in, s.minimum); });
    read_next(ec, [&] { return read_int64_point(in, s.maximum); });
    return ec;
}

template <std::size_t N>
error_code read_payload(input_stream& in, power_sums<N>& s) {
    error_code ec;
    read_next(ec, in, s.count);
    // No length is sent: the type chosen by the tag fixes how many sums follow, so tag 24 reads 16
    // bytes here and tag 26 reads 32.
    for (double& sum : s.sums) read_next_le64(ec, in, sum);
    return ec;
}

error_code read_payload(input_stream& in, blob_distinct& s) {
    return read_blob_distinct(in, s);
}
error_code read_payload(input_stream& in, double_distinct& s) {
    return read_double_distinct(in, s);
}
error_code read_payload(input_stream& in, int64_distinct& s) {
    return read_int64_distinct(in, s);
}
error_code read_payload(input_stream& in, timestamp_distinct& s) {
    return read_timestamp_distinct(in, s);
}

// Entries go into the existing map (tag 31 merges); a repeated key keeps its first value.
// `min_entry_bytes` is the least an entry takes on the wire, so the reservation stays within
// what the bytes left could fill. At 80 % load rounded up to a power of two, a reserved entry
// may cost up to 2.5 slots: four entries' worth of memory each keeps the table within ten times
// the bytes left even when every entry repeats one key.
template <class Distinct, class KeyReader>
error_code read_distinct(input_stream& in, Distinct& s, std::uint32_t min_entry_bytes, KeyReader&& read_key) {
    std::uint64_t count = 0;
    if (error_code ec = read_count(in, count)) return ec;
    using entry = typename Distinct::map_type::value_type;
    // The count comes from the wire and cannot size the table by itself. The entries already
    // present are added because under tag 31 the map may not be empty.
    s.values.reserve(s.values.size() + static_cast<std::size_t>(reservable_count(
                                           count, in.left, min_entry_bytes, 4 * sizeof(entry))));
    for (std::uint64_t i = 0; i < count; ++i) {
        typename Distinct::map_type::key_type key{};
        std::uint64_t seen = 0;
        error_code ec = read_key(in, key);
        read_next(ec, in, seen);
        // Leaving before the insertion keeps a half-read entry out of the map; the entries read
        // before it stay.
        if (ec) return ec;
        // If key 5 arrives with 2 and later with 7, the map keeps 2. The counts are not added up,
        // not even when the key was there before this read.
        s.values.try_emplace(std::move(key), seen);
    }
    return {};
}

}  // namespace

error_code read_double_point(input_stream& in, query::double_point& point) {
    error_code ec;
    read_next_fixed_timespec(ec, in, point.timestamp);
    // The count precedes the value on the wire, although the struct declares them the other way
    // round. Both take 8 bytes, so a swap would go unnoticed.
    read_next_le64(ec, in, point.count);
    read_next_le64(ec, in, point.value);
    return ec;
}

error_code read_int64_point(input_stream& in, query::int64_point& point) {
    error_code ec;
    read_next_fixed_timespec(ec, in, point.timestamp);
    read_next_le64(ec, in, point.count);
    read_next_le64(ec, in, point.value);
    return ec;
}

error_code read_blob_distinct(input_stream& in, query::blob_distinct& state) {
    // An entry takes at least 2 bytes: one for the key, even when it is absent, and one for its
    // count.
    return read_distinct(in, state, 2,
                         [](input_stream& s, state_buffer& key) { return read_optional_buffer(s, key); });
}

error_code read_double_distinct(input_stream& in, query::double_distinct& state) {
    // The key is 8 raw bytes and the count at least one, hence 9: with 90 bytes left, no more than
    // 10 entries can follow.
    return read_distinct(in, state, 9, [](input_stream& s, double& key) { return read_le64(s, key); });
}

error_code read_int64_distinct(input_stream& in, query::int64_distinct& state) {
    return read_distinct(in, state, 9, [](input_stream& s, std::int64_t& key) { return read_le64(s, key); });
}

error_code read_timestamp_distinct(input_stream& in, query::timestamp_distinct& state) {
    // The minimum is one byte each for seconds, nanoseconds and count. Keys are normalised before
    // they reach the map, so {0, -999,999,750} and {-1, 250} become the same key.
    return read_distinct(in, state, 3, [](input_stream& s, mvl::timespec& key) {
        error_code ec;
        read_next_varint_timespec(ec, s, key);
        return ec;
    });
}

error_code read_state_payload(input_stream& in, query::aggregation_state& state) {
    // std::visit would throw on a valueless variant, which can arise when building a new
    // alternative throws; here it becomes an ordinary error code.
    if (state.valueless_by_exception()) return inconsistent_result();
    return std::visit([&](auto& alternative) { return read_payload(in, alternative); }, state);
}

error_code read_tagged_value(input_stream& in, query::aggregation_state& state) {
    // The tag is read through a copy, so a failure to read it leaves the caller's stream where it
    // was. Once read, the tag counts as consumed, even when it is refused.
    input_stream probe = in;
    std::uint8_t tag = 0;
    if (error_code ec = read_u8(probe, tag)) return ec;
    if (tag > query::keep_current_state) {
        in = probe;
        return inconsistent_result();
    }
    in = probe;
    // The reset happens before the payload is read, so a later failure leaves the new alternative
    // partly filled and the old value gone. With tag 31 nothing is reset: a state holding
    // int64_distinct gains entries, and a count_state has its count overwritten.
    if (tag < query::keep_current_state) query::reset_state(state, tag);
    return read_state_payload(in, state);
}

}  // namespace mvl::serialization
