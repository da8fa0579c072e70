/*
 * Tests that random_fill() refuses bad arguments with the generic error and otherwise fills
 * exactly the range it was given. Randomness cannot be compared with expected bytes, so the second
 * test uses bounds that chance will practically never break.
 */
#include "runtime/crypto/random_fill.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace mvl::crypto {
namespace {

TEST(RandomFill, RefusesANullBufferOrAnEmptySizeAndLeavesTheBufferAlone) {
    ASSERT_GE(sodium_init(), 0);
    std::array<std::uint8_t, 8> untouched{};
    const boost::system::error_code invalid = make_error_code(boost::system::errc::invalid_argument);
    EXPECT_EQ(random_fill(nullptr, 16), invalid);
    EXPECT_EQ(random_fill(nullptr, 0), invalid);
    EXPECT_EQ(random_fill(untouched.data(), 0), invalid);
    // Value and category are checked apart from the comparison above, since callers may see the
    // bare number 22.
    EXPECT_EQ(random_fill(nullptr, 16).value(), 22);
    EXPECT_EQ(&random_fill(nullptr, 16).category(), &boost::system::generic_category());
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(RandomFill, FillsTheWholeBufferWithFreshBytesEachTime) {
    ASSERT_GE(sodium_init(), 0);
    // A guard byte on each side shows that nothing outside the range is written.
    std::array<std::uint8_t, 258> first{}, second{};
    // Starting one byte in and filling 256 of the 258 bytes leaves the first and last at their
    // initial zero.
    ASSERT_FALSE(random_fill(first.data() + 1, 256));
    ASSERT_FALSE(random_fill(second.data() + 1, 256));
    EXPECT_EQ(first.front(), 0);
    EXPECT_EQ(first.back(), 0);
    EXPECT_NE(first, second);
    // 256 random bytes all zero, or one value repeated, has a chance of 2^-2040.
    const auto zeros = std::count(first.begin() + 1, first.end() - 1, std::uint8_t{0});
    // About one zero is expected among 256 random bytes, so 32 would point to a part left
    // unfilled.
    EXPECT_LT(zeros, 32);
    const std::uint8_t lead = first[1];
    EXPECT_FALSE(
        std::all_of(first.begin() + 1, first.end() - 1, [lead](std::uint8_t b) { return b == lead; }));
}

}  // namespace
}  // namespace mvl::crypto
