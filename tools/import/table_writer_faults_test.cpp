// The table writer through the library against stand-in nodes, one of them misbehaving: the rows
// it counts as pushed are stored exactly once, the rows it dropped are not stored, the rows in
// doubt at most once (a retry never stores a row twice), and no node keeps a transaction open.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tools/import/table_writer.h"

namespace mvl::itch {
namespace {

using mvl::testing::fault_script;
using mvl::testing::fault_trigger;

// A multiple of shard_s, so base_s + k * shard_s falls exactly on the start of a shard.
constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
// Has to agree with the SHARD_SIZE in the CREATE TABLE text of write_rows(), otherwise the rows no
// longer fall one to a shard.
constexpr std::int64_t shard_s = 10;
constexpr std::int64_t rows_written = 12;  // one a shard: every node holds some
constexpr std::uint16_t async_push_message = 146;
constexpr std::uint16_t step_message = 8;
constexpr std::uint64_t late_ms = 1'500;  // above the session's time-out

const column_spec columns[] = {{"i", MVL_TS_COLUMN_INT64}, {"s", MVL_TS_COLUMN_SYMBOL}};

struct schedule {
    const char* name;
    std::function<void(fault_script&)> arm;
    bool on_steps;  // met by the symbol creation's transaction only
};

const std::vector<schedule>& schedules() {
    // Being constexpr, w can be used in the lambdas without a capture, so they hold no reference
    // to a local that is gone when they run.
    constexpr std::uint16_t w = async_push_message;
    static const std::vector<schedule> all = {
        {"none", [](fault_script&) {}, false},
        {"silence", [](fault_script& f) { f.silence(fault_trigger::on_message(w)); }, false},
        {"close on the frame", [](fault_script& f) { f.close_on_frame(1, fault_trigger::on_message(w)); },
         false},
        {"late past the time-out", [](fault_script& f) { f.delay(late_ms, fault_trigger::on_message(w)); },
         false},
        {"conflict", [](fault_script& f) { f.conflict(fault_trigger::on_message(w)); }, false},
        {"last request only", [](fault_script& f) { f.take_last_only(3, fault_trigger::on_message(w)); },
         false},
        {"one request answered twice",
         [](fault_script& f) { f.repeat_client_id(fault_trigger::on_message(w)); }, false},
        {"a reply too many", [](fault_script& f) { f.reply_count(1, fault_trigger::on_message(w)); }, false},
        {"a reply too few", [](fault_script& f) { f.reply_count(-1, fault_trigger::on_message(w)); }, false},
        {"error result", [](fault_script& f) { f.error_result(11, fault_trigger::on_message(w)); }, false},
        {"precommit refused", [](fault_script& f) { f.refuse_transaction_step(1); }, true},
        {"commit refused",
         [](fault_script& f) { f.conflict(fault_trigger::on_message_after(step_message, 1)); }, true},
        {"commit ignored",
         [](fault_script& f) { f.silence(fault_trigger::on_message_after(step_message, 1)); }, true},
    };
    return all;
}

struct run_outcome {
    std::uint64_t pushed = 0;
    std::uint64_t dropped = 0;
    std::uint64_t in_doubt = 0;
    std::string error;
};

// Twelve rows, i = 1 to 12 at the start of shard i, all with the symbol "ab", flushed once.
run_outcome write_rows(const std::string& uri) {
    session s;
    options o;
    o.cluster_uri = uri;
    // Has to stay below late_ms, or the delayed reply would arrive in time and that schedule would
    // test nothing.
    o.timeout_ms = 1'000;
    s.open(o);
    mvl_query_result_t* result = nullptr;
    // EXPECT and not ASSERT: the latter returns without a value, which does not compile in a
    // function that returns a run_outcome.
    EXPECT_EQ(mvl_query(s.handle(), "CREATE TABLE w (i INT64, s SYMBOL(syms)) SHARD_SIZE = 10s", &result),
              MVL_SUCCESS);
    if (result != nullptr) mvl_release(s.handle(), result);
    writer_statistics stats;
    run_outcome out;
    try {
        // A first pause of 10 ms keeps the retries short: a push that fails three times waits 10
        // and then 20 ms. The writer is made inside the try, so a failed schema fetch also ends up
        // in out.error, with all three counts at 0.
        table_writer w(s, "w", columns, stats, 10);
        for (std::int64_t k = 1; k <= rows_written; ++k) {
            // Row 1 is stamped 1'609'459'210 and row 12 is stamped 1'609'459'320, in rising order.
            w.start_row({base_s + k * shard_s, 0});
            w.append_int64(k);
            w.append_string("ab", 2);
            w.finish_row();
        }
        // Twelve rows are far below rows_per_push, so finish_row() sends nothing and this is the
        // one push of rows, which lets the test treat them as a single block.
        w.flush();
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    out.pushed = stats.pushed_rows.load();
    out.dropped = stats.dropped_rows.load();
    out.in_doubt = stats.in_doubt_rows.load();
    return out;
}

TEST(TableWriterUnderFaults, StoresPushedRowsOnceAndDroppedRowsNever) {
    for (const schedule& sc : schedules()) {
        SCOPED_TRACE(sc.name);
        // A new cluster for each schedule: neither an armed fault nor the table w carries over to
        // the next one.
        auto cluster = mvl::testing::cluster::start(3);
        auto& faults = cluster->node(0).faults();
        sc.arm(faults);
        // Taken before the writing, since a fault that fires lowers the number; zero here marks
        // the schedule without a fault.
        const std::size_t armed = faults.armed();

        const run_outcome out = write_rows(cluster->uri());
        SCOPED_TRACE(fmt::format("pushed {}, dropped {}, in doubt {}: {}", out.pushed, out.dropped,
                                 out.in_doubt, out.error));
        // The step faults are left out of this check, as they depend on the symbol's creation and
        // not on the push message itself.
        if (!sc.on_steps && armed != 0) {
            EXPECT_LT(faults.armed(), armed) << "the fault never fired";
        }
        if (armed == 0) {
            EXPECT_EQ(out.pushed, static_cast<std::uint64_t>(rows_written)) << "no fault";
        }
        // One flush: its rows are pushed, dropped or in doubt, all of them one way.
        EXPECT_EQ(out.pushed + out.dropped + out.in_doubt, static_cast<std::uint64_t>(rows_written));

        std::map<std::int64_t, int> stored;
        // Starting from zero for each row makes a row found on no node show up as 0 in the checks
        // below, where it would otherwise be absent from the map and go unchecked.
        for (std::int64_t k = 1; k <= rows_written; ++k) stored[k] = 0;
        std::size_t open = 0;
        for (std::size_t n = 0; n < cluster->size(); ++n) {
            auto& node = cluster->node(n);
            // Both places where a node holds transactions are added up, over all nodes, so one
            // left open by a retry shows wherever it stayed.
            open += node.store().open_transactions() + node.shards().open_transactions();
            for (const auto& bucket : node.shards().table_rows("w"))
                for (const auto& row : mvl::testing::column_rows(*bucket, 0))
                    ++stored[std::get<std::int64_t>(row.value)];
        }
        EXPECT_EQ(open, 0u);
        for (const auto& [k, n] : stored) {
            // The sum checked above does not tell the outcomes apart, so the first nonzero count
            // picks the rule for all twelve rows: exactly once, at most once, or not at all.
            if (out.pushed != 0) {
                EXPECT_EQ(n, 1) << "pushed row " << k;
            } else if (out.in_doubt != 0) {
                // Either result is right here: the push may have been stored before its answer was
                // lost. Two copies would mean that it was sent again.
                EXPECT_LE(n, 1) << "in-doubt row " << k;
            } else {
                EXPECT_EQ(n, 0) << "dropped row " << k;
            }
        }
    }
}

}  // namespace
}  // namespace mvl::itch
