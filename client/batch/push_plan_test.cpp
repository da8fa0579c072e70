/*
 * Checks the plan of a batch push against results written out by hand or computed row by row with
 * the shared shard function. Small fixtures own the rows and ranges and point the API's records at
 * them. The tests then follow a push: records and row offsets, truncate pieces, refusal of plans
 * that cannot be sent, the messages prepare_push hands on, and the size estimate given to
 * push_encode_helpers. A fixture must stay alive and in place while its records are used, since
 * they hold plain pointers into it.
 */
#include "client/batch/push_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "client/batch/batch_push.h"
#include "client/batch/shard_messages.h"
#include "client/wire/shard_rows.h"

namespace {

using mvl::client::push_plan;
using mvl::client::shard_slot;
using mvl::time::interval;

// One table of timestamps (no columns), pushed with a shard size and optional truncate ranges.
struct table_fixture {
    // The two vectors own what table points at. A copy of the fixture would carry a table still
    // pointing into the source's vectors, so each fixture is built where it stays and only its
    // table and schema are copied out.
    std::vector<mvl_timespec_t> timestamps;
    std::vector<mvl_ts_range_t> ranges;
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};

    table_fixture(std::vector<mvl_timespec_t> ts, std::int64_t shard_ms, std::vector<mvl_ts_range_t> r = {})
        : timestamps(std::move(ts)), ranges(std::move(r)) {
        table.name = {"t", 1};
        table.row_count = timestamps.size();
        table.timestamps = timestamps.data();
        table.truncate_ranges = ranges.data();
        table.truncate_range_count = ranges.size();
        schema.shard_size = shard_ms;
    }

    push_plan plan(bool truncate) const {
        push_plan p;
        EXPECT_EQ(mvl::client::plan_shards(&table, 1, &schema, truncate, p), MVL_SUCCESS);
        return p;
    }
};

// Every row's offset, run after run, as the push computes them when it builds each message.
std::vector<std::int64_t> row_offsets(const push_plan& p, std::span<const mvl_exp_batch_push_table> tables,
                                      const std::size_t* row_strides = nullptr) {
    std::vector<std::int64_t> all;
    std::vector<std::int64_t> run;
    // The slot runs on across the tables because p.shards lists them one after another, while
    // first restarts at 0 because it indexes one table's own timestamps. With tables of 1, 0 and 1
    // records, slot 1 belongs to the third.
    std::size_t slot = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        const auto times = mvl::client::timestamps_of(tables[i], row_strides != nullptr ? row_strides[i] : 0);
        std::size_t first = 0;
        // The count is filled by plan_shards; a plan from plan_tables alone has 0 here and would
        // give no offsets. A record of 0 rows adds none and leaves first where it is.
        for (std::uint32_t s = 0; s < p.tables.at(i).shard_count; ++s, ++slot) {
            const shard_slot& record = p.shards.at(slot);
            mvl::client::shard_row_offsets(times.subspan(first, record.row_count), record.start_ms, run);
            all.insert(all.end(), run.begin(), run.end());
            first += record.row_count;
        }
    }
    return all;
}

std::vector<std::int64_t> row_offsets(const push_plan& p, const table_fixture& f) {
    return row_offsets(p, std::span(&f.table, 1));
}

mvl_ts_range_t range(std::int64_t begin_s, std::int64_t end_s) {
    return {{begin_s, 0}, {end_s, 0}};
}

// The shard at 0 reaches to both sides of 1970, so its rows can have negative offsets. The last
// row is -1000 ms + 999 ms = -1 ms; -1 / 1000 truncates to 0, giving start 0 and offset -1'000'000
// ns, while -1000 ms itself has quotient -1.
TEST(PlanShards, RowsGetTheirShardStartAndOffsetTruncatingTowardZero) {
    struct row {
        mvl_timespec_t t;
        std::int64_t start;
        std::int64_t offset;
    };
    const row rows[] = {
        {{1, 500'000'000}, 1000, 500'000'000},
        {{2, 500'000'000}, 2000, 500'000'000},
        {{-1, 0}, -1000, 0},
        {{0, -1}, 0, -1},
        {{-1, 999'000'000}, 0, -1'000'000},  // -1 ms lies in the shard starting at 0
    };
    for (const row& r : rows) {
        const table_fixture f({r.t}, 1000);
        const push_plan p = f.plan(false);
        ASSERT_EQ(p.shards.size(), 1u);
        EXPECT_EQ(p.shards[0], (shard_slot{r.start, 1, 0})) << r.t.tv_sec << " s " << r.t.tv_nsec << " ns";
        EXPECT_EQ(row_offsets(p, f), std::vector<std::int64_t>{r.offset});
    }
}

