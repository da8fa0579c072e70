// Test support: a one-line text of an aggregation state, so that tests compare a decoded state
// with the expected one as a string and print both when they differ.
// Byte strings print as hex ("null" for an absent buffer), time points as seconds.nanoseconds,
// distinct maps as their entries sorted by text, any NaN as "nan".
// Also the compatibility table written out by hand: the aggregation codes each alternative serves.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/wire/aggregation_state.h"
#include "runtime/serialization/serialization_testing.h"

namespace mvl::query::testing {

// Keeps an absent buffer apart from an empty one, since the tests rely on seeing which of the two
// a reader stored.
inline std::string text(const state_buffer& b) {
    if (!b) return "null";
    return b->empty() ? "\"\"" : mvl::serialization::testing::to_hex(b->data(), b->size());
}
// Nanoseconds are not padded, so -1.250 means second -1 plus 250 nanoseconds, not a decimal
// fraction. The null time prints its two smallest int64 values as they are.
inline std::string text(const mvl::timespec& t) {
    return fmt::format("{}.{}", t.seconds, t.nanoseconds);
}
// A NaN's sign depends on the operation that made it and means nothing here.
inline std::string text(double v) {
    // Without a format specifier whole values print without a fraction, so 2.0 appears as "2" in
    // the expected strings.
    return std::isnan(v) ? std::string("nan") : fmt::format("{}", v);
}
// The 64-bit overloads print integers exactly. Going through double would round large values, and
// with one of them absent a call with that type would be ambiguous.
inline std::string text(std::int64_t v) {
    return fmt::format("{}", v);
}
inline std::string text(std::uint64_t v) {
    return fmt::format("{}", v);
}

// The type of p.value picks the text() overload. Built-in types are only looked up where the
// template is defined, so an overload for another such type must stand above this point.
template <class Point>
std::string point_text(const char* name, const Point& p) {
    return fmt::format("{} {} c{} v={}", name, text(p.timestamp), p.count, text(p.value));
}

// Entries are sorted because the expected string must not depend on the map's iteration order. The
// order is that of text, not of numbers: "10:1" comes before "9:1". In the format string the
// doubled braces print as the literal braces around the entries.
template <class Map>
std::string map_text(const Map& map) {
    std::vector<std::string> entries;
    for (const auto& [key, seen] : map) entries.push_back(fmt::format("{}:{}", text(key), seen));
    std::sort(entries.begin(), entries.end());
    return fmt::format("distinct {{{}}}", fmt::join(entries, ", "));
}

// Per alternative index, the aggregation codes it serves; an empty list means every code.
inline const std::vector<std::vector<int>>& served_codes() {
    // The table below is indexed by position, five alternatives to a line, so the line starting
    // with double_sums begins at index 10. Inserting a row shifts the meaning of all later ones.
    static const std::vector<int> points = {0, 1, 2, 3, 16, 17, 21};
    static const std::vector<int> sums = {4, 7, 9, 10, 32, 18};
    // Differs from sums only by code 5, so double_sum (index 10) serves it and int64_sum (index
    // 11) does not.
    static const std::vector<int> double_sums = {4, 5, 7, 9, 10, 32, 18};
    // Left empty on purpose: serves() reads an empty list as every code, not as none. It stands at
    // indexes 0 and 2.
    static const std::vector<int> all;
    static const std::vector<std::vector<int>> served = {
        all,         {8},    all,    points, points,
        points,      points, points, points, {8},
        double_sums, sums,   {8},    {8},    {8},
        {29},        {29},   {29},   {29},   {33},
        {33},        {6},    {11},   {11},   {12, 13, 14, 15},
        {19},        {20},   {22},   {22},   {22},
        {22},
    };
    return served;
}

// An index beyond the table throws from at() instead of giving an answer. For example, serves(10,
// 5) is true and serves(11, 5) is false.
inline bool serves(std::size_t index, int code) {
    const std::vector<int>& codes = served_codes().at(index);
    return codes.empty() || std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Cases use literal indexes, so they pin the order of the variant's alternatives as well as their
// contents. Indexes 0 to 14 return from the first switch and 15 to 30 from the second. The helpers
// sit between the two because a case label may not jump over an initialised variable in its scope.
inline std::string describe(const aggregation_state& state) {
    if (state.valueless_by_exception()) return "valueless";
    switch (state.index()) {
        case 0:
            return "none";
        case 1:
            return fmt::format("count {}", std::get<1>(state).count);
        case 2:
            return "unaggregable";
        case 3:
            return point_text("blob_point", std::get<3>(state));
        case 4:
            return point_text("double_point", std::get<4>(state));
        case 5:
            return point_text("int64_point", std::get<5>(state));
        case 6:
            return point_text("timestamp_point", std::get<6>(state));
        case 7:
            return point_text("string_point", std::get<7>(state));
        case 8:
            return point_text("symbol_point", std::get<8>(state));
        case 9:
            return fmt::format("counted_buffer9 c{} {}", std::get<9>(state).count,
                               text(std::get<9>(state).buffer));
        case 10:
            return fmt::format("double_sum c{} {}", std::get<10>(state).count,
                               text(std::get<10>(state).accumulator));
        case 11: {
            // Both accumulators are printed, so a reader that fills only one of them is noticed.
            const auto& s = std::get<11>(state);
            return fmt::format("int64_sum c{} {} {}", s.count, text(s.double_accumulator), s.int_accumulator);
        }
        case 12:
            return fmt::format("counted_buffer12 c{} {}", std::get<12>(state).count,
                               text(std::get<12>(state).buffer));
        case 13:
            return fmt::format("counted_buffer13 c{} {}", std::get<13>(state).count,
                               text(std::get<13>(state).buffer));
        case 14:
            return fmt::format("counted_timestamp c{} {}", std::get<14>(state).count,
                               text(std::get<14>(state).value));
    }
    // Serves six alternatives with the same field names but different types. text() is chosen per
    // field, so the result may be an integer or a double.
    auto adjacency_text = [](const char* name, const auto& s) {
        return fmt::format("{} c{} {} {} {} r{}", name, s.count, text(s.first_value), text(s.last_value),
                           text(s.timestamp), text(s.result));
    };
    // Each end of the spread is a full point with its own timestamp and count, separate from the
    // count of the state.
    auto spread_text = [](const char* name, const auto& s) {
        return fmt::format("{} c{} [{}] [{}]", name, s.count, point_text("min", s.minimum),
                           point_text("max", s.maximum));
    };
    // Looping over sums lets one helper print the two, three or four sums of indexes 24 to 26.
    auto moments_text = [](const auto& s) {
        std::vector<std::string> sums;
        for (double v : s.sums) sums.push_back(text(v));
        return fmt::format("moments c{} {}", s.count, fmt::join(sums, " "));
    };
    switch (state.index()) {
        case 15:
            return adjacency_text("blob_adjacency", std::get<15>(state));
        case 16:
            return adjacency_text("double_adjacency", std::get<16>(state));
        case 17:
            return adjacency_text("int64_adjacency", std::get<17>(state));
        case 18:
            return adjacency_text("timestamp_adjacency", std::get<18>(state));
        case 19:
            return adjacency_text("double_changes", std::get<19>(state));
        case 20:
            return adjacency_text("int64_changes", std::get<20>(state));
        case 21: {
            const auto& s = std::get<21>(state);
            return fmt::format("geometric c{} {} {}", s.count, text(s.product), s.exponent);
        }
        case 22:
            return spread_text("double_spread", std::get<22>(state));
        case 23:
            return spread_text("int64_spread", std::get<23>(state));
        case 24:
            return moments_text(std::get<24>(state));
        case 25:
            return moments_text(std::get<25>(state));
        case 26:
            return moments_text(std::get<26>(state));
        case 27:
            return map_text(std::get<27>(state).values);
        case 28:
            return map_text(std::get<28>(state).values);
        case 29:
            return map_text(std::get<29>(state).values);
        case 30:
            return map_text(std::get<30>(state).values);
    }
    // Reached by an index without a case, so a newly added alternative shows up as "?" until it
    // gets one.
    return "?";
}

}  // namespace mvl::query::testing
