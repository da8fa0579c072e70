/*
 * Builds internal entry names by formatting and takes bucket names apart by searching for the last
 * ".bkt.". Searching from the end matters because a table name may contain that text itself, while
 * the number after it cannot. The tag functions check their parts with is_tag_name_part before
 * formatting and return an empty result for a refused part.
 */
#include "runtime/names/entry_names.h"

#include <fmt/format.h>

#include <charconv>

namespace mvl::kernel {

namespace {
constexpr std::string_view bucket_marker = ".bkt.";
constexpr std::size_t table_start = 5;  // after "..ts."
constexpr std::size_t shortest_bucket_name = 12;
}  // namespace

bool is_tag_name_part(std::string_view part) {
    if (part.empty()) return false;
    for (const char c : part) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7e || c == '\'') return false;
    }
    return true;
}

api::entry_key bucket_entry_name(std::string_view table, std::int64_t bucket) {
    // The width is a minimum that counts the sign: -1 gives "-" and 17 digits, while a 19-digit
    // number is written whole.
    return api::entry_key{fmt::format("..ts.{}.bkt.{:0{}}", table, bucket, bucket_number_width)};
}

api::entry_key bucket_prefix_entry_name(std::string_view table) {
    return api::entry_key{fmt::format("..ts.{}.bkt", table)};
}

std::string_view table_of_bucket_name(std::string_view name) {
    // A name that passes has at least 13 characters, so the substr calls below cannot start past
    // its end and throw.
    if (name.size() <= shortest_bucket_name) return {};
    const std::size_t marker = name.rfind(bucket_marker);
    if (marker == std::string_view::npos) return {};
    if (marker < table_start) return name.substr(table_start);
    return name.substr(table_start, marker - table_start);
}

api::entry_key table_key_of_bucket_name(std::string_view bucket_name) {
    return api::entry_key{table_of_bucket_name(bucket_name)};
}

std::optional<std::int64_t> bucket_number_of_name(std::string_view name) noexcept {
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    const std::size_t marker = name.rfind(bucket_marker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(marker + bucket_marker.size());
    std::int64_t bucket = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bucket);
    // from_chars succeeds on a leading number and stops at the first other character, so the end
    // is compared too: "12x" stops at the x and is refused. A value beyond 64 bits is reported
    // through ec.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return bucket;
}

api::entry_key tag_entry_name(std::string_view tag, std::string_view entry) {
    if (!is_tag_name_part(tag) || !is_tag_name_part(entry)) return {};
    return api::entry_key{fmt::format("..tag.'{}'.'{}'.tag", tag, entry)};
}

std::string tag_entry_prefix(std::string_view tag) {
    if (!is_tag_name_part(tag)) return {};
    return fmt::format("..tag.'{}'.", tag);
}

std::string tag_entry_suffix(std::string_view entry) {
    if (!is_tag_name_part(entry)) return {};
    return fmt::format(".'{}'.tag", entry);
}

}  // namespace mvl::kernel
