// Whole passes between a three-node source and a two-node destination: the first copies every
// table, later ones replay the firehose; --resync and --sync-timestamp's steps; a pass stopped
// after each of its recording steps resumes to the same destination.
#include "tools/replicate/cluster_steps.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replication_clusters_testing.h"
#include "tools/replicate/synchronized_timestamp_text.h"

namespace mvl::replicate {
namespace {

const std::string fh = "$mvl.firehose";

// A source with two tables and an empty destination. Table A has every column type, so one
// comparison of the tables covers all the copy paths; B adds a tag.
struct pass_fixture : replication_clusters {
    pass_fixture() {
        create_firehose(fh);
        create_seeded_table(source, "A", 1'000, every_column_type);
        for (const seeded_column& col : every_column_type) insert_points(source, "A", col, {1, 2, 3'000});
        create_seeded_table(source, "B", 60'000, {{"x", 2, ""}});
        insert_points(source, "B", {"x", 2, ""}, {7});
        source.attach_tags("B", std::vector<const char*>{"blue"}.data(), 1);
        // Both stamps lie before the first target of 1,000 s. The firehose must not be empty
        // either, since a first pass stops on one without rows.
        add_changes(fh, {change({10, 0}, 0, "A"), change({11, 0}, 0, "B")});
    }
    // Each pass runs up to 1,000 s after the last one's target.
    mvl::timespec target{1'000, 0};
    // One pass as the program makes it, on fresh connections.
    void pass(std::uint32_t threads = 1, std::uint32_t batch = 100) {
        // The pool and its connections live for this call alone, so nothing cached in one pass can
        // help or mislead the next.
        replication_workers w =
            make_replication_workers(api::cluster::connect(source_nodes->uri(), "", ""),
                                     api::cluster::connect(destination_nodes->uri(), "", ""), threads);
        cluster_steps steps(*w.pool, fh);
        synchronize(steps, target, batch, false);
        // Reached only when synchronize returns. With the starting value, three passes run up to
        // 1,000, 2,000 and 3,000 s.
        target.seconds += 1'000;
    }
    mvl::timespec stored_timestamp() {
        const api::api_buffer b = destination.blob_get(std::string(synchronized_timestamp_entry));
        return read_synchronized_timestamp_text(std::string_view(b.as<char>(), b.count()));
    }
    // Counts what is left in the log, under its full table name. After a finished pass it has to
    // be 0, as applied operations leave the log.
    std::size_t logged() {
        return read_points(destination, "$mvl.replication_logs.remaining_operations", {"operations", 4, ""})
            .size();
    }
};

// Three passes in a row, with one worker and with four: a full copy, a window of mixed changes,
// and a window with a rename. The tables are compared after each, so a failure points to the pass
// that caused it.
TEST(ClusterPasses, FirstPassCopiesThenChangesReplay) {
    for (const std::uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        mvl::testing::log_capture log(mvl::log::level::info);
        pass_fixture c;
        c.pass(threads);
        expect_same_tables(c);
        EXPECT_EQ(c.logged(), 0u);
        EXPECT_TRUE(log.contains("Created replication logs (with 2 tables)."));
        // The target of 1,000 s is 16 minutes and 40 seconds after the epoch.
        EXPECT_TRUE(
            log.contains("Clusters synchronized on firehose's timestamp 1970-01-01T00:16:40.000000000."));

        // Points, a new column, a rename, a new table and a removed one.
        insert_points(c.source, "A", {"i", 2, ""}, {4, 5}, 100);
        const mvl_ts_column_info_ex added{"z", MVL_TS_COLUMN_DOUBLE, ""};
        c.source.ts_insert_columns("A", &added, 1);
        insert_points(c.source, "A", {"z", 0, ""}, {6});
        create_seeded_table(c.source, "C", 1'000, {{"q", 4, ""}});
        insert_points(c.source, "C", {"q", 4, ""}, {8, 9});
        c.source.remove("B");
        // All stamps lie between the first target, 1,000 s, and the second, 2,000 s. The order
        // matters: column z is announced at 1021 before its points at 1022, and table C at 1023
        // before its points at 1024.
        c.add_changes(fh, {change({1020, 0}, 2, "A", "i", {4, 0}, {5, 0}), change({1021, 0}, 1, "A"),
                           change({1022, 0}, 2, "A", "z", {6, 0}, {6, 0}), change({1023, 0}, 0, "C"),
                           change({1024, 0}, 2, "C", "q", {8, 0}, {9, 0}), change({1025, 0}, 5, "B")});
        c.pass(threads);
        expect_same_tables(c);
        // Kept for a pass of its own, so the destination already holds the column as "d" and has
        // to rename it. The stamp 2030 falls in the third window, after 2,000 s.
        c.source.rename_columns("A", "\"d\" TO \"e\"");
        c.add_changes(fh, {change({2030, 0}, 6, "A", "d", {0, 0}, {0, 0}, "e")});
        c.pass(threads);
        expect_same_tables(c);
        EXPECT_EQ(c.stored_timestamp(), (mvl::timespec{3'000, 0}));
        EXPECT_EQ(c.logged(), 0u);
    }
}

TEST(ClusterPasses, ResyncCopiesAfreshAndSetTimestampEmptiesTheLog) {
    mvl::testing::log_capture log(mvl::log::level::info);
    pass_fixture c;
    c.pass();
    // This table exists in the destination alone. No firehose row speaks of it, so only the resync
    // can make it go.
    create_seeded_table(c.destination, "Stale", 1'000, {{"x", 2, ""}});
    {
        // The block ends the workers and their connections before the next pass opens its own.
        replication_workers w =
            make_replication_workers(api::cluster::connect(c.source_nodes->uri(), "", ""),
                                     api::cluster::connect(c.destination_nodes->uri(), "", ""), 1);
        resync_destination(w.pool->environment());
    }
    EXPECT_TRUE(
        log.contains("Removing replication logs from the destination cluster (due to --resync flag)."));
    EXPECT_TRUE(log.contains("Removing the tables "));
    EXPECT_TRUE(user_tables(c.destination).empty());
    // With the timestamp gone, this pass has to copy the tables again, though both creations are
    // older than the previous target.
    c.pass();
    expect_same_tables(c);

    // The loop then starts from the given time, without a copy. (That the log is emptied cannot
    // be seen here: the stand-in keeps a removed table's points for a table made again.)
    {
        replication_workers w =
            make_replication_workers(api::cluster::connect(c.source_nodes->uri(), "", ""),
                                     api::cluster::connect(c.destination_nodes->uri(), "", ""), 1);
        // The 5 ns show that the time is stored and printed to the nanosecond and not rounded to
        // seconds.
        set_synchronized_timestamp(w.pool->environment(), {50, 5});
    }
    EXPECT_EQ(c.stored_timestamp(), (mvl::timespec{50, 5}));
    EXPECT_TRUE(log.contains("Setting the synchronized date to 1970-01-01T00:00:50.000000005 ..."));
}

// Stops the pass right after one of its recording steps, as a crash there would.
class stopping_steps final : public synchronization_steps {
public:
    // Forwards to the real steps and throws at the point chosen by `stop_at`, so everything
    // recorded up to there is truly in the destination.
    stopping_steps(cluster_steps& real, int stop_at) : real_(real), stop_at_(stop_at) {}
    std::optional<mvl::timespec> synchronized_timestamp() override { return real_.synchronized_timestamp(); }
    mvl::timespec last_firehose_timestamp() override { return real_.last_firehose_timestamp(); }
    void create_replication_logs() override { real_.create_replication_logs(); }
    void create_synchronized_timestamp(const mvl::timespec& t) override {
        real_.create_synchronized_timestamp(t);
    }
    void update_synchronized_timestamp(const mvl::timespec& t) override {
        real_.update_synchronized_timestamp(t);
        // Thrown after the real call: the timestamp has moved past the window, and from here on
        // the log alone knows its operations.
        if (stop_at_ == 1) throw std::runtime_error("stopped");
    }
    void add_tags_actualization_operations() override { real_.add_tags_actualization_operations(); }
    update_operations get_logs_operations(std::uint32_t n) override { return real_.get_logs_operations(n); }
    std::optional<std::uint32_t> last_logged_index() override { return real_.last_logged_index(); }
    firehose_operations get_firehose_operations(const mvl::timespec& from, const mvl::timespec& to,
                                                std::uint32_t n, std::uint32_t first) override {
        // Thrown before the real call, so nothing of the new window is recorded and the next pass
        // reads it from the start.
        if (stop_at_ == 3) throw std::runtime_error("stopped");
        return real_.get_firehose_operations(from, to, n, first);
    }
    void write_operations_to_log(const update_operations& batch) override {
        real_.write_operations_to_log(batch);
        // The window is in the log but the timestamp still stands before it, so the next pass
        // finds these operations waiting and then meets the same changes in the firehose again.
        // Replaying them must do no harm.
        if (stop_at_ == 0) throw std::runtime_error("stopped");
    }
    void apply_operations(update_operations batch) override {
        // An empty batch is let through, so the stop falls on a call that has work to leave half
        // done.
        if (stop_at_ == 2 && !batch.empty()) {
            // Half of the window applied, the rest left in the log.
            batch.of<update_type::update_points>().resize(batch.of<update_type::update_points>().size() / 2);
            real_.apply_operations(std::move(batch));
            throw std::runtime_error("stopped");
        }
        real_.apply_operations(std::move(batch));
    }

private:
    cluster_steps& real_;
    int stop_at_;
};

// Whatever the stop, one ordinary pass afterwards must bring both clusters level and empty the
// log. That is the promise that a crash costs only repeated work.
TEST(ClusterPasses, APassStoppedAtEachRecordingStepResumes) {
    // 0: the window logged, the timestamp not moved; 1: the timestamp moved, nothing applied;
    // 2: part applied; 3: before the window is read.
    for (int stop_at : {0, 1, 2, 3}) {
        SCOPED_TRACE(stop_at);
        pass_fixture c;
        c.pass();
        insert_points(c.source, "A", {"i", 2, ""}, {40, 41, 42}, 7);
        insert_points(c.source, "A", {"s", 4, ""}, {40}, 7);
        // The firehose stamps 1040 and 1041 put the changes in the second window; the points
        // themselves lie at 40 to 42 s, since a change's stamp and its points' times are
        // unrelated.
        c.add_changes(fh, {change({1040, 0}, 2, "A", "i", {40, 0}, {42, 0}),
                           change({1041, 0}, 2, "A", "s", {40, 0}, {40, 0})});
        {
            // The interrupted workers are destroyed at the end of the block, so the resuming pass
            // has only what the destination stores to go on, as after a crash.
            replication_workers w =
                make_replication_workers(api::cluster::connect(c.source_nodes->uri(), "", ""),
                                         api::cluster::connect(c.destination_nodes->uri(), "", ""), 1);
            cluster_steps real(*w.pool, fh);
            stopping_steps stopping(real, stop_at);
            // Uses the fixture's target without moving it, so the pass below aims at the same time
            // again.
            EXPECT_THROW(synchronize(stopping, c.target, 100, false), std::runtime_error);
        }
        c.pass();
        expect_same_tables(c);
        EXPECT_EQ(c.logged(), 0u);
    }
}

// The newest stamp must be asked for before the log or the timestamp is created. Otherwise a
// failed first run would leave a destination that looks partly synchronized.
TEST(ClusterPasses, EmptyFirehoseStopsTheFirstPassBeforeAnyWrite) {
    replication_clusters c(1, 1);
    c.create_firehose(fh);
    replication_workers w =
        make_replication_workers(api::cluster::connect(c.source_nodes->uri(), "", ""),
                                 api::cluster::connect(c.destination_nodes->uri(), "", ""), 1);
    cluster_steps steps(*w.pool, fh);
    EXPECT_THROW(synchronize(steps, {1'000, 0}, 100, false), replicate_error);
    EXPECT_TRUE(c.destination.list_tables().empty());
    EXPECT_FALSE(c.destination.entry_type(std::string(synchronized_timestamp_entry)).has_value());
}

}  // namespace
}  // namespace mvl::replicate
