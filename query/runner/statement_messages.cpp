/*
 * Builds the message texts of statements: names for entry type codes, formatted lines appended to
 * a message list, and the bare text of an error code exception. push_entry_type_message gets its
 * middle argument from entry_type_text; the other functions work independently. No state is kept
 * between calls.
 */
#include "query/runner/statement_messages.h"

#include <fmt/format.h>

namespace mvl::kernel {

// The views refer to string literals, so they stay valid without an owner. The known codes have
// gaps: 3 and 6, for example, come out as "unknown".
std::string_view entry_type_text(std::int8_t type) noexcept {
    switch (type) {
        case -1:
            return "undefined";
        case 0:
            return "blob";
        case 1:
            return "integer";
        case 2:
            return "hset";
        case 4:
            return "hset leaf (internal)";
        case 5:
            return "tag";
        case 7:
            return "tag leaf (internal)";
        case 8:
            return "deque";
        case 9:
            return "deque leaf (internal)";
        case 17:
            return "stream";
        case 18:
            return "timeseries";
        case 20:
            return "double bucket (internal)";
        case 21:
            return "blob bucket (internal)";
        case 22:
            return "int64 bucket (internal)";
        case 23:
            return "timestamp bucket (internal)";
        case 24:
            return "string bucket (internal)";
        case 30:
            return "double bucket index (internal)";
        case 31:
            return "blob bucket index (internal)";
        case 32:
            return "int64 bucket index (internal)";
        case 33:
            return "timestamp bucket index (internal)";
        case 34:
            return "string bucket index (internal)";
        case 50:
            return "directory (internal)";
        default:
            return "unknown";
    }
}

}  // namespace mvl::kernel

namespace mvl::query {

void push_formatted_message(message_list& messages, std::string_view format, const api::entry_key& table) {
    // fmt::runtime is needed because the format is known at run time, while fmt checks a plain
    // format argument during compilation.
    messages.push_back(fmt::format(fmt::runtime(format), table.alias));
}

void push_entry_type_message(message_list& messages, std::string_view format, std::string_view alias,
                             std::int8_t type, std::string_view column) {
    messages.push_back(fmt::format(fmt::runtime(format), alias, kernel::entry_type_text(type), column));
}

std::string query_error_text(const boost::system::system_error& e) {
    const std::string_view text = e.what();
    const std::string described = ": " + e.code().what();
    // For a what() of "bad table: E" and a code whose own text is "E", the ending is 3 of 12
    // characters and "bad table" remains. The strict comparison sends an empty text, where what()
    // is just the ending, to the code's message.
    if (text.size() > described.size() && text.ends_with(described))
        return std::string(text.substr(0, text.size() - described.size()));
    return e.code().message();
}

// The integer arrives as text because int64 cannot hold it; 9223372036854775808 is the first value
// above the range.
std::string wide_integer_message(std::string_view text, std::string_view place) {
    return fmt::format(
        "The integer {} for {} is outside the signed 64-bit range from -9223372036854775808 to "
        "9223372036854775807; only a DOUBLE column takes it.",
        text, place);
}

}  // namespace mvl::query
