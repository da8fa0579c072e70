// The stand-in's reading of a grouped table aggregation and the rows its selection keeps.
#include "tests/cluster/selected_aggregation_answers.h"

#include <gtest/gtest.h>

namespace mvl::testing::selected_aggregation_answers_test {
namespace {

const mvl::time::interval first_second{{0, 0}, {1, 0}};

// A 130 request over "t" (1 s shards) asking count of column 1 over the first second, the rows of
// bucket 0 given by `word` when there is a selection.
client::built_payload request_of(std::optional<std::uint64_t> word) {
    client::column_aggregation count{1, aggregation_type::count, std::nullopt};
    if (word)
        count.selection = std::vector<client::bucket_selection>{{first_second, {{{{0x53}, {*word}, 3}, 0}}}};
    client::table_aggregation_request map;
    map.try_emplace(client::table_aggregation_key{first_second, {4}}, std::vector{count});
    return client::build_table_aggregate_request(130, "t", 1000, map);
}

read_table_aggregation read_fields(const client::built_payload& p, boost::system::error_code& ec,
                                   std::size_t cut = 0) {
    // The fields follow the message id and the flag.
    serialization::input_stream in(p.bytes.data() + 3, p.bytes.size() - 3 - cut);
    read_table_aggregation out;
    ec = read_table_aggregation_request(in, out);
    return out;
}

TEST(SelectedAggregationAnswers, ARequestReadsBackAsWritten) {
    boost::system::error_code ec;
    const read_table_aggregation r = read_fields(request_of(0b101), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(r.table, "t");
    EXPECT_EQ(r.shard_size_ms, 1000);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].range, first_second);
    EXPECT_EQ(r.entries[0].group_by, (std::vector<std::uint64_t>{4}));
    ASSERT_EQ(r.entries[0].columns.size(), 1u);
    const read_column_aggregation& c = r.entries[0].columns[0];
    EXPECT_EQ(c.column, 1u);
    EXPECT_EQ(c.code, static_cast<std::uint8_t>(aggregation_type::count));
    ASSERT_TRUE(c.selection.has_value());
    ASSERT_EQ(c.selection->size(), 1u);
    ASSERT_EQ((*c.selection)[0].buckets.size(), 1u);
    EXPECT_EQ((*c.selection)[0].buckets[0].rows.words, (std::vector<std::uint64_t>{0b101}));
    EXPECT_EQ((*c.selection)[0].buckets[0].rows.rows, 3u);

    const read_table_aggregation plain = read_fields(request_of(std::nullopt), ec);
    ASSERT_FALSE(ec);
    EXPECT_FALSE(plain.entries[0].columns[0].selection.has_value());

    // Any cut of the request is a serialization error, never a read past it.
    const client::built_payload whole = request_of(0b101);
    for (std::size_t cut = 1; cut < whole.bytes.size() - 3; ++cut) {
        read_fields(whole, ec, cut);
        EXPECT_TRUE(ec) << cut;
    }
}

TEST(SelectedAggregationAnswers, OnlyTheSelectedRowsOfAColumnAreAggregated) {
    // Rows at 0.1, 0.2 and 0.3 s: rows 0, 1 and 2 of bucket 0; group 7 holds the first two.
    const stored_row a{{0, 100'000'000}, 1.0}, b{{0, 200'000'000}, 2.0}, c{{0, 300'000'000}, 3.0};
    const std::uint8_t count = static_cast<std::uint8_t>(aggregation_type::count);
    const std::vector<aggregation_answer_entry> rows = {
        {first_second,
         {4},
         {{1, {{{std::int64_t{7}}, {{count, {a, b}}}}, {{std::int64_t{9}}, {{count, {c}}}}}}}}};
    boost::system::error_code ec;
    const read_table_aggregation request = read_fields(request_of(0b110), ec);
    ASSERT_FALSE(ec);
    const std::vector<aggregation_answer_entry> kept = selected_rows(rows, request);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].columns.size(), 1u);
    const auto& groups = kept[0].columns[0].groups;
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].states[0].second, (std::vector<stored_row>{b}));
    EXPECT_EQ(groups[1].states[0].second, (std::vector<stored_row>{c}));
    // Row 0 alone: group 9 has no row left and is not answered.
    const std::vector<aggregation_answer_entry> first =
        selected_rows(rows, read_fields(request_of(0b001), ec));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(first[0].columns[0].groups.size(), 1u);
    EXPECT_EQ(first[0].columns[0].groups[0].states[0].second, (std::vector<stored_row>{a}));
    // Without a selection every row stays.
    EXPECT_EQ(selected_rows(rows, read_fields(request_of(std::nullopt), ec))[0].columns[0].groups.size(), 2u);
}

}  // namespace
}  // namespace mvl::testing::selected_aggregation_answers_test
