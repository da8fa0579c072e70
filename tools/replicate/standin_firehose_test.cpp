// The stand-in's firehose, read the way ambrelo reads a source: each table created, the rows
// each write brought to a column (their first and last times), each column renamed and each
// table dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tools/common/cluster.h"
#include "tools/replicate/cluster_firehose.h"
#include "tools/replicate/replication_clusters_testing.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::replicate {
namespace {

const std::string firehose_name = "$mvl.firehose";

void run(const api::cluster& on, const std::string& text) {
    SCOPED_TRACE(text);
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(on.handle(), text.c_str(), &result);
    const std::string message = result != nullptr && result->message != nullptr
                                    ? std::string(result->message, result->message_length)
                                    : std::string();
    if (result != nullptr) mvl_release(on.handle(), result);
    ASSERT_EQ(status, MVL_SUCCESS) << message;
}

std::string text_of(const firehose_row& r) {
    return std::to_string(r.message_id) + " " + r.table + " " + r.column + " " +
           std::to_string(r.begin.seconds) + "." + std::to_string(r.begin.nanoseconds) + "-" +
           std::to_string(r.end.seconds) + "." + std::to_string(r.end.nanoseconds) + " " + r.new_column;
}

TEST(StandinFirehose, PublishesTablesCreatedRowsWrittenColumnsRenamedAndTablesDropped) {
    testing::cluster_options options;
    options.configuration.global.cluster.persisted_firehose = firehose_name;
    const auto nodes = testing::cluster::start(3, options);
    const api::cluster source = api::cluster::connect(nodes->uri(), "", "");
    const mvl::timespec before{
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count(),
        0};

    run(source, "CREATE TABLE t (a INT64, s STRING) SHARD_SIZE = 1h");
    // Two shards: each write names the rows it brought to each column.
    run(source,
        "INSERT INTO t ($timestamp, a, s) VALUES (2021-01-01T00:10:00, 1, 'x'), (2021-01-01T00:40:00.5, 2, "
        "'y'), (2021-01-01T02:20:00, 3, 'z')");
    run(source, "INSERT INTO t ($timestamp, a) VALUES (2021-01-01T00:20:00, 4)");
    run(source, "ALTER TABLE t RENAME COLUMN s TO w");
    run(source, "DROP TABLE t");

    cluster_firehose_reader reader(source, firehose_name);
    const firehose_rows got = reader.read(before, {before.seconds + 86400, 0}, std::nullopt);
    EXPECT_EQ(got.column_count, 7u);
    std::vector<std::string> texts;
    for (const firehose_row& r : got.rows) texts.push_back(text_of(r));
    for (std::size_t k = 1; k < got.rows.size(); ++k)
        EXPECT_LT(got.rows[k - 1].timestamp, got.rows[k].timestamp) << "rows share a stamp or go back";
    ASSERT_EQ(texts.size(), 9u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.front(), "0 t  0.0-0.0 ");
    EXPECT_EQ(texts[7], "6 t s 0.0-0.0 w");
    EXPECT_EQ(texts.back(), "5 t  0.0-0.0 ");
    // The shards' writes reach their nodes in any order; each insert's come before the next's.
    std::vector<std::string> first(texts.begin() + 1, texts.begin() + 5);
    std::sort(first.begin(), first.end());
    const std::vector<std::string> first_insert = {
        "2 t a 1609459800.0-1609461600.500000000 ",
        "2 t a 1609467600.0-1609467600.0 ",
        "2 t s 1609459800.0-1609461600.500000000 ",
        "2 t s 1609467600.0-1609467600.0 ",
    };
    EXPECT_EQ(first, first_insert);
    // The table's block names every column, the one the second insert left null too.
    std::vector<std::string> second(texts.begin() + 5, texts.begin() + 7);
    std::sort(second.begin(), second.end());
    EXPECT_EQ(second, (std::vector<std::string>{"2 t a 1609460400.0-1609460400.0 ",
                                                "2 t s 1609460400.0-1609460400.0 "}));
}

// ambrelo between two stand-ins, the source's firehose filled by its own nodes: a first pass
// copies what was written, the next replays the writes made since.
TEST(StandinFirehose, AmbreloFollowsASourceThroughItsOwnFirehose) {
    testing::cluster_options options;
    options.configuration.global.cluster.persisted_firehose = firehose_name;
    replication_clusters c(3, 2, std::move(options));
    stress::testing::program_runner ambrelo(AMBRELO_PROGRAM);
    const std::vector<std::string> arguments = {"--source", c.source_nodes->uri(), "--destination",
                                                c.destination_nodes->uri()};
    create_seeded_table(c.source, "A", 1'000, every_column_type);
    for (const seeded_column& col : every_column_type) insert_points(c.source, "A", col, {1, 2, 3'000});

    stress::testing::program_run run = ambrelo.run(arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expect_same_tables(c);

    insert_points(c.source, "A", {"i", 2, ""}, {4, 5}, 100);
    create_seeded_table(c.source, "C", 1'000, {{"q", 4, ""}});
    insert_points(c.source, "C", {"q", 4, ""}, {8, 9});
    run = ambrelo.run(arguments);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // Replayed from the firehose, not copied again.
    const std::string console = run.out + run.err;
    for (const char* replayed : {"Updated int64s from A.i in ranges", "Updated strings from C.q in ranges"})
        EXPECT_NE(console.find(replayed), std::string::npos) << replayed << "\n" << console;
    expect_same_tables(c);
}

}  // namespace
}  // namespace mvl::replicate
