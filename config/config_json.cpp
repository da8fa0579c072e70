/*
 * Maps JSON text to a node_configuration and back, and words the error when the text does not fit.
 * parse runs the JSON parser, normalizes the log level, then lets from_json walk the members that
 * visit_members lists. Sections recurse through map_member and map_section_value, while other
 * members go through the convert overload for their type. The first failure stops further mapping
 * and is kept in a key_error, whose path grows as the recursion returns. Values that may hold
 * credentials stay out of the messages. to_json walks the same members through to_value.
 */
#include "config/config_json.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "config/config_text.h"
#include "config/json_prefix_keys.h"
#include "runtime/errors/json_category.h"
#include "runtime/platform/endpoint_text.h"

namespace mvl::config {
namespace {

using json = nlohmann::json;
using boost::system::error_code;
using mvl::json::json_error;

// Lets map_member tell lists apart, since a list is stored even when one of its elements fails to
// convert.
template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

// A type counts as a section when visit_members accepts it. This choice decides between recursion
// and a single conversion, both in reading and in writing.
template <class T>
concept section = requires(T& t) {
    visit_members(t, [](std::string_view, auto&) {});
};

error_code fail(json_error e) {
    return mvl::json::make_error(e);
}

// A floating number taken into an unsigned member: truncated toward zero. Values that no
// unsigned number holds (negative beyond -1, 2^64 and above, NaN) are refused.
bool float_to_unsigned(double d, std::uint64_t& out) {
    // The negated form also refuses NaN, for which both comparisons are false, and the bounds keep
    // the cast below defined. Thus -0.5 gives 0, 3.9 gives 3, and -1.0 is refused.
    if (!(d > -1.0 && d < 18446744073709551616.0)) return false;
    out = d <= 0.0 ? 0 : static_cast<std::uint64_t>(d);
    return true;
}

// The parser stores a negative integer as signed, so -1 fails here just as a string does.
error_code read_unsigned(const json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return {};
    }
    if (v.is_number_float() && float_to_unsigned(v.get<double>(), out)) return {};
    return fail(json_error::expected_number);
}

// ---- conversion of one value by the member's kind ----

error_code convert(const json& v, bool& out) {
    if (!v.is_boolean()) return fail(json_error::expected_boolean);
    out = v.get<bool>();
    return {};
}

// bool is excluded because std::is_unsigned_v holds for it too, and it has its own overload. Wider
// values wrap: 70000 read into a 16-bit member becomes 70000 - 65536 = 4464.
template <class T>
requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool>) error_code convert(const json& v, T& out) {
    std::uint64_t wide = 0;
    if (auto e = read_unsigned(v, wide)) return e;
    out = static_cast<T>(wide);  // the member's low bits, no range check
    return {};
}

// The number is a count in the duration's own unit, the same count that to_value writes.
error_code convert(const json& v, duration& out) {
    std::uint64_t count = 0;
    if (auto e = read_unsigned(v, count)) return e;
    out = duration(count);
    return {};
}

// Floating numbers are refused, even 1.0. An unsigned value above 2^63 - 1 wraps, so 2^64 - 1
// arrives as -1.
error_code convert(const json& v, std::int64_t& out) {
    if (!v.is_number_integer()) return fail(json_error::expected_integer);
    out = v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>()) : v.get<std::int64_t>();
    return {};
}

// Takes numbers only; names have to be replaced by normalize_log_level beforehand. That function
// stores a signed integer while the parser yields unsigned ones for non-negative numbers, so both
// kinds are accepted. Only the low byte counts: 257 becomes 1.
error_code convert(const json& v, log_level& out) {
    if (!v.is_number_integer()) return fail(json_error::expected_integer);
    const auto wide =
        v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
    out = static_cast<log_level>(static_cast<std::uint8_t>(wide));
    return {};
}

error_code convert(const json& v, double& out) {
    if (!v.is_number()) return fail(json_error::expected_number);
    out = v.get<double>();
    return {};
}

error_code convert(const json& v, std::string& out) {
    if (!v.is_string()) return fail(json_error::expected_string);
    out = v.get<std::string>();
    return {};
}

