/*
 * Answers an empty text itself and leaves null and overlong texts to check_string.
 */
#include "client/api/query_entry.h"

namespace mvl::api {

std::optional<std::string_view> check_query_text(const char* query) {
    if (query != nullptr && query[0] == '\0') return std::nullopt;
    return check_string(query, "query", max_query_length);
}

}  // namespace mvl::api
