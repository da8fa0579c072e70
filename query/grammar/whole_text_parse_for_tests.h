// Test helper of the grammar tests: runs a start rule under the top rule and expects it to
// consume the whole text (a GoogleTest failure names the text and the report otherwise).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "query/grammar/top_rule.h"

namespace mvl::query {

template <class Attribute, class Start>
Attribute parse_whole(const Start& start, const std::string& text) {
    expectation_slot slot;
    auto out = run_top_rule<Attribute>(start, slot, text);
    EXPECT_TRUE(out.matched && out.consumed == text.size()) << text << ": " << out.message;
    return out.value;
}

}  // namespace mvl::query
