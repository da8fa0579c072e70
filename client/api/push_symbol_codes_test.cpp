#include "client/api/push_symbol_codes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "client/api/c_string_testing.h"

namespace {

using mvl::api::testing::text;

TEST(PushSymbolCodes, EmptyStringsAreTheNullCode) {
    // "x", "", "x" and a name that is a prefix of a longer one: names compare by their length.
    const std::string bytes = "xyz";
    const std::vector<mvl_string_t> rows{text("x"), text(""), text("x"), {bytes.data(), 2}, {nullptr, 0}};
    const auto names = mvl::api::symbol_names_of(rows);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.contains("x"));
    EXPECT_TRUE(names.contains("xy"));

    const mvl::client::symbol_code_map codes{{"x", 7}, {"xy", 0}};
    EXPECT_EQ(mvl::api::symbol_codes_of(rows, codes),
              (std::vector<std::int64_t>{7, mvl::api::null_symbol_code, 7, 0, mvl::api::null_symbol_code}));
    EXPECT_THROW(mvl::api::symbol_codes_of(rows, {{"x", 7}}), std::out_of_range);
}

}  // namespace
