/*
 * Turns a finalized aggregation result into the C record of the caller's type. The result's value
 * is a variant, and each write_record overload picks out the alternatives its record can carry. It
 * writes the defaults first and overwrites them on a match, so an alternative it does not handle
 * leaves the defaults and raises no error. That is why record_holds exists: it tells beforehand
 * whether an alternative fits. Numbers and time points are copied into the record, while byte
 * strings go through the keeper and the record only points at what it hands back.
 */
#include "client/api/aggregation_records.h"

#include <cmath>
#include <limits>
#include <variant>

#include "client/api/objects_tracker.h"

namespace mvl::api {

namespace {

using query::aggregation_result;
using query::aggregation_value;

// These positions must follow the order of the alternatives in aggregation_value, because
// std::get_if selects by them below.
constexpr std::size_t none_index = 0;
constexpr std::size_t count_index = 1;
constexpr std::size_t blob_index = 2;
constexpr std::size_t float_index = 3;
constexpr std::size_t integer_index = 4;
constexpr std::size_t time_index = 5;
constexpr std::size_t string_index = 6;
constexpr std::size_t symbol_index = 7;

constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr mvl_timespec_t null_time{int64_null, int64_null};

// For these two codes a result without a value means zero points, so their default is 0 and not a
// null.
bool counts_points(aggregation_type code) noexcept {
    return code == aggregation_type::count || code == aggregation_type::distinct_count;
}

bool always_held(std::size_t index) noexcept {
    return index == none_index || index == count_index;
}

mvl_timespec_t to_c(const mvl::timespec& t) noexcept {
    return {t.seconds, t.nanoseconds};
}

template <class Record>
void write_common(const aggregation_result& r, Record& out) {
    out.count = static_cast<std::size_t>(r.count);
    out.result.timestamp = to_c(r.timestamp);
}

// Truncated toward zero; NaN has no integer and stays the null value.
std::int64_t truncated(double v) noexcept {
    // NaN has to go first: every comparison with it is false, so it would slip past both bounds
    // into a cast that is undefined for it.
    if (std::isnan(v)) return int64_null;
    // The largest 64-bit integer, 2^63 - 1, has no exact double, so the top is tested against 2^63
    // with >=. The bottom, -2^63, is exact and may be cast, hence the strict <.
    constexpr double bound = 9223372036854775808.0;  // 2^63
    if (v >= bound) return std::numeric_limits<std::int64_t>::max();
    if (v < -bound) return int64_null;
    return static_cast<std::int64_t>(v);
}

// Relies on the caller having set content to null and length to 0, since a missing or empty buffer
// returns without touching either.
template <std::size_t Index>
void keep_bytes(const query::shared_bytes_value<Index>& v, const char* label, const void*& content,
                std::size_t& length, content_keeper& keeper) {
    if (!v.buffer || v.buffer->empty()) return;
    content = keeper.keep(v.buffer->data(), v.buffer->size(), label);
    length = v.buffer->size();
}

}  // namespace

bool record_holds(const mvl_ts_blob_aggregation&, std::size_t i) noexcept {
    return always_held(i) || i == blob_index || i == string_index;
}
bool record_holds(const mvl_ts_double_aggregation&, std::size_t i) noexcept {
    return always_held(i) || i == float_index;
}
bool record_holds(const mvl_ts_int64_aggregation&, std::size_t i) noexcept {
    return always_held(i) || i == float_index || i == integer_index;
}
bool record_holds(const mvl_ts_string_aggregation&, std::size_t i) noexcept {
    return always_held(i) || i == blob_index || i == string_index || i == symbol_index;
}
bool record_holds(const mvl_ts_timestamp_aggregation&, std::size_t i) noexcept {
    return always_held(i) || i == time_index;
}

void write_record(const aggregation_result& r, mvl_ts_blob_aggregation& out, content_keeper& keeper) {
    write_common(r, out);
    out.result.content = nullptr;
    out.result.content_length = 0;
    if (const auto* v = std::get_if<blob_index>(&r.value))
        keep_bytes(*v, tracked_labels::blob_aggregation, out.result.content, out.result.content_length,
                   keeper);
    else if (const auto* s = std::get_if<string_index>(&r.value))
        keep_bytes(*s, tracked_labels::blob_aggregation, out.result.content, out.result.content_length,
                   keeper);
}

void write_record(const aggregation_result& r, mvl_ts_double_aggregation& out, content_keeper&) {
    write_common(r, out);
    out.result.value = counts_points(r.code) ? 0.0 : query::quiet_nan;
    // The alternative decides here, not the code: a count is written even when the code is, say,
    // min.
    if (const auto* n = std::get_if<count_index>(&r.value))
        out.result.value = static_cast<double>(*n);
    else if (const auto* v = std::get_if<float_index>(&r.value))
        out.result.value = *v;
}

void write_record(const aggregation_result& r, mvl_ts_int64_aggregation& out, content_keeper&) {
    write_common(r, out);
    const bool counting = counts_points(r.code);
    out.result.value = counting ? 0 : int64_null;
    out.exact_result = counting ? 0.0 : query::quiet_nan;
    // A count sets only the integer and leaves exact_result at its default: 9 under count gives 9
    // and 0.0, under min 9 and NaN.
    if (const auto* n = std::get_if<count_index>(&r.value)) {
        out.result.value = static_cast<std::int64_t>(*n);
    } else if (const auto* v = std::get_if<float_index>(&r.value)) {
        out.result.value = truncated(*v);
        out.exact_result = *v;
    } else if (const auto* i = std::get_if<integer_index>(&r.value)) {
        // Both halves come from the result, so nothing is truncated: {7, 7.5} is written as 7 and
        // 7.5.
        out.result.value = i->integer;
        out.exact_result = i->real;
    }
}

void write_record(const aggregation_result& r, mvl_ts_string_aggregation& out, content_keeper& keeper) {
    write_common(r, out);
    out.result.content = nullptr;
    out.result.content_length = 0;
    // keep_bytes writes through a const void*, but this record's field is a const char*, so the
    // pointer takes a detour through a local while the length goes straight into the record.
    const void* content = nullptr;
    if (const auto* b = std::get_if<blob_index>(&r.value))
        keep_bytes(*b, tracked_labels::string_aggregation, content, out.result.content_length, keeper);
    else if (const auto* s = std::get_if<string_index>(&r.value))
        keep_bytes(*s, tracked_labels::string_aggregation, content, out.result.content_length, keeper);
    else if (const auto* y = std::get_if<symbol_index>(&r.value))
        keep_bytes(*y, tracked_labels::symbol_aggregation, content, out.result.content_length, keeper);
    out.result.content = static_cast<const char*>(content);
}

void write_record(const aggregation_result& r, mvl_ts_timestamp_aggregation& out, content_keeper&) {
    write_common(r, out);
    out.result.value = null_time;
    if (const auto* t = std::get_if<time_index>(&r.value)) out.result.value = to_c(*t);
}

}  // namespace mvl::api
