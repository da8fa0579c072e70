// Any byte string through the two table lists and the SELECT FROM clause with its ASOF join:
// each parse must end (never crash or hang), a hard failure must carry a message, and a match
// must hold what the grammar promises: at least one table, no AS_TABLES entry in a plain list,
// and a join whose kind agrees with the parts it fills.
//
// Allocation bound: 64 MiB + 512 bytes per input byte (a time join may cut its range into up to
// a million generated ranges; the lists and the parsers' own state take the rest).
// libFuzzer options: -max_len=4096
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "fuzz/allocation_bound.h"
#include "query/grammar/from_parsers.h"
#include "query/grammar/join_clause_parser.h"
#include "query/grammar/time_point_parsers.h"
#include "query/grammar/top_rule.h"

namespace {

using namespace mvl::query;

template <class Attribute, class Grammar>
top_rule_outcome<Attribute> run(std::string_view text) {
    expectation_slot slot;
    Grammar grammar(&slot);
    auto out = run_top_rule<Attribute>(grammar.start, slot, text);
    if (out.hard_failure && out.message.empty()) std::abort();
    if (out.matched && out.consumed > text.size()) std::abort();
    return out;
}

bool holds_as_tables(const from_list& list) {
    for (const auto& source : list)
        if (source.index() == as_tables_source) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const mvl::fuzz::allocation_bound bound((std::size_t{64} << 20) + 512 * size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const parse_clock clock;

    const auto plain = run<from_list, from_parser>(text);
    if (plain.matched && (plain.value.empty() || holds_as_tables(plain.value))) std::abort();
    const auto qualified = run<from_list, from_qualified_parser>(text);
    if (qualified.matched && qualified.value.empty()) std::abort();

    const auto joined = run<joined_keys, joined_from_parser>(text);
    if (!joined.matched) return 0;
    const joined_keys& keys = joined.value;
    if (keys.left_tables.empty()) std::abort();
    switch (keys.kind) {
        case join_type::none:
            if (!(keys == joined_keys(keys.left_tables, joined_table()))) std::abort();
            break;
        case join_type::asof_left:
        case join_type::asof_right:
        case join_type::asof_full:
            if (keys.right_tables.empty() || !(keys.time_ranges == time_ranges_spec())) std::abort();
            break;
        case join_type::asof_right_time:
            if (!keys.right_tables.empty() || !(keys.interpolation == interpolation_spec())) std::abort();
            break;
        default:
            std::abort();
    }
    return 0;
}
