#include "tools/replicate/firehose_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

constexpr std::string_view firehose = "$mvl.firehose";

// Stamps fall on whole seconds, so a window starting 1 ns after one of them excludes exactly the
// rows of that stamp. Column, range and new name stay empty until a test fills them.
firehose_row row_at(std::int64_t s, std::int64_t message_id = 0, std::string table = "T") {
    firehose_row r;
    r.timestamp = {s, 0};
    r.message_id = message_id;
    r.table = std::move(table);
    return r;
}

// The source's firehose: rows in time order, read as the firehose query reads them.
class firehose_table : public firehose_reader {
public:
    explicit firehose_table(std::vector<firehose_row> rows, std::size_t columns = 7)
        : rows_(std::move(rows)), columns_(columns) {}
    // Rows come back in the order they were given to the constructor, without sorting, so a test
    // must list them by time.
    firehose_rows read(const mvl::timespec& from, const mvl::timespec& to,
                       std::optional<std::uint32_t> limit) override {
        reads.push_back({from, to, limit});
        firehose_rows out{{}, columns_};
        // The limit counts matching rows only: rows before `from` use none of it. Without a limit
        // each row inside [from, to) is returned.
        for (const firehose_row& r : rows_)
            if (r.timestamp >= from && r.timestamp < to && (!limit || out.rows.size() < *limit))
                out.rows.push_back(r);
        return out;
    }
    struct read_call {
        mvl::timespec from, to;
        std::optional<std::uint32_t> limit;
    };
    std::vector<read_call> reads;

private:
    std::vector<firehose_row> rows_;
    std::size_t columns_;
};

// Drops the nanoseconds, which are 0 for rows made by row_at.
std::vector<std::int64_t> seconds_of(const firehose_batch& b) {
    std::vector<std::int64_t> out;
    for (const auto& m : b.messages) out.push_back(m.timestamp.seconds);
    return out;
}

// Three consecutive windows over the stamps 1, 2, 2, 2, 3 with a limit of 3 must deliver each row
// once, with no gap and no repeat between them.
TEST(FirehoseWindow, WindowsNeverEndInsideAStamp) {
    mvl::testing::log_capture log;
    const mvl::timespec to{100, 0};
    // `to` is excluded, so the last stamp a complete window covers is 1 ns earlier: 100 s becomes
    // 99 s and 999'999'999 ns.
    const mvl::timespec window_end{99, 999'999'999};
    {
        firehose_table t({row_at(1), row_at(2), row_at(2), row_at(2), row_at(3)});
        // The read returns 1, 2, 2 and so reaches the limit. More rows at 2 may follow, so both
        // rows of that stamp are left out and `reached` falls back to 1.
        const firehose_batch first = get_firehose_updates(t, {0, 0}, to, 3, firehose);
        EXPECT_EQ(seconds_of(first), (std::vector<std::int64_t>{1}));
        EXPECT_EQ(first.reached, (mvl::timespec{1, 0}));
        // The next window starts just after; its three rows share one stamp: read whole.
        const firehose_batch second = get_firehose_updates(t, {1, 1}, to, 3, firehose);
        EXPECT_EQ(seconds_of(second), (std::vector<std::int64_t>{2, 2, 2}));
        EXPECT_EQ(second.reached, (mvl::timespec{2, 0}));
        // One row is below the limit, so nothing was cut off and `reached` goes to the end of the
        // window, not to the stamp of the row.
        const firehose_batch third = get_firehose_updates(t, {2, 1}, to, 3, firehose);
        EXPECT_EQ(seconds_of(third), (std::vector<std::int64_t>{3}));
        EXPECT_EQ(third.reached, window_end);
        // Only the second window needed the unlimited read; the first had an earlier stamp to fall
        // back to.
        EXPECT_EQ(log.count("Batch size too small"), 1u);
    }
    {
        // Four rows share stamp 5 but the limit is 3. Without the second read the fourth would be
        // lost, because the next window starts after 5.
        firehose_table t({row_at(5), row_at(5), row_at(5), row_at(5), row_at(6)});
        const firehose_batch b = get_firehose_updates(t, {0, 0}, to, 3, firehose);
        EXPECT_EQ(seconds_of(b), (std::vector<std::int64_t>{5, 5, 5, 5}));
        EXPECT_EQ(b.reached, (mvl::timespec{5, 0}));
        ASSERT_EQ(t.reads.size(), 2u);
        // The second read covers one stamp alone, [5 s, 5 s + 1 ns), so dropping the limit cannot
        // pull in the row at 6.
        EXPECT_EQ(t.reads[1].from, (mvl::timespec{5, 0}));
        EXPECT_EQ(t.reads[1].to, (mvl::timespec{5, 1}));
        EXPECT_FALSE(t.reads[1].limit.has_value());
        // The capture spans all blocks of this test: one message came from the block above and one
        // from this read.
        EXPECT_EQ(log.count("3 Batch size too small to query updates with different timestamps, getting "
                            "everything..."),
                  2u);
        EXPECT_EQ(log.count("3 You may want to increase '--operations-batch-size' value."), 2u);
    }
    {
        // The only row lies past `to`. An empty window still reaches its end, otherwise the next
        // one would start at the same place again.
        firehose_table t({row_at(200)});
        const firehose_batch b = get_firehose_updates(t, {0, 0}, to, 3, firehose);
        EXPECT_TRUE(b.messages.empty());
        EXPECT_EQ(b.reached, window_end);
        // Exactly the limit, two stamps: the last stamp waits for the next window.
        firehose_table u({row_at(1), row_at(1), row_at(2)});
        const firehose_batch c = get_firehose_updates(u, {0, 0}, to, 3, firehose);
        EXPECT_EQ(seconds_of(c), (std::vector<std::int64_t>{1, 1}));
        EXPECT_EQ(c.reached, (mvl::timespec{1, 0}));
    }
}

