// Node configuration to and from JSON.
//
// Reading (`parse`) fills a configuration key by key in member order and stops at the first
// value it cannot take: members read before it keep their new values, later ones are left
// alone. Missing keys keep their values; unknown keys are ignored. Failures come back as a
// code of the "json" category and a message naming the line (text that is not JSON) or the
// dotted key path and the offending value (JSON that does not fit). The value of a credential
// (access key, secret key, encryption key id) never appears in a message or in key_error.
//
// Writing (`to_json_text`) gives compact JSON with every key present, keys of each object in
// ascending byte order, non-ASCII bytes unescaped; invalid UTF-8 in a string throws the JSON
// library's type error.
//
// No state between calls; any thread on values it owns.
#pragma once

#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "config/node_configuration.h"

namespace mvl::config {

struct parse_result {
    std::string message;
    boost::system::error_code code;
};

// The first failure of a mapping: its code, the keys from the outermost section down, and a
// copy of the value found at the failing key (null for a credential, or for a section that
// holds one: what was found there may carry the credential's text).
struct key_error {
    boost::system::error_code code;
    std::string key_path;
    nlohmann::json offending_value;
    bool value_withheld = false;
    std::string withheld_kind;  // "credential", or the kind of the value found at such a section
};

parse_result parse(const char* text, node_configuration& configuration);
std::string to_json_text(const node_configuration& configuration);

// Replaces a textual local.logger.log_level by its number (unknown names become 0).
void normalize_log_level(nlohmann::json& document);

// The whole-document mapping behind parse, for callers that already hold a JSON value.
boost::system::error_code from_json(const nlohmann::json& document, node_configuration& configuration,
                                    key_error& record);
nlohmann::json to_json(const node_configuration& configuration);

}  // namespace mvl::config
