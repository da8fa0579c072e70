// Any byte string through the expression grammar, the cell-value literal grammar and the FIND
// grammar: each parse must return a status (never crash, hang or overflow the stack), a failure
// must carry a message, and a success a value (a FIND search holds at least one condition).
//
// Allocation bound: 1 MiB + 512 bytes per input byte (the trees and the parsers' own state).
// libFuzzer options: -max_len=16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/allocation_bound.h"
#include "query/grammar/expression_text.h"
#include "query/grammar/grammar_texts.h"

namespace {

void check(const boost::system::error_code& status, const std::string& message) {
    if (status && message.empty()) std::abort();
    if (!status && !message.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((1u << 20) + 512 * size);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string message;
    mvl::query::expression value;
    check(mvl::query::parse_expression_text(text, value, message), message);
    mvl::query::point_value point;
    check(mvl::query::parse_literal_text(text, point, message), message);
    mvl::query::find_request search;
    auto status = mvl::query::parse_find_text(text, search, message);
    check(status, message);
    if (!status && search.conditions.empty()) std::abort();
    return 0;
}