// Offsets count from the shard's start, not from the run's first row: the last row, back in shard
// 1000, opens a third record yet has offset 2. Merging it into the first record would break the
// pairing of records with rows, which rests on row counts alone.
TEST(PlanShards, OnlyConsecutiveRowsOfOneShardShareARecord) {
    const table_fixture f({{1, 0}, {1, 1}, {5, 0}, {1, 2}}, 1000);
    const push_plan p = f.plan(false);
    EXPECT_EQ(p.shards, (std::vector<shard_slot>{{1000, 2, 0}, {5000, 1, 0}, {1000, 1, 0}}));
    EXPECT_EQ(row_offsets(p, f), (std::vector<std::int64_t>{0, 1, 0, 2}));
    ASSERT_EQ(p.tables.size(), 1u);
    EXPECT_EQ(p.tables[0].shard_count, 3u);
}

// Rows placed one after another (most in the shard of the row before) get the shard and offset
// each gets alone, whatever came before them: across the epoch, inside a shard from either side,
// at a shard's last nanosecond and at the ends of the time line.
TEST(PlanShards, RowsInSequenceArePlacedAsEachAlone) {
    const std::vector<mvl_timespec_t> times = {{-1, 999'000'000},
                                               {0, 5},
                                               {0, -1},
                                               {0, 999'999'999},
                                               {1, 0},
                                               {1, 999'999'999},
                                               {6, 999'999'999},
                                               {7, 0},
                                               {-8, 0},
                                               {-8, 500'000'000},
                                               {-1, 0},
                                               {0, 0},
                                               {0, 0},
                                               {2, 1},
                                               {1, 2},
                                               {INT64_MAX / 1000, 0},
                                               {INT64_MAX / 1000, 999'999'999},
                                               {INT64_MIN / 1000, 0},
                                               {3, 0},
                                               // Nanoseconds outside a second and times past
                                               // the 64-bit milliseconds: the offsets wrap
                                               // as each row's alone does.
                                               {5, 2'000'000'123},
                                               {5, 1'000'000},
                                               {-3, -700'000'001},
                                               {INT64_MAX, INT64_MAX},
                                               {INT64_MIN, INT64_MIN},
                                               {INT64_MAX / 1000 + 1, 999'999'999}};
    // A shard of 7 ms does not divide a second and one of 3000 ms spans several. With 7, the row
    // at 999 ms falls into shard 994 (142 * 7) and the next, at 1000 ms, joins it; with 1000 a new
    // record starts between them.
    for (const std::int64_t shard_ms : {std::int64_t{1000}, std::int64_t{7}, std::int64_t{3'000}}) {
        std::vector<shard_slot> shards;
        std::vector<std::int64_t> offsets;
        for (const mvl_timespec_t& t : times) {
            // The expected shard comes from a fresh shard_key call for each row, with nothing
            // carried over from the row before; only then are neighbours with equal starts merged.
            // A walk that wrongly reuses the previous row's shard therefore differs from it.
            const mvl::query::shard_position alone = mvl::query::shard_key({t.tv_sec, t.tv_nsec}, &shard_ms);
            if (shards.empty() || shards.back().start_ms != alone.start_ms)
                shards.push_back({alone.start_ms, 0, 0});
            ++shards.back().row_count;
            offsets.push_back(alone.offset_ns);
        }
        const table_fixture f(times, shard_ms);
        const push_plan p = f.plan(false);
        EXPECT_EQ(p.shards, shards) << "shard size " << shard_ms;
        EXPECT_EQ(row_offsets(p, f), offsets) << "shard size " << shard_ms;
    }
}

// The empty table keeps its entry with a shard_count of 0, or the third table's entry would shift.
// The third table is cut by its own 10'000 ms, so 20 s and 21 s share a record and the second row
// lies 10^9 ns into it.
TEST(PlanShards, TablesFollowOneAnotherAndAnEmptyTableHasNoRecord) {
    const table_fixture a({{1, 0}}, 1000);
    const table_fixture empty({}, 1000);
    const table_fixture b({{20, 0}, {21, 0}}, 10'000);
    const mvl_exp_batch_push_table tables[] = {a.table, empty.table, b.table};
    const mvl_exp_batch_push_table_schema schemas[] = {a.schema, empty.schema, b.schema};
    push_plan p;
    ASSERT_EQ(mvl::client::plan_shards(tables, 3, schemas, false, p), MVL_SUCCESS);
    EXPECT_EQ(p.shards, (std::vector<shard_slot>{{1000, 1, 0}, {20'000, 2, 0}}));
    EXPECT_EQ(row_offsets(p, tables), (std::vector<std::int64_t>{0, 0, 1'000'000'000}));
    EXPECT_EQ(p.tables[1].shard_count, 0u);
    EXPECT_EQ(p.tables[2].shard_count, 1u);
}

TEST(PlanShards, TruncatePiecesJoinTheRecordOfTheirShardOrMakeOneOfTheirOwn) {
    // Rows in shard 10 s; ranges over [5 s, 6 s) (no rows there) and [12 s, 13 s) (with the rows).
    const table_fixture f({{11, 0}, {12, 0}}, 10'000, {range(12, 13), range(5, 6)});
    // 5 s lies in shard 0, which has no rows, so its piece makes a record of 0 rows; 12 s lies in
    // shard 10'000 and joins the two rows there. The ranges are given out of order, yet pieces and
    // records come out ordered by start.
    const push_plan truncating = f.plan(true);
    EXPECT_EQ(truncating.shards, (std::vector<shard_slot>{{0, 0, 1}, {10'000, 2, 1}}));
    EXPECT_EQ(truncating.ranges, (std::vector<interval>{{{5, 0}, {6, 0}}, {{12, 0}, {13, 0}}}));
    // Without the truncate flag the ranges are not read.
    const push_plan plain = f.plan(false);
    EXPECT_EQ(plain.shards, (std::vector<shard_slot>{{10'000, 2, 0}}));
    EXPECT_TRUE(plain.ranges.empty());
}

// Below 0 a shard opens one millisecond after a multiple of its size: with 1000 ms, shard -5000
// holds the milliseconds -5999 to -5000. A range from -5 s thus begins in that shard's last
// millisecond, and its first piece is 1 ms long.
TEST(SplitRangesByShard, CutsAtTheShardBoundariesOfTheRowsInWholeNanoseconds) {
    struct row {
        const char* what;
        std::vector<interval> ranges;
        std::int64_t shard_ms;
        std::vector<interval> pieces;
    };
    // In the last two cases 9.3 * 10^9 s is 9.3 * 10^18 ns, above the 64-bit maximum of about 9.22
    // * 10^18. The first of them stays whole because both ends, divided by the shard size of
    // 315'360'000'000 ms, truncate to 29.
    const std::vector<row> rows = {
        {"whole shards",
         {{{9, 0}, {31, 0}}},
         10'000,
         {{{9, 0}, {10, 0}}, {{10, 0}, {20, 0}}, {{20, 0}, {30, 0}}, {{30, 0}, {31, 0}}}},
        {"an end on a boundary adds no empty piece",
         {{{0, 0}, {20, 0}}},
         10'000,
         {{{0, 0}, {10, 0}}, {{10, 0}, {20, 0}}}},
        {"an end a fraction of a second into the next shard",
         {{{5, 0}, {10, 500'000'000}}},
         10'000,
         {{{5, 0}, {10, 0}}, {{10, 0}, {10, 500'000'000}}}},
        {"crossing a boundary by nanoseconds",
         {{{9, 999'999'990}, {10, 10}}},
         10'000,
         {{{9, 999'999'990}, {10, 0}}, {{10, 0}, {10, 10}}}},
        {"within one second, across millisecond shards",
         {{{9, 100}, {9, 3'000'000}}},
         1,
         {{{9, 100}, {9, 1'000'000}}, {{9, 1'000'000}, {9, 2'000'000}}, {{9, 2'000'000}, {9, 3'000'000}}}},
        // The shard starting at 0 spans (-1 s, 1 s); the one at -1000 ms holds [-1.999 s, -0.999 s).
        {"before 1970 across the zero shard",
         {{{-5, 0}, {0, 500'000'000}}},
         1000,
         {{{-5, 0}, {-5, 1'000'000}},
          {{-5, 1'000'000}, {-4, 1'000'000}},
          {{-4, 1'000'000}, {-3, 1'000'000}},
          {{-3, 1'000'000}, {-2, 1'000'000}},
          {{-2, 1'000'000}, {-1, 1'000'000}},
          {{-1, 1'000'000}, {0, 500'000'000}}}},
        {"nanoseconds below 0 are carried into the seconds",
         {{{0, -500'000'000}, {1, -1}}},
         1000,
         {{{-1, 500'000'000}, {0, 999'999'999}}}},
        // Beyond 2262 seconds x 10^9 leaves 64 bits: one shard of ten years holds the range.
        {"past 2262, one shard",
         {{{9'300'000'000, 0}, {9'300'000'005, 0}}},
         315'360'000'000,
         {{{9'300'000'000, 0}, {9'300'000'005, 0}}}},
        {"past 2262, cut",
         {{{9'300'000'000, 0}, {9'300'000'005, 0}}},
         2000,
         {{{9'300'000'000, 0}, {9'300'000'002, 0}},
          {{9'300'000'002, 0}, {9'300'000'004, 0}},
          {{9'300'000'004, 0}, {9'300'000'005, 0}}}},
    };
    for (const row& r : rows) {
        const auto result = mvl::client::split_ranges_by_shard(r.ranges, r.shard_ms);
        EXPECT_EQ(result.status, MVL_SUCCESS) << r.what;
        EXPECT_EQ(result.pieces, r.pieces) << r.what;
    }
}

// Every piece is non-empty, the pieces tile the range, and the first and last nanosecond of a
// piece fall into the shard of its begin by the rows' own function.
TEST(SplitRangesByShard, EveryPieceLiesInTheShardOfItsBegin) {
    // The conversion comes before the multiplication, so the product is taken in 128 bits. For
    // example {-2, 500} gives -1'999'999'500.
    const auto total = [](const mvl::timespec& t) {
        return __int128{t.seconds} * 1'000'000'000 + t.nanoseconds;
    };
    // The last instant inside a half-open piece is its end less 1 ns. Division truncates toward
    // zero, so a negative remainder is carried into the seconds: before {0, 0} lies -1 ns, first s
    // = 0 and rest = -1, then {-1, 999'999'999}, the form the pieces have.
    const auto before = [&](const mvl::timespec& t) {
        const __int128 ns = total(t) - 1;
        __int128 s = ns / 1'000'000'000;
        __int128 rest = ns % 1'000'000'000;
        if (rest < 0) {
            rest += 1'000'000'000;
            --s;
        }
        return mvl::timespec{static_cast<std::int64_t>(s), static_cast<std::int64_t>(rest)};
    };
    const std::vector<interval> ranges = {{{-7, 123}, {-3, 999'999'999}},
                                          {{-2, 500}, {2, 1}},
                                          {{3, 999'000'000}, {4, 1'000'001}},
                                          {{-1, 999'000'000}, {0, 999'999}},
                                          {{5, 0}, {5, 1}}};
    // In 1 ms shards the first range gives 5000 pieces, for the milliseconds -7000 to -2001. With
    // 60'000 ms every range lies in shard 0 and comes back whole, even the two that cross 1970.
    for (const std::int64_t shard_ms : {1, 7, 1000, 1500, 60'000}) {
        for (const interval& range : ranges) {
            const auto result = mvl::client::split_ranges_by_shard({range}, shard_ms);
            ASSERT_EQ(result.status, MVL_SUCCESS);
            ASSERT_FALSE(result.pieces.empty());
            EXPECT_EQ(total(result.pieces.front().begin), total(range.begin)) << shard_ms;
            EXPECT_EQ(total(result.pieces.back().end), total(range.end)) << shard_ms;
            for (std::size_t i = 0; i < result.pieces.size(); ++i) {
                const interval& p = result.pieces[i];
                EXPECT_LT(p.begin, p.end) << shard_ms << " piece " << i;
                if (i > 0) {
                    EXPECT_EQ(p.begin, result.pieces[i - 1].end) << shard_ms << " piece " << i;
                }
                // A shard is one unbroken stretch of time, so when a piece's first and last
                // nanosecond share a shard, everything between them does too.
                const std::int64_t start = mvl::query::shard_key(p.begin, &shard_ms).start_ms;
                EXPECT_EQ(mvl::query::shard_key(before(p.end), &shard_ms).start_ms, start)
                    << shard_ms << " piece " << i;
                if (i > 0) {
                    // If the nanosecond before a later piece lay in the same shard, the cut would
                    // be needless and that shard would get two pieces of one range. The first
                    // piece is left out because a range may begin in the middle of a shard.
                    EXPECT_NE(mvl::query::shard_key(before(p.begin), &shard_ms).start_ms, start)
                        << shard_ms << " piece " << i << " begins where its shard begins";
                }
            }
        }
    }
}

// The limit is inclusive: 1'000'000 s in 1000 ms shards makes exactly 1'000'000 pieces and passes,
// and one second more is refused. The third range would need 8 * 10^15 pieces, so the refusal has
// to rest on a count made before storing them.
TEST(SplitRangesByShard, RefusesARangeOfTooManyPiecesBeforeAllocatingThem) {
    const std::int64_t limit = static_cast<std::int64_t>(mvl::client::max_pieces_per_range);
    const auto at_limit = mvl::client::split_ranges_by_shard({{{0, 0}, {limit, 0}}}, 1000);
    EXPECT_EQ(at_limit.status, MVL_SUCCESS);
    EXPECT_EQ(at_limit.pieces.size(), mvl::client::max_pieces_per_range);
    const auto above = mvl::client::split_ranges_by_shard({{{0, 0}, {limit + 1, 0}}}, 1000);
    EXPECT_EQ(above.status, MVL_E_INVALID_ARGUMENT);
    // A whole era in 1 ms shards.
    const auto huge =
        mvl::client::split_ranges_by_shard({{{-4'000'000'000'000, 0}, {4'000'000'000'000, 0}}}, 1);
    EXPECT_EQ(huge.status, MVL_E_INVALID_ARGUMENT);
    EXPECT_TRUE(huge.pieces.empty());

    const table_fixture f({{1, 0}}, 1, {range(0, 4'000'000'000'000)});
    push_plan p;
    EXPECT_EQ(mvl::client::plan_shards(&f.table, 1, &f.schema, true, p), MVL_E_INVALID_ARGUMENT);
}

// The push builds each record's message as it walks the rows, so every check of its plan comes
// first: a later table that cannot be planned fails the push before any message is handed on.
TEST(PreparePush, ALaterTableThatCannotBePlannedFailsItBeforeTheFirstMessage) {
    struct failing_case {
        const char* name;
        table_fixture second;
        mvl::client::batch_push_mode mode;
    };
    // The second case has no rows: a shard size of 0 must be refused for pieces alone too. The
    // first runs in fast mode, where its row is what makes the size matter.
    const failing_case cases[] = {
        {"shard size 0", table_fixture({{1, 0}}, 0), mvl::client::batch_push_mode::fast},
        {"pieces of 0 ms", table_fixture({}, 0, {range(0, 1)}), mvl::client::batch_push_mode::truncate},
        {"too many pieces", table_fixture({{1, 0}}, 1, {range(0, 4'000'000'000'000)}),
         mvl::client::batch_push_mode::truncate},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        // This table can be planned in either mode, so the failure comes from the second. If each
        // table were checked only when its turn came, these records would already have been handed
        // on.
        const table_fixture first({{1, 0}, {5, 0}}, 1000, {range(0, 2)});
        const mvl_exp_batch_push_table tables[] = {first.table, c.second.table};
        const mvl_exp_batch_push_table_schema schemas[] = {first.schema, c.second.schema};
        // The push only points at the arrays above, so lowering count to 1 further down is enough
        // to leave the failing table out.
        mvl::client::push_tables push;
        push.tables = tables;
        push.count = 2;
        push.schemas = schemas;
        mvl::client::symbol_code_cursors cursors;
        std::size_t handed_on = 0;
        EXPECT_EQ(mvl::client::prepare_push(c.mode, push, cursors,
                                            [&](mvl::client::shard_push_message) {
                                                ++handed_on;
                                                return MVL_SUCCESS;
                                            }),
                  MVL_E_INVALID_ARGUMENT);
        EXPECT_EQ(handed_on, 0u);
        // Alone, the first table's records are handed on, one message each.
        push.count = 1;
        EXPECT_EQ(mvl::client::prepare_push(c.mode, push, cursors,
                                            [&](mvl::client::shard_push_message) {
                                                ++handed_on;
                                                return MVL_SUCCESS;
                                            }),
                  MVL_SUCCESS);
        // Fast mode gives 2 records, shards 1000 and 5000. Truncate mode gives 3: [0 s, 2 s) is
        // cut at 1 s, the first piece gets a record of its own in shard 0 and the second joins the
        // row at 1 s. The failed call left handed_on at 0, so this is the second call's count
        // alone.
        EXPECT_EQ(handed_on, first.plan(c.mode == mvl::client::batch_push_mode::truncate).shards.size());
    }
}

}  // namespace

// Declared outside the unnamed namespace, whose names are local to this translation unit, and with
// C linkage, so that the call finds the definition on the C side.
extern "C" const mvl_exp_batch_push_table* mvl_c_check_batch_push_table(void);

namespace {

TEST(PushRecords, ATableFilledInCIsPlannedAsWritten) {
    const mvl_exp_batch_push_table* table = mvl_c_check_batch_push_table();
    ASSERT_EQ(table->row_count, 2u);
    EXPECT_EQ(std::string_view(table->columns[0].name.data, table->columns[0].name.length), "v");
    EXPECT_EQ(static_cast<const std::int64_t*>(table->columns[0].data)[1], 8);
    EXPECT_EQ(table->options, MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE);
    EXPECT_EQ(table->where_duplicate_count, 1u);
    // The index is 3 although this is the table's only column, which shows that column_indexes
    // takes the schema's number and not the position 0.
    const mvl_exp_batch_push_column_schema column{MVL_TS_COLUMN_INT64, 3, {nullptr, 0}};
    const mvl_exp_batch_push_table_schema schema{1000, &column};
    push_plan p;
    ASSERT_EQ(mvl::client::plan_shards(table, 1, &schema, true, p), MVL_SUCCESS);
    EXPECT_EQ(p.shards, (std::vector<shard_slot>{{1000, 1, 1}, {2000, 1, 1}}));
    EXPECT_EQ(p.tables[0].column_indexes, std::vector<std::int64_t>{3});
    EXPECT_EQ(p.ranges, (std::vector<interval>{{{1, 0}, {2, 0}}, {{2, 0}, {3, 0}}}));
}

}  // namespace

namespace {

// One table of `rows` rows, a millisecond apart, with one column of `type` stored as `stored`;
// each byte-range cell views `cell_bytes` bytes of one text.
struct one_column_push {
    // One text serves all cells: 20'000 rows of 300 bytes stand for 6 MB of cells while the
    // fixture holds only 300 bytes of text.
    std::string cell;
    std::vector<mvl_timespec_t> times;
    std::vector<std::int64_t> numbers;
    std::vector<mvl_string_t> ranges;
    // The push points at table and schema, and these at column and column_schema, all members of
    // this object, so it must be neither copied nor moved once built.
    mvl_exp_batch_push_column column{};
    mvl_exp_batch_push_column_schema column_schema{};
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};
    mvl::client::push_tables push;

    one_column_push(mvl_ts_column_type_t type, mvl_ts_column_type_t stored, std::size_t rows,
                    std::size_t cell_bytes)
        : cell(cell_bytes, 'x'), times(rows) {
        // Against the 1000 ms shards set below, this makes records of 1000 rows: row 1500 is {1,
        // 500'000'000}, and 20'000 rows give 20 records.
        for (std::size_t r = 0; r < rows; ++r)
            times[r] = {static_cast<std::int64_t>(r / 1000), static_cast<std::int64_t>(r % 1000) * 1'000'000};
        const void* data = nullptr;
        if (type == MVL_TS_COLUMN_STRING || type == MVL_TS_COLUMN_BLOB) {
            ranges.assign(rows, {cell.data(), cell.size()});
            data = ranges.data();
        } else {
            // Two words a row: room for a timestamp cell too.
            numbers.resize(2 * rows);
            // The cells are passed untyped, so the same words serve every fixed-width type. A
            // timestamp cell takes two neighbours as seconds and nanoseconds, both below 977.
            for (std::size_t r = 0; r < numbers.size(); ++r) numbers[r] = static_cast<std::int64_t>(r % 977);
            data = numbers.data();
        }
        column = {{"v", 1}, type, data};
        column_schema = {stored, 1,
                         stored == MVL_TS_COLUMN_SYMBOL ? mvl_string_t{"names", 5} : mvl_string_t{}};
        table.name = {"t", 1};
        table.row_count = rows;
        table.column_count = 1;
        table.timestamps = times.data();
        table.columns = &column;
        schema = {1000, &column_schema};
        push.tables = &table;
        push.count = 1;
        push.schemas = &schema;
    }
};

// The estimate sizes the send block and decides the helpers: it stays near what the messages
// take, whatever the cells hold.
TEST(ExpectedPushBytes, StayNearTheBytesTheMessagesTake) {
    struct sized_case {
        const char* name;
        mvl_ts_column_type_t type;
        std::size_t cell_bytes;
        // Cells of every length up to cell_bytes, the rows' lengths drawn: a large column's
        // estimate is taken from a sample of its cells.
        bool varied = false;
    };
    const sized_case cases[] = {
        {"numbers", MVL_TS_COLUMN_INT64, 0},
        {"doubles", MVL_TS_COLUMN_DOUBLE, 0},
        {"timestamps", MVL_TS_COLUMN_TIMESTAMP, 0},
        {"texts of 16 bytes", MVL_TS_COLUMN_STRING, 16},
        {"texts of 300 bytes", MVL_TS_COLUMN_STRING, 300},
        {"blobs of 64 bytes", MVL_TS_COLUMN_BLOB, 64},
        {"empty blobs", MVL_TS_COLUMN_BLOB, 0},
        {"texts of 0 to 300 bytes", MVL_TS_COLUMN_STRING, 300, true},
        {"blobs of 0 to 64 bytes", MVL_TS_COLUMN_BLOB, 64, true},
    };
    for (const sized_case& c : cases) {
        SCOPED_TRACE(c.name);
        one_column_push p(c.type, c.type, 20'000, c.cell_bytes);
        // A fixed seed draws the same lengths in each run, so the ratio below does not vary
        // between runs. The lengths go from 0 to cell_bytes inclusive, so no view reaches past the
        // shared text.
        std::mt19937 draw(7);
        if (c.varied)
            for (mvl_string_t& r : p.ranges) r.length = draw() % (c.cell_bytes + 1);
        std::uint64_t written = 0;
        mvl::client::symbol_code_cursors cursors;
        ASSERT_EQ(mvl::client::prepare_push(mvl::client::batch_push_mode::fast, p.push, cursors,
                                            [&](mvl::client::shard_push_message m) {
                                                written += mvl::client::encode_shard_push(m).bytes.size();
                                                return MVL_SUCCESS;
                                            }),
                  MVL_SUCCESS);
        // The bounds are reciprocal, 1.25 being 1 / 0.8: the estimate may be off by the same
        // factor in either direction.
        const double ratio =
            static_cast<double>(mvl::client::expected_push_bytes(p.push)) / static_cast<double>(written);
        EXPECT_GT(ratio, 0.8) << written;
        EXPECT_LT(ratio, 1.25) << written;
    }
}

// Helpers only for a large push of short rows to several nodes that truncates nothing, large by the
// bytes its cells hold; a symbol column's cells go as codes, whatever their names' length.
TEST(PushEncodeHelpers, StartOnlyForALargePushToSeveralNodesThatTruncatesNothing) {
    using mvl::client::batch_push_mode;
    struct helpers_case {
        const char* name;
        batch_push_mode mode;
        std::size_t nodes;
        mvl_ts_column_type_t stored;
        std::size_t rows;
        std::size_t cell_bytes;
        // Unset leaves the number to push_encode_helpers; a value is expected back as it is, 0
        // included, and helped then plays no part in the check.
        std::optional<std::size_t> set;
        bool helped;
    };
    constexpr auto fast = batch_push_mode::fast;
    constexpr auto text = MVL_TS_COLUMN_STRING;
    // 100,000 texts of 200 bytes hold 20 MB, 210 bytes a row; 400,000 texts of 40 bytes 19 MB, 49
    // bytes a row; 1,100,000 numbers 17.6 MB, 16 bytes a row.
    const helpers_case cases[] = {
        {"short rows of texts, 3 nodes", fast, 3, text, 400'000, 40, {}, true},
        {"short rows of texts, async, 2 nodes", batch_push_mode::async, 2, text, 400'000, 40, {}, true},
        {"short rows of texts, transactional",
         batch_push_mode::transactional,
         3,
         text,
         400'000,
         40,
         {},
         true},
        {"short rows of blobs, 5 nodes", fast, 5, MVL_TS_COLUMN_BLOB, 400'000, 40, {}, true},
        {"short rows of texts, 1 node", fast, 1, text, 400'000, 40, {}, false},
        {"short rows of texts, truncating", batch_push_mode::truncate, 3, text, 400'000, 40, {}, false},
        {"long rows of texts", fast, 3, text, 100'000, 200, {}, false},
        {"long rows of blobs", fast, 3, MVL_TS_COLUMN_BLOB, 100'000, 200, {}, false},
        {"short texts", fast, 3, text, 100'000, 8, {}, false},
        {"long symbol names", fast, 3, MVL_TS_COLUMN_SYMBOL, 100'000, 200, {}, false},
        {"1,100,000 numbers", fast, 3, MVL_TS_COLUMN_INT64, 1'100'000, 0, {}, true},
        {"1,000,000 numbers", fast, 3, MVL_TS_COLUMN_INT64, 1'000'000, 0, {}, false},
        {"short texts, 1 node, 2 set", fast, 1, text, 1'000, 8, 2, true},
        {"short rows of texts, 3 nodes, none set", fast, 3, text, 400'000, 40, 0, false},
    };
    // Total size and row length count separately. 1'000'000 numbers are 16'000'000 bytes and start
    // no helpers, 1'100'000 are 17'600'000 and do, yet 20 MB in rows of 210 bytes start none.
    for (const helpers_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Symbol cells are handed over as texts and only the schema says symbol. Judged by its
        // names this column would hold 20 MB; as codes it is far smaller.
        const mvl_ts_column_type_t pushed =
            c.stored == MVL_TS_COLUMN_SYMBOL ? MVL_TS_COLUMN_STRING : c.stored;
        one_column_push p(pushed, c.stored, c.rows, c.cell_bytes);
        p.push.encode_helpers = c.set;
        const std::size_t helpers = mvl::client::push_encode_helpers(
            c.mode, p.push, c.nodes, mvl::client::expected_push_bytes(p.push));
        // A set count stands even where the rule would give none, as with 2 helpers for 1 node.
        // Otherwise there is at most one helper fewer than nodes, so 3 nodes get up to 2, capped
        // by encode_helper_count.
        if (c.set)
            EXPECT_EQ(helpers, *c.set);
        else if (c.helped)
            EXPECT_EQ(helpers, std::min(mvl::client::encode_helper_count(), c.nodes - 1));
        else
            EXPECT_EQ(helpers, 0u);
    }
}

}  // namespace
