// mvl_connect on a handle already connected: to another cluster (the ring starts empty, whatever
// the node counts), and with a URI that does not parse (the ring known is kept, the endpoints are
// not).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/handle_testing.h"
#include "tests/cluster/cluster.h"

namespace connect_calls_cluster_test {
namespace {

using opened = mvl::api::testing::opened_handle;

mvl_error_t run(mvl_handle_t h, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    const mvl_error_t s = mvl_query(h, text.c_str(), &result);
    mvl_release(h, result);
    return s;
}

// The (seconds, value) rows of t over 2026, or the status when it fails.
std::pair<mvl_error_t, std::vector<std::pair<std::int64_t, double>>> rows_of(mvl_handle_t h) {
    mvl_query_result_t* result = nullptr;
    const mvl_error_t s = mvl_query(h, "SELECT $timestamp, v FROM t IN RANGE(2026-01-01, +1y)", &result);
    std::vector<std::pair<std::int64_t, double>> rows;
    if (s == MVL_SUCCESS && result != nullptr && result->column_count == 2)
        for (std::uint32_t r = 0; r < result->row_count; ++r)
            rows.emplace_back(result->rows[r][0].value.timestamp.tv_sec,
                              result->rows[r][1].value.double_value);
    mvl_release(h, result);
    return {s, rows};
}

// A table t on the handle's cluster holding one row per value, at 2026-01-02 plus i minutes.
void write_rows(mvl_handle_t h, const std::vector<double>& values) {
    ASSERT_EQ(run(h, "CREATE TABLE t (v DOUBLE) SHARD_SIZE = 1h"), MVL_SUCCESS)
        << mvl::api::handle::from_c(h)->last_message();
    std::string insert = "INSERT INTO t ($timestamp, v) VALUES ";
    for (std::size_t i = 0; i < values.size(); ++i)
        insert += (i == 0 ? "" : ", ") + std::string("(2026-01-02T00:0") + std::to_string(i) + ":00, " +
                  std::to_string(values[i]) + ")";
    ASSERT_EQ(run(h, insert), MVL_SUCCESS) << mvl::api::handle::from_c(h)->last_message();
}

std::vector<std::pair<std::int64_t, double>> expected(const std::vector<double>& values) {
    std::vector<std::pair<std::int64_t, double>> out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out.emplace_back(1767312000 + 60 * static_cast<std::int64_t>(i), values[i]);
    return out;
}

std::size_t frames_read(mvl::testing::cluster& c) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
        n += c.node(i).log().entries(mvl::testing::direction::in).size();
    return n;
}

std::size_t arcs_of(mvl::api::handle& h) {
    mvl::chord::ring_state::mutex_type::scoped_lock lock(h.ring().mutex(), false);
    return h.ring().arcs().size();
}

TEST(ConnectCalls, AnotherClusterStartsFromAnEmptyRing) {
    struct change {
        std::size_t from;
        std::size_t to;
    };
    const change changes[] = {{3, 2}, {2, 3}, {1, 3}, {3, 1}, {2, 2}};
    for (const change& c : changes) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " nodes");
        auto first = mvl::testing::cluster::start(c.from);
        auto second = mvl::testing::cluster::start(c.to);
        const std::vector<double> on_first = {1.5, 2.5};
        const std::vector<double> on_second = {-4.0, 8.25, 16.0};
        opened o;
        ASSERT_EQ(mvl_connect(o.h, first->uri().c_str()), MVL_SUCCESS);
        write_rows(o.h, on_first);

        ASSERT_EQ(mvl_connect(o.h, second->uri().c_str()), MVL_SUCCESS);
        EXPECT_EQ(arcs_of(o.object()), c.to);
        const std::size_t first_frames = frames_read(*first);
        write_rows(o.h, on_second);
        EXPECT_EQ(rows_of(o.h), std::make_pair(MVL_SUCCESS, expected(on_second)));
        EXPECT_EQ(frames_read(*first), first_frames) << "the former cluster was asked";

        // And back: the first cluster's rows, where they were written.
        ASSERT_EQ(mvl_connect(o.h, first->uri().c_str()), MVL_SUCCESS);
        EXPECT_EQ(arcs_of(o.object()), c.from);
        EXPECT_EQ(rows_of(o.h), std::make_pair(MVL_SUCCESS, expected(on_first)));
    }
}

// The texts of column y of s over 2026, one a row ("<null>" for a cell that is no text).
std::vector<std::string> symbols_of(mvl_handle_t h) {
    mvl_query_result_t* result = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(mvl_query(h, "SELECT $timestamp, y FROM s IN RANGE(2026-01-01, +1y)", &result), MVL_SUCCESS)
        << mvl::api::handle::from_c(h)->last_message();
    if (result != nullptr && result->column_count == 2)
        for (std::uint32_t r = 0; r < result->row_count; ++r) {
            const mvl_query_cell_t& c = result->rows[r][1];
            out.push_back(
                c.type == MVL_QUERY_CELL_STRING
                    ? std::string(static_cast<const char*>(c.value.bytes.data), c.value.bytes.length)
                    : "<null>");
        }
    mvl_release(h, result);
    return out;
}

