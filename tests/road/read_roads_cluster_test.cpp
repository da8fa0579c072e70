// The road of grouped reads, which the calling thread drives itself: SELECTs over three stand-in
// nodes give the rows the test computes from the rows it wrote, whatever order and pieces the
// nodes answer in, from several threads on one handle at once, and a node that stays silent fails
// the statement without spoiling the next one.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"
#include "tests/support/result_cells.h"

namespace mvl::road_testing::read_roads_cluster_test {
namespace {

using mvl::testing::fault_script;
using mvl::testing::fault_trigger;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t group_s = 10;
constexpr std::size_t rows_written = 60;  // one a second: six shards of ten seconds, every node holds some
constexpr std::uint8_t batch_alternative = 9;
const std::string range = " IN RANGE(2021-01-01, +60s)";  // the rows written, no empty group

struct rows {
    std::vector<mvl_timespec_t> times;
    std::vector<double> prices;
    std::vector<std::int64_t> sizes;
    rows() {
        for (std::size_t i = 0; i < rows_written; ++i) {
            times.push_back({base_s + static_cast<std::int64_t>(i), 250'000'000});
            prices.push_back(10.0 + static_cast<double>((i * 37) % 101) * 0.5);
            sizes.push_back(static_cast<std::int64_t>((i * 13) % 17) - 8);
        }
    }
};

using cell = mvl_query_cell_t;
using mvl::testing::count_cell;
using mvl::testing::double_cell;
using mvl::testing::int_cell;
using mvl::testing::same_cell;
using mvl::testing::time_cell;
using table = std::vector<std::vector<cell>>;

table first_five(const rows& r) {
    table out;
    for (std::size_t i = 0; i < 5; ++i)
        out.push_back({time_cell(r.times[i]), double_cell(r.prices[i]), int_cell(r.sizes[i])});
    return out;
}

table by_ten_seconds(const rows& r) {
    table out;
    for (std::size_t g = 0; g * group_s < rows_written; ++g) {
        std::int64_t count = 0, size_sum = 0;
        double low = 0, high = 0, sum = 0;
        for (std::size_t i = g * group_s; i < (g + 1) * group_s && i < rows_written; ++i) {
            const double p = r.prices[i];
            if (count == 0 || p < low) low = p;
            if (count == 0 || p > high) high = p;
            ++count;
            sum += p;
            size_sum += r.sizes[i];
        }
        out.push_back({time_cell({base_s + static_cast<std::int64_t>(g) * group_s, 0}), count_cell(count),
                       double_cell(low), double_cell(high), double_cell(sum / static_cast<double>(count)),
                       int_cell(size_sum)});
    }
    return out;
}

table priced_above(const rows& r, double floor) {
    table out;
    for (std::size_t i = 0; i < rows_written; ++i)
        if (r.prices[i] > floor) out.push_back({time_cell(r.times[i]), int_cell(r.sizes[i])});
    return out;
}

struct statement {
    std::string text;
    std::function<table(const rows&)> expected;
};

const std::vector<statement>& statements() {
    static const std::vector<statement> all = {
        {"SELECT $timestamp, price, size FROM t" + range + " LIMIT 5", first_five},
        {"SELECT $timestamp, count(price), min(price), max(price), avg(price), sum(size) FROM t" + range +
             " GROUP BY 10s",
         by_ten_seconds},
        {"SELECT $timestamp, size FROM t" + range + " WHERE price > 40",
         [](const rows& r) { return priced_above(r, 40.0); }},
        // A WHERE that keeps every row: the condition's road gives what the plain one does.
        {"SELECT $timestamp, size FROM t" + range + " WHERE price > 0",
         [](const rows& r) { return priced_above(r, 0.0); }},
        {"SELECT $timestamp, price, size FROM t" + range + " WHERE price > 0 LIMIT 5", first_five},
    };
    return all;
}

// The differences between the result and the expected rows, empty when they agree.
std::string compare(const table& want, const mvl_query_result_t* got) {
    if (got == nullptr) return "no result";
    if (got->row_count != want.size())
        return fmt::format("{} rows, {} expected", got->row_count, want.size());
    for (std::size_t r = 0; r < want.size(); ++r) {
        if (got->column_count != want[r].size())
            return fmt::format("{} columns, {} expected", got->column_count, want[r].size());
        for (std::size_t c = 0; c < want[r].size(); ++c)
            if (!same_cell(want[r][c], got->rows[r][c])) return fmt::format("row {} column {} differs", r, c);
    }
    return {};
}

struct ring : sql_ring {
    rows written;