TEST(FirehoseWindow, RowsBecomeMessages) {
    firehose_row points = row_at(7, 3, "tbl");
    points.column = "c";
    points.begin = {10, 5};
    // The row's end is included and the message's is excluded, so 1 ns is added. Here it carries
    // into the seconds: 20 s and 999'999'999 ns becomes 21 s and 0 ns.
    points.end = {20, 999'999'999};
    // Must not reach the message, since only a rename carries a new name.
    points.new_column = "ignored";
    firehose_row rename = row_at(8, 6, "tbl");
    rename.column = "old";
    rename.new_column = "new";
    // Set to show that the range of a rename row is dropped: the expected message has an empty
    // range.
    rename.begin = {1, 0};

    struct row {
        firehose_row in;
        firehose_message out;
    };
    // Row ids and message kinds are different numberings: id 0 gives kind 1, 1 gives 2, 3 gives 3,
    // 5 gives 0 and 6 gives 5.
    const std::vector<row> rows = {
        {row_at(1, 0), {{1, 0}, 1, "T", "", {}, ""}},
        {row_at(1, 1), {{1, 0}, 2, "T", "", {}, ""}},
        {points, {{7, 0}, 3, "tbl", "c", {{10, 5}, {21, 0}}, ""}},
        {row_at(1, 5), {{1, 0}, 0, "T", "", {}, ""}},
        {rename, {{8, 0}, 5, "tbl", "old", {}, "new"}},
    };
    for (const row& r : rows) EXPECT_EQ(decode_firehose_message(r.in, 7, firehose), r.out) << r.in.message_id;
    // Ids 2 and 4 give kind 3 just as id 3 does. They are read with six columns to show that only
    // a rename needs the seventh.
    for (std::int64_t id : {2, 4}) {
        firehose_row p = points;
        p.message_id = id;
        EXPECT_EQ(decode_firehose_message(p, 6, firehose).kind, 3u);
    }

    // Returns the exception's text, or "accepted" when nothing was thrown, so a missing throw
    // fails the comparison with a readable value.
    auto failure = [](const firehose_row& r, std::size_t columns) -> std::string {
        try {
            decode_firehose_message(r, columns, "$mvl.firehose");
        } catch (const corruption_error& e) {
            return e.what();
        }
        return "accepted";
    };
    EXPECT_EQ(failure(row_at(1, 7), 7), "Corrupted entry $mvl.firehose: got invalid message_id (7)");
    // The id has to be tested and printed as a signed number; converted to unsigned first, it
    // would show as a huge value.
    EXPECT_EQ(failure(row_at(1, -1), 7), "Corrupted entry $mvl.firehose: got invalid message_id (-1)");
    EXPECT_EQ(failure(rename, 6),
              "Corrupted entry $mvl.firehose: column rename expects new_column column, got only 6 columns");

    // A corrupt row stops the window's read.
    firehose_table t({row_at(1), row_at(2, 9)});
    EXPECT_THROW(get_firehose_updates(t, {0, 0}, {10, 0}, 100, firehose), corruption_error);
}