void write_symbols(mvl_handle_t h, const std::vector<std::string>& names) {
    ASSERT_EQ(run(h, "CREATE TABLE s (y SYMBOL(names)) SHARD_SIZE = 1h"), MVL_SUCCESS)
        << mvl::api::handle::from_c(h)->last_message();
    std::string insert = "INSERT INTO s ($timestamp, y) VALUES ";
    for (std::size_t i = 0; i < names.size(); ++i)
        insert += (i == 0 ? "" : ", ") + std::string("(2026-01-02T00:0") + std::to_string(i) + ":00, '" +
                  names[i] + "')";
    ASSERT_EQ(run(h, insert), MVL_SUCCESS) << mvl::api::handle::from_c(h)->last_message();
}

// The codes a cluster gave symbol names mean nothing to another: the names written after a
// change of clusters are stored under the new cluster's codes, and read back as written on both.
TEST(ConnectCalls, SymbolCodesOfTheFormerClusterAreNotUsed) {
    auto first = mvl::testing::cluster::start(1);
    auto second = mvl::testing::cluster::start(2);
    opened o;
    ASSERT_EQ(mvl_connect(o.h, first->uri().c_str()), MVL_SUCCESS);
    write_symbols(o.h, {"apple", "pear"});
    ASSERT_EQ(mvl_connect(o.h, second->uri().c_str()), MVL_SUCCESS);
    write_symbols(o.h, {"pear", "plum", "apple"});
    EXPECT_EQ(symbols_of(o.h), (std::vector<std::string>{"pear", "plum", "apple"}));
    ASSERT_EQ(mvl_connect(o.h, first->uri().c_str()), MVL_SUCCESS);
    EXPECT_EQ(symbols_of(o.h), (std::vector<std::string>{"apple", "pear"}));
}

// The same URI again keeps the arcs known: the walk checks them, and the cluster's rows stay
// readable throughout.
TEST(ConnectCalls, TheSameClusterAgainKeepsItsRing) {
    auto nodes = mvl::testing::cluster::start(3);
    opened o;
    ASSERT_EQ(mvl_connect(o.h, nodes->uri().c_str()), MVL_SUCCESS);
    write_rows(o.h, {3.0});
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(mvl_connect(o.h, nodes->uri().c_str()), MVL_SUCCESS);
        EXPECT_EQ(arcs_of(o.object()), 3u);
        EXPECT_EQ(rows_of(o.h), std::make_pair(MVL_SUCCESS, expected({3.0})));
    }
}

// A URI that does not parse leaves the handle without endpoints: a handle never connected
// answers MVL_E_NOT_CONNECTED; one connected before goes on with the ring it knows, while its
// reconnection has nothing to reconnect through, until a URI that parses.
TEST(ConnectCalls, AUriThatDoesNotParseKeepsTheRingKnown) {
    auto nodes = mvl::testing::cluster::start(2);
    const char* const bad_uris[] = {"MVL://127.0.0.1:2836", "mvl://127.0.0.1", "mvl://"};
    for (const char* bad : bad_uris) {
        SCOPED_TRACE(bad);
        opened never;
        EXPECT_EQ(mvl_connect(never.h, bad), MVL_E_INVALID_ARGUMENT);
        EXPECT_EQ(run(never.h, "CREATE TABLE t (v DOUBLE)"), MVL_E_NOT_CONNECTED);
        EXPECT_EQ(rows_of(never.h).first, MVL_E_NOT_CONNECTED);

        opened before;
        ASSERT_EQ(mvl_connect(before.h, nodes->uri().c_str()), MVL_SUCCESS);
        if (bad == bad_uris[0]) write_rows(before.h, {7.0});
        EXPECT_EQ(mvl_connect(before.h, bad), MVL_E_INVALID_ARGUMENT);
        EXPECT_TRUE(before.object().cluster_endpoints().empty());
        EXPECT_EQ(rows_of(before.h), std::make_pair(MVL_SUCCESS, expected({7.0})));
        EXPECT_EQ(before.object().reconnect(), MVL_E_NOT_CONNECTED);
        ASSERT_EQ(mvl_connect(before.h, nodes->uri().c_str()), MVL_SUCCESS);
        EXPECT_EQ(before.object().reconnect(), MVL_SUCCESS);
    }
}

}  // namespace
}  // namespace connect_calls_cluster_test