error_code convert(const json& v, secret_text& out) {
    if (!v.is_string()) return fail(json_error::expected_string);
    out = secret_text(v.get<std::string>());
    return {};
}

error_code convert(const json& v, std::filesystem::path& out) {
    if (!v.is_string()) return fail(json_error::expected_string);
    out = std::filesystem::path(v.get_ref<const std::string&>());
    return {};
}

// Only invalid_argument is reworded as an endpoint error; other codes reach the caller unchanged.
error_code convert(const json& v, endpoint& out) {
    if (!v.is_string()) return fail(json_error::expected_string);
    const error_code e = endpoint_from_text(v.get_ref<const std::string&>(), out);
    if (e == boost::system::errc::invalid_argument) return fail(json_error::expected_endpoint);
    return e;
}

error_code convert(const json& v, id& out) {
    if (!v.is_string()) return fail(json_error::expected_string);
    if (id_from_text(v.get_ref<const std::string&>(), out)) return fail(json_error::expected_id);
    return {};
}

error_code map_section_value(const json& v, section auto& destination, error_code code, key_error& record);

// Reached for tiers inside a list. As the inner record is discarded, the reported path ends at the
// list's key and the offending value is the whole list.
error_code convert(const json& v, tier& out) {
    key_error private_record;  // only the code of an element comes out
    return map_section_value(v, out, {}, private_record);
}

// The destination arrives as a copy of the member's present list, and resize keeps its leading
// elements. A tier that leaves out a key therefore retains what the tier at the same position had.
// After a failure at element i, the elements before i are converted and those after it are not.
template <class T>
error_code convert(const json& v, std::vector<T>& out) {
    if (!v.is_array()) return fail(json_error::expected_array);
    out.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (auto e = convert(v[i], out[i])) return e;
    return {};
}

// ---- failures ----

const char* kind_name(const json& v);

// Overload resolution prefers this non-template for secret_text; other types fall to the template
// below. Only the argument's type matters, not its value.
bool is_credential(const secret_text&) {
    return true;
}
template <class T>
bool is_credential(const T&) {
    return false;
}

// A section with a credential anywhere below it (aws and every section above it).
template <class T>
bool holds_credential(const T& member) {
    if constexpr (section<T>) {
        bool found = false;
        visit_members(member,
                      [&](std::string_view, const auto& inner) { found = found || holds_credential(inner); });
        return found;
    } else {
        return is_credential(member);
    }
}

// Called once per level while map_member returns, innermost first. A bad level is recorded as
// "log_level", then becomes "logger.log_level" and finally "local.logger.log_level".
template <class T>
void record_failure(key_error& record, std::string_view key, const error_code& code, const json& value,
                    const T& member) {
    // A code already present means that a deeper level recorded the failure, so only the path is
    // extended. The record must therefore come in without a failed code.
    if (record.code.failed()) {
        record.key_path = fmt::format("{}.{}", key, record.key_path);
        return;
    }
    record.code = code;
    record.key_path = std::string(key);
    // The member's type decides, not the value found: a string given where a section with
    // credentials belongs may itself be a credential. In that case only its JSON kind is kept.
    record.value_withheld = holds_credential(member);
    record.withheld_kind = !record.value_withheld  ? ""
                           : is_credential(member) ? "credential"
                                                   : kind_name(value);
    record.offending_value = record.value_withheld ? json() : value;
}

// ---- mapping ----

template <class T>
error_code map_member(const json& object, std::string_view key, T& member, error_code code,
                      key_error& record);

// The members of a section that was found as `v`.
error_code map_section_value(const json& v, section auto& destination, error_code code, key_error& record) {
    // Not recorded here: map_member does that under the section's own key.
    if (!v.is_object()) return fail(json_error::expected_object);
    visit_members(destination, [&](std::string_view key, auto& member) {
        code = map_member(v, key, member, code, record);
    });
    return code;
}

