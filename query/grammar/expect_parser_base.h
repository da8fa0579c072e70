// The expectation slot shared by the grammar structures of one parse.
//
// Just before an element that must be present, a rule records a short text naming it ("AS",
// "expression", "cast_type (one of ...)"); when an expectation chain then fails hard, the error
// report names the text recorded last. The slot is a view: the texts are string literals or
// members of the grammar objects, so it is valid exactly as long as the grammar is. One slot per
// parse, on the parsing thread; never cleared during a parse.
#pragma once

#include <string_view>

namespace mvl::query {

using expectation_slot = std::string_view;

// Second base of every grammar structure that records texts; a null slot records nothing.
struct expect_parser_base {
    expectation_slot* slot{nullptr};
    explicit expect_parser_base(expectation_slot* slot_) noexcept : slot(slot_) {}
};

inline void record_expectation(const expect_parser_base& base, std::string_view text) noexcept {
    if (base.slot != nullptr) *base.slot = text;
}

}  // namespace mvl::query
