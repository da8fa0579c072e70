/*
 * Parses the configuration text as JSON, walks down three nested keys and returns the string found
 * there. nested_config_value does each step and throws when it fails, so the outermost problem
 * decides the message. The name itself is tested last, for emptiness and then for characters that
 * would break a quoted name.
 */
#include "tools/replicate/source_firehose.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "tools/replicate/firehose_window.h"

namespace mvl::replicate {

namespace {

// Returns a reference into the given value, which must outlive it. A value that is not an object
// is refused like one that lacks the key; the path serves only the message.
const nlohmann::json& nested_config_value(const nlohmann::json& value, const char* key,
                                          std::string_view path) {
    if (!value.is_object() || !value.contains(key))
        throw std::runtime_error(
            fmt::format("Malformed config got no nested key named '{}' (at {}).", key, path));
    return value.at(key);
}

}  // namespace

std::string check_source_firehose(std::string_view configuration_text) {
    // Declared outside the try block because the references taken below point into it.
    nlohmann::json root;
    try {
        root = nlohmann::json::parse(configuration_text.begin(), configuration_text.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own text shows what it last read: only the place is kept.
        throw std::runtime_error(fmt::format(
            "Got a syntax error at byte {} while trying to parse the source cluster's configuration.",
            e.byte));
    }
    const nlohmann::json& global = nested_config_value(root, "global", "global");
    const nlohmann::json& cluster = nested_config_value(global, "cluster", "global/cluster");
    const nlohmann::json& value =
        nested_config_value(cluster, "persisted_firehose", "global/cluster/persisted_firehose");
    if (!value.is_string())
        throw std::runtime_error("Malformed config got no string at global/cluster/persisted_firehose.");
    // Copied out, since the parsed document is gone once the function returns.
    std::string name = value.get<std::string>();
    if (name.empty())
        throw std::runtime_error("The source cluster does not have a firehose (needed by ambrelo)");
    if (!quotable_name(name))
        throw std::runtime_error(
            fmt::format("The source cluster's firehose name {:?} holds a double quote or a control "
                        "character: it cannot be "
                        "queried.",
                        name));
    return name;
}

}  // namespace mvl::replicate
