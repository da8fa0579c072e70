// Helpers of the arithmetic tests: values compared exactly (doubles by their bits, so NaN
// payloads and the sign of zero count) and one binary node evaluated through its dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "query/evaluation/binary_dispatch.h"

namespace mvl::query::testing {

inline bool same_double(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <class T>
bool same_element(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, double>)
        return same_double(a, b);
    else
        return a == b;
}

template <class T>
bool same_rows(std::span<const T> a, std::span<const T> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_element(a[i], b[i])) return false;
    return true;
}

// Same alternative and same content; views compare by their rows.
inline bool same_value(const condition_value& a, const condition_value& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&b](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>)
                return same_double(x, y);
            else if constexpr (std::is_same_v<T, std::vector<double>>)
                return same_rows<double>(x, y);
            else if constexpr (std::is_same_v<T, std::span<const blob_element>>)
                return x.data() == y.data() && x.size() == y.size();
            else if constexpr (requires { typename T::element_type; })
                return same_rows<std::remove_const_t<typename T::element_type>>(x, y);
            else
                return x == y;
        },
        a);
}

inline condition_value evaluate_binary(condition_dispatcher dispatch, const condition_value& left,
                                       const condition_value& right) {
    value_slot out;
    dispatch(out, node_binding{left}, right);
    EXPECT_TRUE(out.has_value());
    return out ? std::move(*out) : null_truth();
}

}  // namespace mvl::query::testing
