// The request types that produced a result column's data: the union of the request-type sets of
// the requests behind the column, each type once, so that extraction looks each one up once.
// `types_of(request)` gives a request's own set (any range of bytes). Growth past the set's limit
// throws the hashing library's length error. Single-threaded.
#pragma once

#include <tsl/robin_set.h>

#include <cstdint>

namespace mvl::query {

using request_type_set = tsl::robin_set<std::uint8_t>;

template <class Requests, class TypesOf>
request_type_set collect_request_types(const Requests& requests, TypesOf&& types_of) {
    request_type_set all;
    all.reserve(38);  // 64 slots at the set's load limit: more than the request types there are
    for (const auto& request : requests)
        for (std::uint8_t type : types_of(request)) all.insert(type);
    return all;
}

}  // namespace mvl::query