// The cluster side of building operations: every column is one batch of its merged ranges.
class recording_sources : public window_sources {
public:
    void forget_table(const std::string& table) override { forgotten.push_back(table); }
    std::optional<std::vector<std::vector<time_range>>> split_points(
        const std::string& table, const std::string& column, std::span<const time_range> ranges) override {
        // Recorded before the outcome is chosen, so calls that end in nothing or in an exception
        // are also seen by the tests.
        splits.push_back({table, column, {ranges.begin(), ranges.end()}});
        if (table == "missing") return std::nullopt;
        if (column == "gone") throw unknown_column_error(table, column);
        // Given two ranges, each becomes a batch of its own, which makes one column yield two
        // operations.
        if (column == "wide") return std::vector<std::vector<time_range>>{{ranges.front()}, {ranges.back()}};
        return std::vector<std::vector<time_range>>{{ranges.begin(), ranges.end()}};
    }
    struct split_call {
        std::string table, column;
        std::vector<time_range> ranges;
    };
    std::vector<std::string> forgotten;
    std::vector<split_call> splits;
};

// A points message at second s covers [s, s + 1), so a range in the expected operations tells
// which message it came from.
firehose_message msg(std::int64_t s, update_type kind, std::string table, std::string column = {},
                     std::string new_column = {}) {
    firehose_message m;
    m.timestamp = {s, 0};
    m.kind = static_cast<std::uint64_t>(kind);
    m.table = std::move(table);
    m.column = std::move(column);
    m.new_column = std::move(new_column);
    if (kind == update_type::update_points) m.range = {{s, 0}, {s + 1, 0}};
    return m;
}

// The fixed `reached` of {9, 9} matches no message stamp, so finding it in the result shows that
// it was passed through and not computed again.
firehose_operations build(std::vector<firehose_message> messages, recording_sources& sources,
                          std::uint32_t first = 0) {
    return make_firehose_operations({std::move(messages), {9, 9}}, sources, first);
}

// A removal makes earlier changes of the same table pointless to copy, while later changes and
// other tables must survive.
TEST(FirehoseWindow, RemovalsWipeEarlierChanges) {
    using enum update_type;
    {
        recording_sources s;
        const auto out =
            build({msg(1, create_table, "T"), msg(2, update_points, "T", "c"), msg(3, remove_table, "T")}, s);
        update_operations expected;
        expected.of<remove_table>().push_back({0, "T"});
        EXPECT_EQ(out.operations, expected);
        EXPECT_EQ(s.forgotten, (std::vector<std::string>{"T"}));
        // The points of the removed table are dropped before ranges are cut, so the source is not
        // asked about a table it no longer has.
        EXPECT_TRUE(s.splits.empty());
        EXPECT_EQ(out.reached, (mvl::timespec{9, 9}));
    }
    {
        // The removal of T at 4 wipes its removal at 1 and its creation at 2. The creation at 5
        // comes later and stays, as do the changes of U and V.
        recording_sources s;
        const auto out =
            build({msg(1, remove_table, "T"), msg(2, create_table, "T"), msg(3, remove_table, "U"),
                   msg(4, remove_table, "T"), msg(5, create_table, "T"), msg(6, create_table, "V")},
                  s);
        update_operations expected;
        // T stands after U because its surviving removal is the one at 4, not the one at 1.
        expected.of<remove_table>() = {{0, "U"}, {1, "T"}};
        expected.of<create_table>() = {{2, "T"}, {3, "V"}};
        EXPECT_EQ(out.operations, expected);
        EXPECT_EQ(s.forgotten, (std::vector<std::string>{"U", "T"}));
    }
}

// Numbers follow the kind, not the time: the removal at 4 gets 40, while the points that arrived
// first get the last number, 44.
TEST(FirehoseWindow, OperationsAreNumberedByKindAfterTheLog) {
    using enum update_type;
    recording_sources s;
    const auto out = build(
        {msg(1, update_points, "T", "c"), msg(1, rename_columns, "T", "a", "b"), msg(2, add_columns, "T"),
         msg(3, create_table, "U"), msg(4, remove_table, "V"), msg(5, update_points, "T", "c")},
        s, 40);
    update_operations expected;
    expected.of<remove_table>() = {{40, "V"}};
    expected.of<create_table>() = {{41, "U"}};
    expected.of<add_columns>() = {{42, "T"}};
    expected.of<rename_columns>() = {{43, "T", {{"a", "b"}}}};
    // Both messages of T.c in one list, in message order, cut once.
    expected.of<update_points>() = {{44, "T", "c", {{{1, 0}, {2, 0}}, {{5, 0}, {6, 0}}}}};
    EXPECT_EQ(out.operations, expected);
    EXPECT_EQ(out.next_index, 45u);
    // A single call for T.c shows that its two messages were gathered before cutting.
    ASSERT_EQ(s.splits.size(), 1u);
}

