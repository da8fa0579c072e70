// Helpers of the column arithmetic tests: columns of every storage built from (time, value) rows
// with a type and kind word, their rows read back, values compared exactly (doubles by bits).
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "query/planner/timestamped_column.h"
#include "runtime/memory/buffer.h"

namespace mvl::query::testing {

// Doubles as the null marker of int64 rows, so tests use it both as the smallest number and as
// null.
inline constexpr std::int64_t imin = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t imax = std::numeric_limits<std::int64_t>::max();
// Built from its bits so that sign and payload are fixed, which matters where same_bits() compares
// results.
inline const double dnan = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
inline constexpr double dinf = std::numeric_limits<double>::infinity();

// The fields are stored as given, without normalizing. Times before the epoch are written with a
// negative second and a positive remainder: at(-1, 500'000'000) is -0.5 s.
inline mvl::timespec at(std::int64_t seconds, std::int64_t nanoseconds = 0) {
    return {seconds, nanoseconds};
}

inline mvl::shared_buffer text(std::string_view s) {
    return mvl::make_shared_buffer(s.data(), s.size());
}
// A null buffer and an empty text both come back as an empty string; a test that must tell them
// apart has to look at the buffer itself.
inline std::string text_of(const mvl::shared_buffer& b) {
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size()) : std::string();
}

// A column of `type` (its storage) holding the rows, kind word `kind` (2: a computed series).
template <class Value>
std::shared_ptr<timestamped_column> column_of(std::int32_t type,
                                              std::vector<std::pair<mvl::timespec, Value>> rows,
                                              std::int32_t kind = 2) {
    // The constructor takes the kind word first and the type second, the reverse of this helper's
    // parameters. Value must be what the type stores, as ints() pairs type 2 with int64.
    auto c = std::make_shared<timestamped_column>(kind, type);
    // Rows are appended in the order given and not sorted, so a test can build columns with
    // unordered or repeated times.
    for (auto& [t, v] : rows) c->append(t, std::move(v));
    return c;
}

// One row at the null time, kind word 1 as a literal has.
template <class Value>
std::shared_ptr<timestamped_column> single_of(std::int32_t type, Value v, std::int32_t kind = 1) {
    return column_of<Value>(type, {{mvl::timespec::null(), std::move(v)}}, kind);
}

inline std::shared_ptr<timestamped_column> ints(std::vector<std::pair<mvl::timespec, std::int64_t>> rows) {
    return column_of<std::int64_t>(2, std::move(rows));
}
inline std::shared_ptr<timestamped_column> reals(std::vector<std::pair<mvl::timespec, double>> rows) {
    return column_of<double>(0, std::move(rows));
}
inline std::shared_ptr<timestamped_column> points(std::vector<std::pair<mvl::timespec, mvl::timespec>> rows) {
    return column_of<mvl::timespec>(3, std::move(rows));
}
// Another type may be passed as long as its storage also holds buffers.
inline std::shared_ptr<timestamped_column> texts(std::vector<std::pair<mvl::timespec, std::string>> rows,
                                                 std::int32_t type = 5) {
    std::vector<std::pair<mvl::timespec, mvl::shared_buffer>> b;
    for (auto& [t, s] : rows) b.emplace_back(t, text(s));
    return column_of<mvl::shared_buffer>(type, std::move(b));
}

// Value must match the column's storage, or reading the rows throws. The result is a copy in
// storage order, so it stays valid after the column is gone.
template <class Value>
std::vector<std::pair<mvl::timespec, Value>> rows_of(const timestamped_column& c) {
    const auto& r = c.rows<column_rows<Value>>();
    std::vector<std::pair<mvl::timespec, Value>> out;
    // Times and values are parallel vectors, so one index reads both halves of a row.
    for (std::size_t i = 0; i < r.times.size(); ++i) out.emplace_back(r.times[i], r.values[i]);
    return out;
}

// Null rows appear as empty strings here, because text_of() maps them so.
inline std::vector<std::pair<mvl::timespec, std::string>> text_rows_of(const timestamped_column& c) {
    std::vector<std::pair<mvl::timespec, std::string>> out;
    for (const auto& [t, b] : rows_of<mvl::shared_buffer>(c)) out.emplace_back(t, text_of(b));
    return out;
}

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals another with identical bits.
inline bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
// NaN equals NaN (any payload), -0.0 differs from 0.0.
inline bool same_number(double a, double b) {
    // Only a NaN is unequal to itself, so the first half accepts two NaNs before their bits are
    // compared.
    return (a != a && b != b) || same_bits(a, b);
}

// Prints the raw fields, so 1.5 s reads {1,500000000} and a null point shows both minimum values.
inline std::string describe(const mvl::timespec& t) {
    std::string out("{");
    out.append(std::to_string(t.seconds)).append(",").append(std::to_string(t.nanoseconds)).append("}");
    return out;
}

}  // namespace mvl::query::testing
