#include "client/requests/range_reads.h"

#include <gtest/gtest.h>

namespace mvl::client {
namespace {

protocol::double_chunks chunks_of(std::uint64_t base, std::vector<std::int64_t> offsets,
                                  std::vector<double> values) {
    protocol::double_chunks out(1);
    out[0].base_time_ms = base;
    out[0].offsets.assign(offsets.begin(), offsets.end());
    out[0].values.assign(values.begin(), values.end());
    return out;
}

TEST(RangeShards, TwoAnswersForOneShardKeepTheSameRecordInEitherOrder) {
    struct answer_pair {
        const char* name;
        protocol::double_chunks first;
        protocol::double_chunks second;
        std::vector<double> kept;
    };
    std::vector<answer_pair> cases;
    cases.push_back({"more points", chunks_of(7, {1}, {9.0}), chunks_of(7, {1, 2}, {1.0, 2.0}), {1.0, 2.0}});
    cases.push_back({"same count", chunks_of(7, {1}, {2.0}), chunks_of(7, {1}, {1.5}), {2.0}});
    cases.push_back({"earlier offsets", chunks_of(7, {2}, {1.0}), chunks_of(7, {1}, {5.0}), {5.0}});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        shard_records<protocol::double_column_chunk> forward;
        keep_shards(forward, protocol::double_chunks(c.first));
        keep_shards(forward, protocol::double_chunks(c.second));
        shard_records<protocol::double_column_chunk> backward;
        keep_shards(backward, protocol::double_chunks(c.second));
        keep_shards(backward, protocol::double_chunks(c.first));
        ASSERT_EQ(forward.shards.size(), 1u);
        ASSERT_EQ(backward.shards.size(), 1u);
        const auto& f = forward.shards.at(7).values;
        const auto& b = backward.shards.at(7).values;
        EXPECT_EQ(std::vector<double>(f.begin(), f.end()), c.kept);
        EXPECT_EQ(std::vector<double>(b.begin(), b.end()), c.kept);
    }
}

}  // namespace
}  // namespace mvl::client