    ring() : sql_ring(3, 1'000) {
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(h, "CREATE TABLE t (price DOUBLE, size INT64) SHARD_SIZE = 10s", &result),
                  MVL_SUCCESS);
        mvl_release(h, result);
        std::array<mvl_exp_batch_push_column, 2> columns{};
        columns[0] = {{"price", 5}, MVL_TS_COLUMN_DOUBLE, written.prices.data()};
        columns[1] = {{"size", 4}, MVL_TS_COLUMN_INT64, written.sizes.data()};
        EXPECT_EQ(
            mvl::road_testing::push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t", columns, written.times),
            MVL_SUCCESS);
    }

    // The statement's status, and how its rows differ from the expected ones.
    std::pair<mvl_error_t, std::string> run(const statement& s) {
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = mvl_query(h, s.text.c_str(), &result);
        std::string differences = status == MVL_SUCCESS ? compare(s.expected(written), result) : "failed";
        mvl_release(h, result);
        return {status, differences};
    }
};

TEST(ReadRoads, RowsAreTheWrittenOnesWhateverOrderAndPiecesTheNodesAnswerIn) {
    const struct {
        const char* name;
        std::function<void(mvl::testing::cluster&)> faults;
    } cases[] = {
        {"as they come", [](mvl::testing::cluster&) {}},
        // Node 0's replies come last, after the others were read.
        {"first node late",
         [](mvl::testing::cluster& c) {
             c.node(0).faults().delay(30, fault_trigger::on_alternative(batch_alternative, -1));
         }},
        // Each reply arrives in pieces of a few bytes, so that a frame spans many reads and the
        // header its first two.
        {"in pieces",
         [](mvl::testing::cluster& c) {
             for (std::size_t n = 0; n < c.size(); ++n)
                 c.node(n).faults().pieces(5, fault_trigger::on_alternative(batch_alternative, -1));
         }},
        {"one node in pieces and late",
         [](mvl::testing::cluster& c) {
             c.node(1).faults().pieces(3, fault_trigger::on_alternative(batch_alternative, -1));
             c.node(1).faults().delay(20, fault_trigger::on_alternative(batch_alternative, -1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ring r;
        c.faults(*r.cluster);
        for (const statement& s : statements()) {
            SCOPED_TRACE(s.text);
            // Twice: the second runs on the connections the first gave back to the pool.
            for (int round = 0; round < 2; ++round) {
                const auto [status, differences] = r.run(s);
                EXPECT_EQ(status, MVL_SUCCESS);
                EXPECT_EQ(differences, "");
            }
        }
    }
}

TEST(ReadRoads, StatementsOnOneHandleFromSeveralThreadsEachGetTheirRows) {
    ring r;
    constexpr int threads = 4;
    constexpr int rounds = 5;
    std::vector<std::vector<std::string>> failures(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&r, &failures, t] {
            for (int round = 0; round < rounds; ++round) {
                const statement& s = statements()[static_cast<std::size_t>(t + round) % statements().size()];
                const auto [status, differences] = r.run(s);
                if (status != MVL_SUCCESS || !differences.empty())
                    failures[static_cast<std::size_t>(t)].push_back(
                        fmt::format("{}: {:#x} {}", s.text, static_cast<std::uint32_t>(status), differences));
            }
        });
    for (std::thread& t : running) t.join();
    for (const std::vector<std::string>& f : failures) EXPECT_TRUE(f.empty()) << f.front();
}

TEST(ReadRoads, LateNodeFailsTheStatementAndTheNextOneGetsItsRows) {
    for (std::size_t late = 0; late < 3; ++late) {
        SCOPED_TRACE(late);
        ring r;
        const statement& s = statements()[1];
        ASSERT_EQ(r.run(s).first, MVL_SUCCESS);
        // Past the handle's 1 s time-out, once.
        r.cluster->node(late).faults().delay(1'500, fault_trigger::on_alternative(batch_alternative));
        EXPECT_NE(r.run(s).first, MVL_SUCCESS);
        // The late answer has come by now. Had the connection gone back to the pool, the next
        // statement would read it as its own; closed, it reads afresh.
        std::this_thread::sleep_for(std::chrono::milliseconds(1'000));
        const auto [status, differences] = r.run(s);
        EXPECT_EQ(status, MVL_SUCCESS);
        EXPECT_EQ(differences, "");
    }
}

}  // namespace
}  // namespace mvl::road_testing::read_roads_cluster_test
