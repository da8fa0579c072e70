/*
 * Checks the arguments of three alias listing calls, copies them into the matching request and
 * passes that on with a separate cut for the merged list. The handle is tested first, because it
 * is dereferenced in the final call and because its error wins when the maximum is bad too.
 */
#include "client/requests/listing_requests.h"

#include <algorithm>

#include "client/api/handle.h"
#include "client/requests/alias_listing.h"

namespace mvl::client {

namespace {

// The maximum must not be negative: the cast would make it huge and the clamp would then give
// 4294967295. A maximum of 10 stays 10.
std::uint64_t cut_at(std::int64_t maximum) noexcept {
    return std::min(static_cast<std::uint64_t>(maximum), listing_cut_limit);
}

}  // namespace

mvl_error_t prefix_get(api::handle* h, std::uint8_t mode, std::string_view affix, std::int64_t maximum,
                       alias_list& out, bool flag) {
    if (!api::is_valid_handle(h)) return MVL_E_INVALID_HANDLE;
    if (maximum <= 0) return MVL_E_INVALID_ARGUMENT;
    affix_listing request;
    request.affix = as_bytes(affix);
    request.kind = mode;
    // Here the caller's maximum travels in second; the other two requests have a maximum field for
    // it.
    request.second = static_cast<std::uint64_t>(maximum);
    request.flag = flag;
    return list_aliases_by_affix(*h, out, request, cut_at(maximum));
}

mvl_error_t prefix_suffix_get(api::handle* h, std::uint8_t mode, std::string_view prefix,
                              std::string_view suffix, std::int64_t maximum, alias_list& out, bool flag) {
    if (!api::is_valid_handle(h)) return MVL_E_INVALID_HANDLE;
    if (maximum <= 0) return MVL_E_INVALID_ARGUMENT;
    list_by_affixes_request request;
    request.prefix = as_bytes(prefix);
    request.suffix = as_bytes(suffix);
    request.hint = mode;
    request.maximum = static_cast<std::uint64_t>(maximum);
    request.flag = flag;
    return list_aliases_by_affixes(*h, out, request, cut_at(maximum));
}

mvl_error_t type_get(api::handle* h, alias_list& out, std::uint8_t entry_type, std::int64_t maximum) {
    if (!api::is_valid_handle(h)) return MVL_E_INVALID_HANDLE;
    if (maximum < 0) return MVL_E_INVALID_ARGUMENT;
    // Replaced before the request is filled, so the request carries the largest signed 64-bit
    // value and cut_at brings the cut down to 4294967295.
    if (maximum == 0) maximum = 0x7FFFFFFFFFFFFFFF;
    list_by_type_request request;
    request.entry_type = entry_type;
    request.maximum = static_cast<std::uint64_t>(maximum);
    return list_aliases_by_type(*h, out, request, cut_at(maximum));
}

}  // namespace mvl::client
