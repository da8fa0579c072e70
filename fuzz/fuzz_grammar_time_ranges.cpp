// Any byte string through the time range specification and the range generator: each parse
// must end (never hang, crash or exhaust memory, whatever step it names), a hard failure must
// carry a message, and every range built must have its begin not after its end. Times of day are
// not held to an order: they are kept as written, and a second one before the first is the night
// between them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "query/grammar/time_ranges_clause_parsers.h"
#include "query/grammar/top_rule.h"

namespace {

template <class Grammar>
void check(const Grammar& grammar, const mvl::query::expectation_slot& slot, std::string_view text) {
    auto out = mvl::query::run_top_rule<mvl::query::time_ranges_spec>(grammar.start, slot, text);
    if (out.hard_failure && out.message.empty()) std::abort();
    if (!out.matched) return;
    if (out.value.ranges.size() > mvl::query::max_generated_ranges) std::abort();
    for (const auto& r : out.value.ranges)
        if (r.end < r.begin) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const mvl::query::parse_clock clock;
    mvl::query::expectation_slot slot;
    mvl::query::time_ranges_spec_parser spec(&slot);
    check(spec, slot, text);
    mvl::query::time_ranges_generator_parser generator;
    check(generator, slot, text);
    return 0;
}