// Merging needs both the same table and the same stamp: T at 1 and T at 2 stay apart, and so do T
// and U at 2.
TEST(FirehoseWindow, RenamesAtOneStampMerge) {
    using enum update_type;
    recording_sources s;
    const auto out = build({msg(1, rename_columns, "T", "a", "b"), msg(1, rename_columns, "T", "c", "d"),
                            msg(2, rename_columns, "T", "e", "f"), msg(2, rename_columns, "U", "g", "h"),
                            msg(2, rename_columns, "U", "i", "j")},
                           s);
    update_operations expected;
    expected.of<rename_columns>() = {
        {0, "T", {{"a", "b"}, {"c", "d"}}}, {1, "T", {{"e", "f"}}}, {2, "U", {{"g", "h"}, {"i", "j"}}}};
    EXPECT_EQ(out.operations, expected);
}

// Points are handled by table name and then column name, whatever their arrival order. A column or
// table that has vanished is logged and passed over without stopping the rest.
TEST(FirehoseWindow, PointsPerColumnInNameOrder) {
    using enum update_type;
    mvl::testing::log_capture log;
    recording_sources s;
    const auto out = build({msg(1, update_points, "b", "x"), msg(2, update_points, "a", "wide"),
                            msg(3, update_points, "a", "gone"), msg(4, update_points, "missing", "x"),
                            msg(5, update_points, "a", "wide"), msg(6, update_points, "a", "b")},
                           s, 7);
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& c : s.splits) asked.emplace_back(c.table, c.column);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                         {"a", "b"}, {"a", "gone"}, {"a", "wide"}, {"b", "x"}, {"missing", "x"}}));
    update_operations expected;
    // Numbers run from 7 to 10 without a hole: "gone" and "missing" use none, and "wide" uses two
    // for its two batches.
    expected.of<update_points>() = {{7, "a", "b", {{{6, 0}, {7, 0}}}},
                                    {8, "a", "wide", {{{2, 0}, {3, 0}}}},
                                    {9, "a", "wide", {{{5, 0}, {6, 0}}}},
                                    {10, "b", "x", {{{1, 0}, {2, 0}}}}};
    EXPECT_EQ(out.operations, expected);
    EXPECT_EQ(
        log.count("3 Unknown column 'a.gone'.\nIt can happen while retrieving old updates, if the table has "
                  "been recreated."),
        1u);
    EXPECT_EQ(log.count("3 Got firehose operations on non-existing table 'missing'.\nIt can happen while "
                        "retrieving old updates."),
              1u);
    EXPECT_EQ(log.count("2 Got 6 messages from firehose."), 1u);
    EXPECT_EQ(log.count("2 Created 4 operations from firehose's messages."), 1u);
}

// Only the last of seven messages becomes an operation, and it gets number 0, so skipped messages
// take no numbers.
TEST(FirehoseWindow, SkippedMessages) {
    using enum update_type;
    mvl::testing::log_capture log;
    recording_sources s;
    const auto out = build({msg(1, create_table, "$mvl.replication_logs.remaining_operations"),
                            msg(2, update_points, "$mvl.replication_logs.remaining_operations", "operations"),
                            msg(3, remove_table, "$mvl.replication_logs.remaining_operations"),
                            msg(4, create_table, "bad\"name"), msg(5, update_points, "T", "c\x01"),
                            msg(6, rename_columns, "T", "a", "b\nc"), msg(7, create_table, "ok")},
                           s);
    update_operations expected;
    expected.of<create_table>() = {{0, "ok"}};
    EXPECT_EQ(out.operations, expected);
    // Even the removal of the log's own table must not reach forget_table.
    EXPECT_TRUE(s.forgotten.empty());
    EXPECT_TRUE(s.splits.empty());
    // One each for a bad table name, column name and new column name. The three messages about the
    // log's own table do not add to this count.
    EXPECT_EQ(log.count("cannot be replicated"), 3u);
    // The name is escaped when logged, so its quote cannot be taken for the closing one.
    EXPECT_TRUE(log.contains("\"bad\\\"name\""));

    // Bytes above 0x7f pass, so UTF-8 names are accepted, and a single quote is harmless between
    // double quotes.
    for (const char* name : {"plain", "with space", "$mvl.x", "caf\xc3\xa9", "'single'"})
        EXPECT_TRUE(quotable_name(name)) << name;
    // 0x1f is the last control byte below the space and 0x7f is the one above the printable range.
    for (const char* name : {"a\"b", "a\tb", "\x7f", "\x1f"}) EXPECT_FALSE(quotable_name(name)) << name;
}

}  // namespace
}  // namespace mvl::replicate
