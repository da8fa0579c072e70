// Any byte string through the expression grammar: the parse must return a status (never crash,
// hang or overflow the stack), a failure must carry a message, and a success a tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "query/grammar/expression_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    mvl::query::expression value;
    std::string message;
    auto status = mvl::query::parse_expression_text(text, value, message);
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
    return 0;
}
