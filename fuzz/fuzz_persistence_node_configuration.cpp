// Reads arbitrary text as a node configuration. Reading ends in a result, never a crash; when
// it succeeds, the text written back must read again into the same configuration. The JSON
// library's own non-parse exceptions (a number out of range, invalid UTF-8 on output) are the
// caller's to handle, so the harness catches them.
//
// Allocation bound: 1 MiB + 128 bytes per input byte (the JSON document and the configuration read
// from it).
// libFuzzer options: -max_len=65536
#include <boost/asio/error.hpp>
#include <cstdint>
#include <string>

#include "config/config_json.h"
#include "fuzz/allocation_bound.h"
#include "runtime/platform/endpoint_text.h"

namespace {
// Generated host names must not reach the system resolver: every name is unknown here.
const auto no_lookups = mvl::sys::set_name_lookup(
    [](const std::string&, boost::system::error_code& ec) -> std::vector<boost::asio::ip::tcp::endpoint> {
        ec = boost::asio::error::make_error_code(boost::asio::error::host_not_found);
        return {};
    });
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 128 * size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        mvl::config::node_configuration configuration;
        const auto result = mvl::config::parse(text.c_str(), configuration);
        if (result.code.failed() != !result.message.empty()) __builtin_trap();
        if (result.code.failed()) return 0;
        const std::string written = mvl::config::to_json_text(configuration);
        mvl::config::node_configuration again;
        if (mvl::config::parse(written.c_str(), again).code.failed() || !(again == configuration))
            __builtin_trap();
    } catch (const nlohmann::json::exception&) {
    }
    return 0;
}
