// What a stand-in node's kept writes leave in one column: truncation before each write's rows,
// erasures, other columns untouched.
#include "tests/cluster/column_rows.h"

#include <gtest/gtest.h>

namespace column_rows_test {

using mvl::testing::shard_write;

// Builds a write of one int64 column, with offsets in nanoseconds after start_ms. Giving
// truncation pieces turns it from message 144 into 145.
shard_write write_of(std::int64_t start_ms, std::vector<std::int64_t> offsets,
                     std::vector<std::int64_t> values, std::vector<mvl::testing::truncate_piece> pieces = {},
                     std::int64_t index = 1) {
    shard_write w;
    w.message_id = pieces.empty() ? 144 : 145;
    w.shard_start_ms = start_ms;
    w.offsets = std::move(offsets);
    mvl::testing::shard_column c;
    c.index = index;
    c.values = std::move(values);
    w.columns.push_back(std::move(c));
    w.pieces = std::move(pieces);
    return w;
}

std::vector<std::int64_t> values_of(const std::vector<mvl::testing::stored_row>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(std::get<std::int64_t>(r.value));
    return out;
}

TEST(ColumnRows, EachWriteTruncatesItsPiecesBeforeAddingItsRows) {
    const std::vector<shard_write> writes = {
        write_of(1000, {0, 500'000'000}, {1, 2}),
        write_of(1000, {250'000'000}, {3}, {{{1, 0}, {1, 400'000'000}}}),
        write_of(1000, {0}, {9}, {{{0, 0}, {5, 0}}}, 2),  // another column: its truncation leaves column 1
    };
    // Write one puts 1 at 1.0 s and 2 at 1.5 s. Write two clears [1.0 s, 1.4 s), which drops 1,
    // then adds 3 at 1.25 s, so time order gives 3, 2.
    const auto rows = mvl::testing::column_rows(writes, 1);
    EXPECT_EQ(values_of(rows), (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(rows[0].time, (mvl::timespec{1, 250'000'000}));
    EXPECT_EQ(values_of(mvl::testing::column_rows(writes, 2)), (std::vector<std::int64_t>{9}));
}

TEST(ColumnRows, AnErasureRemovesOnlyWhatCameBeforeIt) {
    std::vector<shard_write> writes = {write_of(2000, {0, 100}, {1, 2})};
    // The erasure carries no rows. Its piece covers 2 s up to 50 ns later, so it takes 1 at offset
    // 0 and leaves 2 at offset 100.
    shard_write erasure = write_of(2000, {}, {}, {{{2, 0}, {2, 50}}});
    erasure.message_id = 139;
    writes.push_back(erasure);
    // Offset 10 lies inside the erased piece, but this write arrives after the erasure, so 7
    // stays.
    writes.push_back(write_of(2000, {10}, {7}));
    EXPECT_EQ(values_of(mvl::testing::column_rows(writes, 1)), (std::vector<std::int64_t>{7, 2}));
}

}  // namespace column_rows_test
