// Any byte string through the condition grammar (as the text after WHERE): each parse must return
// a status (never crash, hang or overflow the stack; a pattern that does not compile is error 4),
// a failure must carry a message, and a success none.
//
// Allocation bound: 1 MiB + 512 bytes per input byte (the trees and the parsers' own state).
// libFuzzer options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "query/grammar/grammar_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 512 * size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string message;
    mvl::query::v0::conditional_expression value;
    const auto status = mvl::query::parse_condition_text(text, value, message);
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
    return 0;
}
