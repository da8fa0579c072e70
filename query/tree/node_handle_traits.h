// Whether an alternative of a syntax-tree variant is an operation node (held through a
// recursive_wrapper handle) rather than a leaf held by value: the test that every tree walk's
// generic visitor branches on.
#pragma once

#include <type_traits>

#include "query/tree/recursive_wrapper.h"

namespace mvl::query {

template <class T>
struct is_node_handle : std::false_type {};
template <class N>
struct is_node_handle<variant::recursive_wrapper<N>> : std::true_type {};
template <class T>
inline constexpr bool is_node_handle_v = is_node_handle<T>::value;

}  // namespace mvl::query
