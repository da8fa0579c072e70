/*
 * Checks the log's functions on small hand-made inputs, with no cluster involved. The cases cover
 * which tables are kept and how they are numbered, the order in which a batch is written, the
 * index read back from a point's time, and the operations planned for a whole-table copy. Batches
 * are compared as whole values where possible, so a change in any compared field shows up.
 */
#include "tools/replicate/replication_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

// Copies the buffer's bytes into a string of the same length, which read_log_entry can then take
// as a view.
std::string text(const shared_buffer& b) {
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

TEST(ReplicationLog, PlaceholdersAndTagsLeaveOutTheLogAndTheFirehose) {
    // The two tables left out stand between the kept ones, so index 1 for "b" shows that numbers
    // count kept tables, not places in this list.
    const std::vector<std::string> tables = {"a", "$mvl.replication_logs.remaining_operations",
                                             "$mvl.firehose", "b"};
    const std::vector<log_record> placeholders = placeholder_records(tables, "$mvl.firehose");
    ASSERT_EQ(placeholders.size(), 2u);
    EXPECT_EQ(placeholders[0], (log_record{0, 1, "a", "", {}, {}, true}));
    EXPECT_EQ(placeholders[1], (log_record{1, 1, "b", "", {}, {}, true}));
    // Under another firehose name the initial one is a table like any other.
    EXPECT_EQ(replicated_tables(tables, "fh"), (std::vector<std::string>{"a", "$mvl.firehose", "b"}));
    // A list holding nothing but the firehose gives no records.
    EXPECT_TRUE(placeholder_records(std::vector<std::string>{"fh"}, "fh").empty());

    const std::vector<log_record> from_empty = tags_records(tables, "$mvl.firehose", std::nullopt);
    ASSERT_EQ(from_empty.size(), 2u);
    EXPECT_EQ(from_empty[0], (log_record{0, 4, "a", "", {}, {}, false}));
    EXPECT_EQ(from_empty[1].index, 1u);
    // The last logged index is itself taken: after 9 the two tables get 10 and 11.
    const std::vector<log_record> after = tags_records(tables, "$mvl.firehose", 9);
    EXPECT_EQ(after[0].index, 10u);
    EXPECT_EQ(after[1].index, 11u);
}

TEST(ReplicationLog, BatchPointsInKindOrder) {
    // Kinds are pushed in the reverse of the written order and indexes rise with each push, so the
    // expected order can come only from log_points. The pairs 6, 7 and 1, 2 show that operations
    // of one kind keep their vector order.
    update_operations batch;
    batch.of<update_type::update_points>().push_back({1, "p", "c", {{{1, 0}, {2, 0}}}});
    batch.of<update_type::update_points>().push_back({2, "p", "d", {}});
    batch.of<update_type::rename_columns>().push_back({3, "r", {{"x", "y"}}});
    batch.of<update_type::add_columns>().push_back({4, "a"});
    batch.of<update_type::create_table>().push_back({5, "c"});
    batch.of<update_type::remove_table>().push_back({6, "d"});
    batch.of<update_type::remove_table>().push_back({7, "e"});
    const std::vector<log_point> points = log_points(batch);
    std::vector<std::uint32_t> order;
    update_operations back;
    for (const log_point& p : points) {
        order.push_back(p.index);
        // Each point is read back as the log would give it, with its index as the seconds. The
        // rebuilt batch then equals the first one only if text and time together carry every
        // compared field.
        append_operation(back, read_log_entry({p.index, 0}, text(p.text)));
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{6, 7, 5, 4, 3, 1, 2}));
    EXPECT_EQ(back, batch);
}

TEST(ReplicationLog, IndexesAndRanges) {
    const std::string placeholder = "AQAAAAAAAACAA2FiYwAAAA==";
    // Seconds of 2^32 + 7 do not fit in 32 bits and the nanoseconds are not zero; index 7 shows
    // that neither the high bits nor the nanoseconds count.
    const log_record r = read_log_entry({(std::int64_t{1} << 32) + 7, 123}, placeholder);
    EXPECT_EQ(r.index, 7u);
    EXPECT_EQ(r.table, "abc");
    EXPECT_TRUE(r.expand);
    EXPECT_EQ(log_range(5, 6), (time_range{{5, 0}, {6, 0}}));
    // A text that cannot be read as a record throws, whatever the point's time.
    EXPECT_THROW(read_log_entry({1, 0}, "AQ=="), corruption_error);
}

TEST(ReplicationLog, TableCopyOperations) {
    const std::vector<column_description> columns = {{"d", 0, ""}, {"s", 4, ""}, {"t", 3, ""}};
    // The creation takes 11 and the four copies 12 to 15. Column "s" splits into two batches and
    // so takes two numbers, 13 and 14.
    std::uint32_t counter = 11;
    std::vector<std::string> asked;
    const update_operations ops = table_copy_operations(
        "T", columns,
        [&](const column_description& c) {
            asked.push_back(c.name);
            if (c.name == "s")
                return std::vector<std::vector<time_range>>{{{{0, 0}, {5, 0}}}, {{{5, 0}, {9, 0}}}};
            return std::vector<std::vector<time_range>>{{{{0, 0}, {max64, max64}}}};
        },
        [&] { return counter++; });
    update_operations expected;
    expected.of<update_type::create_table>() = {{11, "T"}};
    expected.of<update_type::update_points>() = {{12, "T", "d", {{{0, 0}, {max64, max64}}}},
                                                 {13, "T", "s", {{{0, 0}, {5, 0}}}},
                                                 {14, "T", "s", {{{5, 0}, {9, 0}}}},
                                                 {15, "T", "t", {{{0, 0}, {max64, max64}}}}};
    EXPECT_EQ(ops, expected);
    // The splitter is asked once per column, in column order.
    EXPECT_EQ(asked, (std::vector<std::string>{"d", "s", "t"}));
    // A sizing that gives no batch gives no copy: the creation alone.
    const update_operations none = table_copy_operations(
        "U", columns, [](const column_description&) { return std::vector<std::vector<time_range>>{}; },
        [&] { return counter++; });
    EXPECT_EQ(none.size(), 1u);
    // The counter stood at 16 after the first copy.
    EXPECT_EQ(none.of<update_type::create_table>().front().index, 16u);
}

}  // namespace
}  // namespace mvl::replicate
