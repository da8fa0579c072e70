/*
 * Pins the word layout and edge cases of the row bitmap, the truth record built on it and the
 * byte-to-bitmap conversion. Expected values are written as raw 64-bit words, so a stray bit
 * beyond the last row fails a comparison even where no row reads it. Row counts sit around 64,
 * where a second word starts.
 */
#include "query/evaluation/condition_value.h"

#include <gtest/gtest.h>

#include <limits>

#include "client/api.h"
#include "query/evaluation/evaluation_testing.h"

namespace mvl::query {
namespace {

constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();

TEST(RowBitmap, FlipKeepsTheBitsBeyondTheRowCountClear) {
    row_bitmap b(65);
    b.flip();
    // 65 rows need two words: row 64 is bit 0 of the second, so inverting an empty bitmap gives 1
    // there, not all ones.
    EXPECT_EQ(b.words(), (std::vector<std::uint64_t>{all_ones, 1}));
    EXPECT_TRUE(condition_result(condition_result::bitmap_kind, b).is_true());
    row_bitmap seventy(70);
    seventy.flip();
    // 70 - 64 leaves 6 rows in the second word, hence the low six bits.
    EXPECT_EQ(seventy.words()[1], 0x3Fu);
}

TEST(RowBitmap, AllTrueAndAllFalseAtWordBoundaries) {
    struct row {
        std::size_t rows;
        std::vector<std::uint64_t> words;
        bool is_true, is_false;
    };
    // With 0 rows both answers are true at once, so callers cannot treat them as opposites. A
    // mixed bitmap, such as 63 rows with only row 0 set, is neither.
    const row rows[] = {
        {0, {}, true, true},
        {63, {all_ones >> 1}, true, false},
        {63, {0}, false, true},
        {63, {1}, false, false},
        {64, {all_ones}, true, false},
        {64, {all_ones - 1}, false, false},
        {65, {all_ones, 1}, true, false},
        {65, {all_ones, 0}, false, false},
        {65, {0, 1}, false, false},
        {65, {0, 0}, false, true},
    };
    for (const row& r : rows) {
        const condition_result c(condition_result::bitmap_kind, row_bitmap::from_words(r.words, r.rows));
        EXPECT_EQ(c.is_true(), r.is_true) << r.rows << " rows";
        EXPECT_EQ(c.is_false(), r.is_false) << r.rows << " rows";
    }
    EXPECT_TRUE(condition_result(condition_result::true_kind).is_true());
    EXPECT_TRUE(condition_result(condition_result::false_kind).is_false());
    const condition_result null(condition_result::null_kind);
    EXPECT_FALSE(null.is_true() || null.is_false());
}

TEST(RowBitmap, AndOrCombineWordByWord) {
    const auto a = row_bitmap::from_words({0b1100, 1}, 65);
    const auto b = row_bitmap::from_words({0b1010, 0}, 65);
    EXPECT_EQ(row_bitmap(a).and_assign(b).words(), (std::vector<std::uint64_t>{0b1000, 0}));
    EXPECT_EQ(row_bitmap(a).or_assign(b).words(), (std::vector<std::uint64_t>{0b1110, 1}));
    // A longer second bitmap is read over this one's rows only.
    const auto longer = row_bitmap::from_words({all_ones, all_ones, 1}, 129);
    EXPECT_EQ(row_bitmap(a).and_assign(longer), a);
    // The second word of `longer` is all ones, yet only its bit 0 belongs to a row here (row 64),
    // so the result holds 1.
    EXPECT_EQ(row_bitmap(a).or_assign(longer).words(), (std::vector<std::uint64_t>{all_ones, 1}));
}

TEST(RowBitmap, AShorterSecondBitmapIsRefused) {
    const auto a = row_bitmap::from_words({0b1100, 1}, 65);
    const auto shorter = row_bitmap::from_words({all_ones}, 64);
    for (bool is_and : {true, false}) {
        // A fresh copy for each operation, so the comparison with `a` below judges that operation
        // alone.
        row_bitmap target = a;
        try {
            is_and ? target.and_assign(shorter) : target.or_assign(shorter);
            ADD_FAILURE() << "a shorter bitmap was combined";
        } catch (mvl_error_t status) {
            EXPECT_EQ(status, MVL_E_INVALID_QUERY);
        }
        EXPECT_EQ(target, a) << "the refused operation changed its bitmap";
    }
}

TEST(RowBitmap, MoveLeavesTheSourceEmpty) {
    row_bitmap a = row_bitmap::from_words({5}, 3);
    row_bitmap b = std::move(a);
    EXPECT_EQ(b.words(), (std::vector<std::uint64_t>{5}));
    EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
    EXPECT_EQ(a.word_count(), 0u);
}

TEST(BytesToBitmap, NonZeroBytesSetTheirRow) {
    const std::uint8_t bytes[] = {1, 0, 2, 255, 0};
    EXPECT_EQ(testing::bits_of(bytes_to_bitmap(bytes, 5)), (std::vector<bool>{1, 0, 1, 1, 0}));
    const condition_result empty = bytes_to_bitmap(bytes, 0);
    EXPECT_EQ(empty.kind, condition_result::bitmap_kind);
    EXPECT_EQ(empty.bitmap.size(), 0u);
    std::vector<std::uint8_t> many(65, 0);
    // Byte 64 lands in word 64 / 64 = 1 at bit 64 % 64 = 0.
    many[64] = 9;
    EXPECT_EQ(bytes_to_bitmap(many.data(), many.size()).bitmap.words(), (std::vector<std::uint64_t>{0, 1}));
}

}  // namespace
}  // namespace mvl::query
