// Arbitrary bytes as tolvask's configuration file: the reading either applies the file or fails
// with a code of the JSON category (or the JSON library's error for text it cannot read),
// and a failed reading names the key it stopped at. Validation then accepts or refuses with a
// text; nothing else leaves.
//
// Allocation bound: 1 MiB + 64 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "fuzz/allocation_bound.h"
#include "runtime/errors/json_category.h"
#include "tools/feed/feed_configuration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mvl::feed;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {  // a syntax error, or a number out of range
        return 0;
    }
    feed_configuration configuration = default_feed_configuration();
    configuration_key_error error;
    const auto code = read_configuration_keys(document, configuration, error);
    if (code) {
        if (&code.category() != &mvl::json::json_category()) std::abort();
        // Only a document that is not an object fails without a key.
        if (error.path.empty() != !document.is_object()) std::abort();
        return 0;
    }
    if (configuration.push_delay.count() < 0 || configuration.idle_timeout.count() < 0) {
        std::fprintf(stderr, "a negative duration was read\n");
        std::abort();
    }
    try {
        validate_feed_configuration(configuration);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
