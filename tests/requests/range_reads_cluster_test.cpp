// Range reads of a column from stand-in nodes: shards merged once by base time whatever the
// reply order, the type checks, the hand-back into points arrays and undecodable answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/network/received_frame.h"
#include "client/requests/range_reads.h"
#include "tests/cluster/range_answers.h"
#include "tests/requests/connected_cluster_testing.h"

namespace range_reads_cluster_test {

using mvl::network::testing::log_capture;
using mvl::testing::put_plain;
using mvl::testing::put_varint;
using records_of_doubles = mvl::client::shard_records<mvl::protocol::double_column_chunk>;

// One chunk as a node would send it. The two vectors are written independently, so a test can give
// them different lengths to build a reply the client must refuse. Offsets are nanoseconds counted
// from the base: offset 1'999'999'999 on base 1000 ms is the time 2.999999999 s.
struct double_shard {
    std::uint64_t base_ms;
    std::vector<std::int64_t> offsets;
    std::vector<double> values;
};

// A range reply: the kind byte, then the chunk vector.
std::vector<std::uint8_t> double_reply(const std::vector<double_shard>& shards, std::uint8_t kind = 0) {
    // Kind 0 is what the reads of doubles here accept. A test passes another kind to have the
    // whole reply refused.
    std::vector<std::uint8_t> out{kind};
    put_varint(out, shards.size());
    for (const auto& s : shards) {
        put_varint(out, 1000);
        put_varint(out, s.base_ms);
        put_plain(out, s.offsets);
        put_plain(out, s.values);
    }
    return out;
}

// Gives every node a handler for message 115. A node missing from the map still answers, with a
// well-formed reply of zero shards, so a test only lists the nodes whose data matters and the read
// never fails because of the others.
void answer_115(mvl::testing::connected_cluster& c,
                const std::map<std::size_t, std::vector<std::uint8_t>>& answers) {
    for (std::size_t i = 0; i < c.nodes->size(); ++i) {
        const auto found = answers.find(i);
        const std::vector<std::uint8_t> content = found == answers.end() ? double_reply({}) : found->second;
        // The content is captured by copy because the local vector dies with this iteration while
        // the handler runs later, possibly more than once.
        c.nodes->node(i).handlers().set(115, [content](mvl::testing::carrier_call&) {
            mvl::testing::carrier_answer a;
            a.content = content;
            return a;
        });
    }
}

const mvl::client::range_table table{"t", 1000};
// The handlers of answer_115 ignore the request, so this interval does not select which points
// come back. It has to be there because a read without ranges succeeds without sending anything.
const std::vector<mvl::time::interval> ten_seconds = {{{0, 0}, {10, 0}}};

// The default column is a temporary whose address goes into the request; it lives until the full
// call expression ends, which covers the whole synchronous read. The default ranges view a
// namespace-scope vector and so stay valid as well.
mvl_error_t read_doubles(mvl::testing::connected_cluster& c, records_of_doubles& out,
                         const mvl::client::range_column& column = {mvl::client::column_type::real, 2},
                         std::span<const mvl::time::interval> ranges = ten_seconds) {
    return mvl::client::send_ts_get_ranges<0>(c.handle(), {}, table, &column, ranges, 0, {}, out);
}

// Two nodes answer for the same base, as replicas might. Merging must keep one copy of that shard,
// the one with more points, and must not depend on which reply is handled first.
TEST(RangeReads, ShardsOfAllNodesComeBackOnceInBaseOrder) {
    mvl::testing::connected_cluster c(3);
    // Node 0 and node 2 both answer for the shard at 1000 ms, node 2 with more points.
    answer_115(c, {{0, double_reply({{3000, {5}, {3.5}}, {1000, {1'999'999'999}, {1.0}}})},
                   {1, double_reply({{2000, {0, 1}, {2.0, 2.5}}})},
                   {2, double_reply({{1000, {1'999'999'999, 2'000'000'000}, {1.0, 1.25}}})}});
    std::vector<std::vector<mvl::client::double_point>> runs;
    for (int run = 0; run < 4; ++run) {  // the shuffle varies the reply order between runs
        records_of_doubles records;
        ASSERT_EQ(read_doubles(c, records), MVL_SUCCESS);
        // A null pointer asks make_points_array to allocate the array itself. That array belongs
        // to the handle until it is released, so the points are copied into runs before the
        // release.
        mvl::client::double_point* points = nullptr;
        std::size_t count = 0;
        ASSERT_EQ(mvl::client::make_points_array(c.handle(), records, points, count), MVL_SUCCESS);
        ASSERT_NE(points, nullptr);
        runs.emplace_back(points, points + count);
        c.handle().objects().release(points);
    }
    const auto& points = runs.front();
    // Shard 1000 counts once with node 2's two points, then two points from shard 2000 and one
    // from shard 3000: 2 + 2 + 1 = 5. Keeping both copies of shard 1000 would give 6.
    ASSERT_EQ(points.size(), 5u);
    // Order is by shard base, not by timestamp: this point at 2.999999999 s comes from base 1000
    // ms and precedes points[2], which is at 2 s but belongs to base 2000 ms.
    EXPECT_EQ(points[0].timestamp, (mvl::timespec{2, 999'999'999}));
    // An offset of a full second or more has to carry into the seconds: 1000 ms + 2'000'000'000 ns
    // is {3, 0}, not {1, 2'000'000'000}.
    EXPECT_EQ(points[1].timestamp, (mvl::timespec{3, 0}));
    // Only node 2 sent 1.25, so finding it proves that the fuller copy of the shard was kept.
    EXPECT_EQ(points[1].value, 1.25);
    EXPECT_EQ(points[2].timestamp, (mvl::timespec{2, 0}));
    EXPECT_EQ(points[4].timestamp, (mvl::timespec{3, 5}));
    EXPECT_EQ(points[4].value, 3.5);
    for (const auto& run : runs) {
        ASSERT_EQ(run.size(), points.size());
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_EQ(run[i].timestamp, points[i].timestamp);
            EXPECT_EQ(run[i].value, points[i].value);
        }
    }
}

TEST(RangeReads, SuppliedArraysAndEmptyResults) {
    mvl::testing::connected_cluster c(3);
    answer_115(c, {{1, double_reply({{2000, {0, 1, 2}, {1, 2, 3}}})}});
    records_of_doubles records;
    ASSERT_EQ(read_doubles(c, records), MVL_SUCCESS);
    std::vector<mvl::client::double_point> two(2);
    mvl::client::double_point* supplied = two.data();
    std::size_t count = two.size();
    // The count goes in as the capacity and comes out as the number needed: 2 in, 3 out, with the
    // caller's array left as it was.
    EXPECT_EQ(mvl::client::make_points_array(c.handle(), records, supplied, count), MVL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(two[0].timestamp, mvl::timespec{});  // nothing copied
    std::vector<mvl::client::double_point> three(3);
    supplied = three.data();
    // The count still holds the 3 written by the refused call, so the retry states exactly the
    // capacity of the new array.
    ASSERT_EQ(mvl::client::make_points_array(c.handle(), records, supplied, count), MVL_SUCCESS);
    EXPECT_EQ(supplied, three.data());
    EXPECT_EQ(three[2].value, 3.0);
    // An array supplied by the caller is not registered with the handle, so there is nothing to
    // release after either call.
    EXPECT_EQ(c.handle().objects().key_count(), 0u);

    records_of_doubles none;
    mvl::client::double_point* untouched = three.data();
    count = 9;
    // With no points the count is overwritten with 0, whatever it held, and a non-null pointer is
    // left alone rather than set to null.
    ASSERT_EQ(mvl::client::make_points_array(c.handle(), none, untouched, count), MVL_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(untouched, three.data());
}

TEST(RangeReads, TypeChecksAndEmptyRangesSendNothing) {
    mvl::testing::connected_cluster c(3);
    answer_115(c, {});
    // Taken after the cluster is connected, so only requests caused by the calls below can change
    // the count.
    const std::size_t before = c.requests_in();
    records_of_doubles records;
    // An empty range list is a success, not an error, and the node handlers are never reached.
    EXPECT_EQ(read_doubles(c, records, {mvl::client::column_type::real, 2}, {}), MVL_SUCCESS);
    mvl::client::shard_records<mvl::protocol::int64_column_chunk> ints;
    const mvl::client::range_column real{mvl::client::column_type::real, 2};
    // The index 2 goes with int64 chunks, and the column is real. The mismatch is found from the
    // column description alone, before any node is asked.
    EXPECT_EQ(mvl::client::send_ts_get_ranges<2>(c.handle(), {}, table, &real, ten_seconds, 0, {}, ints),
              MVL_E_INCOMPATIBLE_TYPE);
    // A null column means that the table has no such column, and it gets its own error instead of
    // the type error.
    EXPECT_EQ(mvl::client::send_ts_get_ranges<2>(c.handle(), {}, table, nullptr, ten_seconds, 0, {}, ints),
              MVL_E_COLUMN_NOT_FOUND);
    EXPECT_EQ(c.requests_in(), before);
    const mvl::client::range_column blob{mvl::client::column_type::blob, 1};
    const mvl::client::range_column text{mvl::client::column_type::string, 1};
    // The check for range reads lets a blob column through with index 4 and a string column with
    // index 1. ts_get_selected is stricter: it refuses index 4 on a blob column.
    EXPECT_EQ(mvl::client::check_column_type(&blob, 4), MVL_SUCCESS);
    EXPECT_EQ(mvl::client::check_column_type(&text, 1), MVL_SUCCESS);
    EXPECT_EQ(mvl::client::check_column_type(&real, 2), MVL_E_INCOMPATIBLE_TYPE);
}

TEST(RangeReads, AnotherKindOrAnUndecodableReplyFailsTheRead) {
    struct bad_case {
        const char* name;
        std::vector<std::uint8_t> content;
        const char* logged;
    };
    // The last value is written at the very end of the reply, so dropping one byte leaves that
    // double incomplete while everything before it still decodes.
    auto cut = double_reply({{1000, {1}, {1.0}}});
    cut.pop_back();
    // The two count mismatches sit at different places: the bad chunk comes first in one reply and
    // last in the other. A valid chunk beside it must not save the read in either position.
    const std::vector<bad_case> cases = {
        {"another kind", double_reply({{1000, {1}, {1.0}}}, 3),
         "could not deserialize entry: got column kind 3"},
        {"cut short", cut, "could not deserialize entry: unexpected end of input stream during unmarshaling"},
        {"more offsets than values", double_reply({{2000, {0, 1}, {2.0}}, {1000, {1}, {1.0}}}),
         "could not deserialize entry: a chunk's offset and value counts differ"},
        {"more values than offsets", double_reply({{1000, {1}, {1.0}}, {2000, {0}, {2.0, 2.5}}}),
         "could not deserialize entry: a chunk's offset and value counts differ"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        mvl::testing::connected_cluster c(3);
        // Only node 1 answers badly and the other two send valid empty replies, so a single bad
        // reply is enough to fail the whole read.
        answer_115(c, {{1, bad.content}});
        // A new capture for each case keeps a message logged by an earlier case from satisfying
        // this one; two of the cases expect the same text.
        log_capture logs;
        records_of_doubles records;
        EXPECT_EQ(read_doubles(c, records), MVL_E_INVALID_REPLY);
        EXPECT_TRUE(logs.contains(bad.logged));
    }
}

// Frames over the size whose pages go back once decoded: from every node, 3 shards of
// `points_per_shard` points, the shard of node i at base (3i + j) s.
constexpr std::size_t points_per_shard = 370'000;
// Each point takes 16 bytes, 8 for the offset and 8 for the value, so one node sends 3 * 370'000 *
// 16 = 17'760'000 bytes. If the threshold grew past that, the large-reply test would pass without
// reaching the path it exists for, so the build stops instead.
static_assert(3 * points_per_shard * 16 > mvl::network::frame_return_bytes);

// Distinct for every pair as long as k stays below 1'000'000: shard 4, k 7 gives 4'000'007.25. The
// numbers are small enough for a double to hold exactly, so they can be compared with ==.
double large_value(std::size_t shard, std::size_t k) {
    return static_cast<double>(shard * 1'000'000 + k) + 0.25;
}

// Shard numbers run on across the nodes without overlap: node 1 sends shards 3, 4 and 5 at bases
// 3000, 4000 and 5000 ms. No shard is sent twice, so merging must drop nothing.
std::vector<std::uint8_t> large_node_reply(std::size_t node) {
    std::vector<double_shard> shards;
    for (std::size_t j = 0; j < 3; ++j) {
        const std::size_t shard = 3 * node + j;
        double_shard s{shard * 1000, std::vector<std::int64_t>(points_per_shard),
                       std::vector<double>(points_per_shard)};
        for (std::size_t k = 0; k < points_per_shard; ++k) {
            // The last offset is 369'999 * 2000 = 739'998'000 ns, below one second. Every point
            // therefore stays within the second of its shard, which lets the test build the
            // expected time without a carry.
            s.offsets[k] = static_cast<std::int64_t>(k) * 2000;
            s.values[k] = large_value(shard, k);
        }
        shards.push_back(std::move(s));
    }
    return double_reply(shards);
}

// The points of a read of the three nodes' large replies, or why there are none.
template <class Records>
std::vector<mvl::client::double_point> read_large(mvl::testing::connected_cluster& c) {
    Records records;
    const mvl::client::range_column column{mvl::client::column_type::real, 2};
    // EXPECT is used because the fatal ASSERT macros need a function returning void. After a
    // failure the pointer stays null or the result is short, and the caller's size check then
    // stops the test.
    EXPECT_EQ(mvl::client::send_ts_get_ranges<0>(c.handle(), {}, table, &column, ten_seconds, 0, {}, records),
              MVL_SUCCESS);
    mvl::client::double_point* points = nullptr;
    std::size_t count = 0;
    EXPECT_EQ(mvl::client::make_points_array(c.handle(), records, points, count), MVL_SUCCESS);
    if (points == nullptr) return {};
    std::vector<mvl::client::double_point> out(points, points + count);
    c.handle().objects().release(points);
    return out;
}

// Each node's frame is let go once decoded, while the other nodes are still answering: the read
// whose chunks were copied out and the one that keeps the frames and views them both give every
// point every node sent.
TEST(RangeReads, LargeRepliesOfEveryNodeComeBackWhole) {
    mvl::testing::connected_cluster c(3);
    answer_115(c, {{0, large_node_reply(0)}, {1, large_node_reply(1)}, {2, large_node_reply(2)}});
    // Both entries point to instantiations of read_large with the same signature, so one loop can
    // check both against the same cluster and the same replies.
    const struct {
        const char* name;
        std::vector<mvl::client::double_point> (*read)(mvl::testing::connected_cluster&);
    } roads[] = {
        {"chunks copied", &read_large<records_of_doubles>},
        {"frames kept", &read_large<mvl::client::frame_shards<double>>},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const std::vector<mvl::client::double_point> points = road.read(c);
        // Nine shards of 370'000 points make 3'330'000. This must be an ASSERT: the loop below
        // indexes up to that size without checking again.
        ASSERT_EQ(points.size(), 9 * points_per_shard);
        // Mismatches are counted and reported once, since an expectation for each of the 3.3
        // million points would be slow and could flood the output.
        std::size_t wrong = 0;
        for (std::size_t shard = 0; shard < 9; ++shard)
            for (std::size_t k = 0; k < points_per_shard; ++k) {
                // The shards lie one after another in base order, so shard 4, k 7 is at 4 *
                // 370'000 + 7 = 1'480'007.
                const mvl::client::double_point& p = points[shard * points_per_shard + k];
                const mvl::timespec want{static_cast<std::int64_t>(shard),
                                         static_cast<std::int64_t>(k) * 2000};
                wrong += p.timestamp == want && p.value == large_value(shard, k) ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace range_reads_cluster_test

namespace range_reads_cluster_test {

// One selected-rows or range reply of byte strings in the span form (an empty one is null).
// With an offset count other than the value count, a reply no node may send.
std::vector<std::uint8_t> blob_reply(std::uint64_t base, const std::vector<std::string>& values,
                                     std::optional<std::size_t> offset_count = std::nullopt) {
    std::vector<std::uint8_t> out{2};
    put_varint(out, 1);
    put_varint(out, 1000);
    put_varint(out, base);
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < offset_count.value_or(values.size()); ++i)
        offsets.push_back(static_cast<std::int64_t>(i));
    put_plain(out, offsets);
    put_varint(out, ~0ull);
    put_varint(out, values.size());
    for (const auto& v : values) {
        // Each string is its length followed by its bytes, so an empty string takes a zero length
        // and adds no content.
        put_varint(out, v.size());
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

// True while an object whose report line contains the label is still registered with the handle,
// which lets a test see separate allocations without having pointers to them.
bool tracks(mvl::api::handle& h, const char* label) {
    for (const auto& line : h.objects().leak_report())
        if (line.find(label) != std::string::npos) return true;
    return false;
}

TEST(SelectedRows, OnlyTheBitmapsAreSentAndAllZeroSelectionsSendNothing) {
    mvl::testing::connected_cluster c(3);
    std::vector<std::uint64_t> seen_rows;
    for (std::size_t i = 0; i < c.nodes->size(); ++i) {
        // The handler decodes the request field by field. Each read consumes its bytes and yields
        // an error on failure, so the || chain stops at the first bad field and the reads must
        // stay in wire order. It insists on a count of 1 because only one bitmap is sent, the
        // empty selection adding none.
        c.nodes->node(i).handlers().set(125, [&seen_rows, i](mvl::testing::carrier_call& call) {
            using namespace mvl::serialization;
            std::string_view name;
            std::uint64_t shard = 0, column = 0, count = 0, rows = 0;
            std::uint8_t type = 0;
            std::span<const std::uint8_t> bytes;
            if (read_span(call.fields, name) || read_varint64(call.fields, shard) ||
                read_varint64(call.fields, column) || read_u8(call.fields, type) ||
                read_varint64(call.fields, count) || count != 1 || read_span(call.fields, bytes) ||
                read_varint64(call.fields, rows))
                return mvl::testing::fail(make_error(serialization_error::unexpected_end));
            // Only node 0 records, so seen_rows gets one entry for each time the request is
            // broadcast and not one for each node.
            if (i == 0) seen_rows.push_back(rows);
            mvl::testing::carrier_answer a;
            // All three points come from node 1; the others send a chunk without rows, which must
            // not add any point.
            a.content = i == 1 ? blob_reply(2000, {"x", "", "yz"}) : blob_reply(0, {});
            return a;
        });
    }
    const mvl::client::range_column blob{mvl::client::column_type::blob, 1};
    const mvl::client::range_column text{mvl::client::column_type::string, 1};
    std::vector<mvl::client::ranged_selection> selection(2);
    selection[1].bitmaps.push_back({{7}, {0, 2}, 65});
    mvl::client::shard_records<mvl::protocol::blob_column_chunk> records;
    // Refused before sending: had this call reached the nodes, seen_rows would hold two entries
    // below instead of one.
    EXPECT_EQ(mvl::client::ts_get_selected<4>(c.handle(), {}, table, blob, selection, records),
              MVL_E_INCOMPATIBLE_TYPE);
    ASSERT_EQ(mvl::client::ts_get_selected<1>(c.handle(), {}, table, blob, selection, records), MVL_SUCCESS);
    EXPECT_EQ(seen_rows, (std::vector<std::uint64_t>{65}));
    mvl::client::blob_point* points = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(mvl::client::make_blob_points_array(c.handle(), records, points, count), MVL_SUCCESS);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(points[0].content), points[0].content_length), "x");
    // An empty string still counts as a point and keeps its place between its neighbours, but has
    // a null content pointer with length 0.
    EXPECT_EQ(points[1].content, nullptr);
    EXPECT_EQ(points[1].content_length, 0u);
    EXPECT_EQ(std::string(static_cast<const char*>(points[2].content), points[2].content_length), "yz");
    EXPECT_TRUE(tracks(c.handle(), "blobs range content"));
    // The contents live in a store registered separately from the points array, yet releasing the
    // points frees both: no key is left afterwards.
    c.handle().objects().release(points);
    EXPECT_EQ(c.handle().objects().key_count(), 0u);

    const std::size_t before = c.requests_in();
    // With every word zero no row is selected, so the call succeeds without asking any node. The
    // string column is accepted with index 4, where the blob column above was not.
    selection[1].bitmaps[0].words = {0, 0};
    EXPECT_EQ(mvl::client::ts_get_selected<4>(c.handle(), {}, table, text, selection, records), MVL_SUCCESS);
    EXPECT_EQ(c.requests_in(), before);
}

TEST(SelectedRows, OnlyEmptyContentsRegisterNoContentStore) {
    mvl::testing::connected_cluster c(1);
    c.nodes->node(0).handlers().set(115, [](mvl::testing::carrier_call&) {
        mvl::testing::carrier_answer a;
        a.content = blob_reply(1000, {"", ""});
        return a;
    });
    const mvl::client::range_column text{mvl::client::column_type::string, 1};
    mvl::client::shard_records<mvl::protocol::blob_column_chunk> records;
    ASSERT_EQ(mvl::client::send_ts_get_ranges<4>(c.handle(), {}, table, &text, ten_seconds, 0, {}, records),
              MVL_SUCCESS);
    mvl::client::blob_point* points = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(mvl::client::make_blob_points_array(c.handle(), records, points, count), MVL_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(points[0].content, nullptr);
    // The points array is still allocated, since there are two points to describe. The content
    // store is not, because both strings together hold no bytes.
    EXPECT_TRUE(tracks(c.handle(), "points range"));
    EXPECT_FALSE(tracks(c.handle(), "blobs range content"));
    c.handle().objects().release(points);
}

// Rows a chunk cannot place are no answer: the read fails rather than hand back the shorter list.
TEST(SelectedRows, AChunkWhoseOffsetAndValueCountsDifferFailsTheRead) {
    // Two values are sent with one offset, then with three, so both too few and too many offsets
    // are covered.
    for (const std::size_t offsets : {1u, 3u}) {
        mvl::testing::connected_cluster c(3);
        for (std::size_t i = 0; i < c.nodes->size(); ++i)
            c.nodes->node(i).handlers().set(125, [i, offsets](mvl::testing::carrier_call&) {
                mvl::testing::carrier_answer a;
                // The bad chunk comes from node 1 alone; the empty chunks of the others are valid
                // and must not hide it.
                a.content = i == 1 ? blob_reply(2000, {"x", "yz"}, offsets) : blob_reply(0, {});
                return a;
            });
        const mvl::client::range_column blob{mvl::client::column_type::blob, 1};
        std::vector<mvl::client::ranged_selection> selection(1);
        selection[0].bitmaps.push_back({{7}, {0, 2}, 65});
        mvl::client::shard_records<mvl::protocol::blob_column_chunk> records;
        log_capture logs;
        EXPECT_EQ(mvl::client::ts_get_selected<1>(c.handle(), {}, table, blob, selection, records),
                  MVL_E_INVALID_REPLY)
            << offsets << " offsets";
        EXPECT_TRUE(logs.contains("could not deserialize entry: a chunk's offset and value counts differ"));
    }
}

}  // namespace range_reads_cluster_test
