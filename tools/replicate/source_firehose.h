// The firehose name that the source's node configuration gives at
// global.cluster.persisted_firehose.
//
// The configuration holds secrets (cloud keys): no message quotes it, they name the key path.
// A source without a firehose (the empty name) cannot be replicated, nor one whose firehose name
// cannot stand between double quotes in query text. Every refusal is std::runtime_error.
// Pure function, any thread.
#pragma once

#include <string>
#include <string_view>

namespace mvl::replicate {

std::string check_source_firehose(std::string_view configuration_text);

}  // namespace mvl::replicate
