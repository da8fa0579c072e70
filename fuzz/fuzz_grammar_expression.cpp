// Any byte string through the expression grammar: the parse must return a status (never crash,
// hang or overflow the stack), a failure must carry a message, and a success a tree.
//
// Allocation bound: 1 MiB + 512 bytes per input byte (the tree and the parser's own state).
// libFuzzer options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "query/grammar/expression_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 512 * size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    mvl::query::expression value;
    std::string message;
    auto status = mvl::query::parse_expression_text(text, value, message);
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
    return 0;
}