// A key absent from the document leaves the member as it was, and document keys that match no
// member are never looked at. An explicit null is not absence: it reaches a conversion and fails.
template <class T>
error_code map_member(const json& object, std::string_view key, T& member, error_code code,
                      key_error& record) {
    // visit_members goes on to the remaining members after a failure, so this early return is what
    // preserves the first error.
    if (code.failed()) return code;
    const auto found = object.find(key);
    if (found == object.end()) return code;
    if constexpr (section<T>) {
        // Sections are filled in place, so members mapped before a failure keep their new values.
        code = map_section_value(*found, member, code, record);
    } else {
        T converted = member;  // the member changes only when its value converts
        code = convert(*found, converted);
        if (!code.failed())
            member = std::move(converted);
        else if constexpr (is_list<T>::value)
            member = std::move(converted);  // a list may be partly filled
    }
    if (code.failed()) record_failure(record, key, code, *found, member);
    return code;
}

// ---- writing ----

template <class T>
json to_value(const std::vector<T>& list);
// Declared ahead of the bodies because sections can hold lists and lists can hold sections.
json to_value(const section auto& s);

json to_value(bool v) {
    return v;
}
template <class T>
requires(std::is_unsigned_v<T> && !std::is_same_v<T, bool>) json to_value(T v) {
    return static_cast<std::uint64_t>(v);
}
json to_value(std::int64_t v) {
    return v;
}
json to_value(double v) {
    return v;
}
json to_value(duration v) {
    return v.count();
}
// Written as the number, not the name, which is the form convert accepts.
json to_value(log_level v) {
    return static_cast<int>(v);
}
json to_value(const std::string& v) {
    return v;
}
// Written in clear so that the document reads back to the same configuration. Whatever prints the
// result of to_json prints the credentials with it.
json to_value(const secret_text& v) {
    return v.reveal();
}
json to_value(const std::filesystem::path& v) {
    return v.string();
}
json to_value(const endpoint& v) {
    return mvl::sys::endpoint_text(v);
}
json to_value(const id& v) {
    return id_to_text(v);
}

json to_value(const section auto& s) {
    json object = json::object();
    visit_members(
        s, [&](std::string_view key, const auto& member) { object[std::string(key)] = to_value(member); });
    return object;
}

template <class T>
json to_value(const std::vector<T>& list) {
    json array = json::array();
    for (const auto& element : list) array.push_back(to_value(element));
    return array;
}

const char* kind_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null:
            return "null";
        case json::value_t::object:
            return "JSON object";
        case json::value_t::array:
            return "JSON array";
        case json::value_t::string:
            return "string";
        case json::value_t::boolean:
            return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
        case json::value_t::number_float:
            return "number";
        default:
            return "unknown";
    }
}

// The names of the sections that hold a credential among their own members (aws).
template <class T>
void collect_credential_sections(const T& s, std::string_view name, std::vector<std::string>& out) {
    if constexpr (section<T>) {
        // Only a section's own members count, unlike in holds_credential. Otherwise every section
        // above would be listed too, and syntax errors far from a credential would lose their
        // quoted line.
        bool direct = false;
        visit_members(s, [&](std::string_view key, const auto& inner) {
            direct = direct || is_credential(inner);
            collect_credential_sections(inner, key, out);
        });
        if (direct) out.emplace_back(name);
    }
}

bool inside_credential_section(std::string_view prefix) {
    // Built once, from a default configuration, since the names depend on member types and not on
    // values.
    static const std::vector<std::string> sections = [] {
        std::vector<std::string> names;
        collect_credential_sections(node_configuration{}, "", names);
        return names;
    }();
    // Keys are compared by name alone, at whatever depth they enclose the position.
    for (const auto& key : enclosing_member_keys(prefix))
        for (const auto& name : sections)
            if (key == name) return true;
    return false;
}

// "At line N: message.\n" + the line + "\n" + a caret under the byte where the parser stopped.
std::string syntax_message(std::string_view text, std::size_t position, const error_code& code) {
    // The parser counts bytes from 1, and the result is clamped to the text. For "{\n  x" and
    // position 5, at is 4, the line number 2 and line_start 2, so the caret follows two spaces.
    const std::size_t at = std::min(position > 0 ? position - 1 : 0, text.size());
    const std::string_view before = text.substr(0, at);
    std::size_t line_number = 1;
    for (const char c : before) line_number += c == '\n';
    const auto last_newline = before.rfind('\n');
    const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    // The search starts at the error position, so the quoted line runs past the caret to its end.
    // Stopping at a carriage return keeps it out of the message.
    auto line_end = text.find_first_of("\r\n", at);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    // Inside a section with credentials any line may hold one, whatever key it follows and
    // however that key is spelled: none of them is quoted.
    if (inside_credential_section(text.substr(0, at)))
        return fmt::format("At line {}: {}.\n(line not shown: it lies in a section that holds credentials)",
                           line_number, code.message());
    // A line that names a credential key may hold its value: the message never quotes it.
    for (const std::string_view key : {"access_key_id", "secret_key", "encryption_key_id"})
        if (line.find(key) != std::string_view::npos)
            return fmt::format("At line {}: {}.\n(line not shown: it names the credential '{}')", line_number,
                               code.message(), key);
    return fmt::format("At line {}: {}.\n{}\n{}^", line_number, code.message(), line,
                       std::string(at - line_start, ' '));
}

}  // namespace

// Replaces a level name at local.logger.log_level by its number, and has to run before from_json.
// If a step of the path is absent or has another type, the document stays untouched and from_json
// judges it.
void normalize_log_level(json& document) {
    if (!document.is_object()) return;
    const auto local = document.find("local");
    if (local == document.end() || !local->is_object()) return;
    const auto logger = local->find("logger");
    if (logger == local->end() || !logger->is_object()) return;
    const auto level = logger->find("log_level");
    if (level == logger->end() || !level->is_string()) return;
    std::string name = level->get<std::string>();
    // ASCII only: under a Turkish single-byte locale std::tolower('I') is not 'i'.
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view names[] = {"detailed", "debug", "info", "warning", "error", "panic"};
    // The position in names is the level: "WARNING" is lowered and becomes 3. A name not in the
    // list leaves 0, the same number as "detailed".
    int number = 0;
    for (int i = 0; i < 6; ++i)
        if (name == names[i]) number = i;
    *level = number;
}

// Fills the configuration in place and returns the first failure, with details in record. After a
// failure, members visited earlier hold their new values, so the configuration may be partly
// updated.
error_code from_json(const json& document, node_configuration& configuration, key_error& record) {
    if (!document.is_object()) {
        record.code = fail(json_error::expected_object);
        record.key_path.clear();
        record.offending_value = json();
        return record.code;
    }
    error_code code;
    visit_members(configuration, [&](std::string_view key, auto& member) {
        code = map_member(document, key, member, code, record);
    });
    return code;
}

json to_json(const node_configuration& configuration) {
    return to_value(configuration);
}

// dump throws json::type_error if a string in the configuration is not valid UTF-8.
std::string to_json_text(const node_configuration& configuration) {
    return to_json(configuration).dump();
}

// An empty result means success. Syntax errors are reported by line and mapping errors by key
// path, each with its code. A null text is parsed as empty input, which the parser rejects.
parse_result parse(const char* text, node_configuration& configuration) {
    const std::string_view view = text ? std::string_view(text) : std::string_view();
    json document;
    try {
        document = json::parse(view);
    } catch (const json::parse_error& e) {
        // The parser's numeric error id becomes the code's value within the JSON category.
        const error_code code(e.id, mvl::json::json_category());
        return {syntax_message(view, e.byte, code), code};
    }
    normalize_log_level(document);
    // Has to be new for each run, since record_failure takes a code already in it for a deeper
    // failure.
    key_error record;
    if (!from_json(document, configuration, record)) return {};
    if (record.value_withheld)
        return {fmt::format("At key '{}': {}.\n<{}>: (value not shown)", record.key_path,
                            record.code.message(), record.withheld_kind),
                record.code};
    return {fmt::format("At key '{}': {}.\n<{}>: {}", record.key_path, record.code.message(),
                        kind_name(record.offending_value), record.offending_value.dump(4)),
            record.code};
}

}  // namespace mvl::config
