// The stand-in's answer to an aggregation over a row bitmap: the request read as the client
// writes it, and the state over the bucket's rows whose bits are set.
#include "tests/cluster/bitmap_aggregation_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "client/wire/aggregation_requests.h"
#include "client/wire/aggregation_state.h"
#include "tests/cluster/bucket_rows.h"

namespace mvl::testing::bitmap_aggregation_answers_test {
namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
constexpr std::size_t row_count = 70;  // two words

// Row k of the time line lies k ms past the shard's start; every seventh is NULL. The rows are
// written newest first, so that their positions are not their arrival order.
std::int64_t value_of(std::size_t k) {
    // 37 and 23 share no factor, so the values run through -11 to 11 and repeat every 23 rows: row
    // 0 holds -11, row 1 holds 14 - 11 = 3. The least and greatest values therefore occur more
    // than once in 70 rows.
    return k % 7 == 3 ? null_int : static_cast<std::int64_t>(k * 37 % 23) - 11;
}

bucket_rows bucket_of_rows() {
    shard_write w;
    w.message_id = 144;
    w.shard_start_ms = 10'000;
    shard_column ints;
    ints.index = 1;
    ints.name.append("i");
    shard_column texts;
    texts.index = 2;
    texts.name.append("s");
    std::vector<std::int64_t> values;
    std::vector<std::string> words;
    // The test comes before the decrement, so the body sees 69 down to 0 although k is unsigned.
    for (std::size_t k = row_count; k-- > 0;) {
        w.offsets.push_back(static_cast<std::int64_t>(k) * ms);
        values.push_back(value_of(k));
        words.push_back(std::to_string(k));
    }
    ints.values = std::move(values);
    texts.values = std::move(words);
    w.columns = {ints, texts};
    bucket_rows b;
    // The bucket is empty, so merge() takes its append path, whose sort by time puts the reversed
    // rows in order: row k ends at position k.
    b.merge(w);
    return b;
}

// The shard starts at 10'000 ms, so row 69 lies at second 10 and 69'000'000 ns.
mvl::timespec time_of(std::size_t k) {
    return {10, static_cast<std::int64_t>(k) * ms};
}

// Column type 2 is sent for the text column as well. That does not matter to the answer, which
// goes by the kind of values the bucket holds and never looks at column_type.
client::built_payload request_of(aggregation_type type, const client::selected_shard_rows& rows,
                                 std::int64_t column = 1) {
    return client::build_bitmap_aggregate_request({"t", 1000, column, 2, type, &rows});
}

// A cut takes that many bytes off the end, so a test can end the request inside any field.
boost::system::error_code read_fields(const client::built_payload& p, read_bitmap_aggregation& out,
                                      std::size_t cut = 0) {
    // The fields follow the message id and the flag.
    serialization::input_stream in(p.bytes.data() + 3, p.bytes.size() - 3 - cut);
    return read_bitmap_aggregation_request(in, out);
}

TEST(BitmapAggregationAnswers, ARequestReadsBackAsTheClientWroteIt) {
    // 66 rows need two words: 0x81 selects rows 0 and 7, 0x2 selects row 65.
    const client::selected_shard_rows rows{{0x53, 0x00}, {0x81, 0x2}, 66};
    read_bitmap_aggregation r;
    const client::built_payload p = request_of(aggregation_type::max, rows);
    ASSERT_FALSE(read_fields(p, r));
    EXPECT_EQ(r.table, "t");
    EXPECT_EQ(r.shard_size_ms, 1000u);
    EXPECT_EQ(r.column, 1u);
    EXPECT_EQ(r.column_type, 2);
    EXPECT_EQ(r.code, static_cast<std::uint8_t>(aggregation_type::max));
    // The length is passed because the byte string ends in a zero byte, which a plain C string
    // would lose.
    EXPECT_EQ(r.shard, std::string("\x53\x00", 2));
    EXPECT_EQ(r.rows, 66u);
    EXPECT_EQ(r.words, (std::vector<std::uint64_t>{0x81, 0x2}));

    // Any cut is a serialization error, never a read past the request; so is a byte left over
    // or a row count the bytes cannot hold.
    for (std::size_t cut = 1; cut < p.bytes.size() - 3; ++cut) EXPECT_TRUE(read_fields(p, r, cut)) << cut;
    // With one byte too many every field still reads well, and only the final check for an empty
    // stream refuses the request.
    std::vector<std::uint8_t> longer(p.bytes.begin(), p.bytes.end());
    longer.push_back(0);
    serialization::input_stream extra(longer.data() + 3, longer.size() - 3);
    EXPECT_TRUE(read_bitmap_aggregation_request(extra, r));
    // 64 rows and their one word, the row count raised to 128: the second word is missing.
    const client::built_payload one_word = request_of(aggregation_type::count, {{}, {1}, 64});
    std::vector<std::uint8_t> bytes(one_word.bytes.begin(), one_word.bytes.end());
    // The request ends with the row count and the single word, one byte each, so the count is the
    // second byte from the end.
    ASSERT_EQ(bytes[bytes.size() - 2], 64);
    // 128 as a varint is 0x80 0x01, and the second byte goes in just before the word. The reader
    // then wants 128 / 64 = 2 words with one byte left.
    bytes[bytes.size() - 2] = 0x80;
    bytes.insert(bytes.end() - 1, 0x01);
    serialization::input_stream short_words(bytes.data() + 3, bytes.size() - 3);
    EXPECT_TRUE(read_bitmap_aggregation_request(short_words, r));
}

// What the test expects of the state of `type` over the int64 rows it selects.
struct expected_state {
    std::uint64_t count = 0;
    std::int64_t sum = 0;
    std::optional<std::pair<std::size_t, std::int64_t>> min, max, first, last;  // row, value
};

// Works straight from value_of(), without a bucket, so that the answer is checked against an
// independent result. The strict comparisons keep the earliest of equal values: over all rows -11
// stands at 0, 23, 46 and 69 and min keeps row 0, while 11 stands at 18, 41 and 64 and max keeps
// row 18.
expected_state expect(const std::function<bool(std::size_t)>& bit) {
    expected_state e;
    for (std::size_t k = 0; k < row_count; ++k) {
        const std::int64_t v = value_of(k);
        if (!bit(k) || v == null_int) continue;
        ++e.count;
        e.sum += v;
        if (!e.first) e.first = {k, v};
        e.last = {k, v};
        if (!e.min || v < e.min->second) e.min = {k, v};
        if (!e.max || v > e.max->second) e.max = {k, v};
    }
    return e;
}

TEST(BitmapAggregationAnswers, TheStateCoversTheRowsWhoseBitsAreSet) {
    const bucket_rows bucket = bucket_of_rows();
    ASSERT_EQ(bucket.size(), row_count);
    struct bitmap_case {
        const char* name;
        std::function<bool(std::size_t)> bit;
    };
    // The last bitmap leaves word 0 empty, so it fails if the word index is ignored. It selects
    // rows 64 to 69 with the values 11, 2, null, 7, -2 and -11: count 5, sum 7, max at row 64 and
    // min at row 69.
    const std::vector<bitmap_case> bitmaps = {
        {"none", [](std::size_t) { return false; }},
        {"some", [](std::size_t k) { return k % 3 == 0 || k == 69; }},
        {"all", [](std::size_t) { return true; }},
        {"second word only", [](std::size_t k) { return k >= 64; }},
    };
    const std::vector<aggregation_type> types = {aggregation_type::count, aggregation_type::sum,
                                                 aggregation_type::min,   aggregation_type::max,
                                                 aggregation_type::first, aggregation_type::last};
    for (const bitmap_case& c : bitmaps) {
        client::selected_shard_rows rows{{}, {0, 0}, row_count};
        for (std::size_t k = 0; k < row_count; ++k)
            if (c.bit(k)) rows.words[k / 64] |= std::uint64_t{1} << (k % 64);
        const expected_state e = expect(c.bit);
        for (const aggregation_type type : types) {
            SCOPED_TRACE(::testing::Message() << c.name << " code " << static_cast<int>(type));
            read_bitmap_aggregation r;
            ASSERT_FALSE(read_fields(request_of(type, rows), r));
            const carrier_answer a = bitmap_aggregation_answer(bucket, r);
            ASSERT_FALSE(a.error) << a.error.message();
            query::aggregation_state state;
            serialization::input_stream in(a.content.data(), a.content.size());
            ASSERT_FALSE(serialization::read_tagged_value(in, state));
            // The state must use up the content; a byte left over would mean the writer and the
            // client disagree on the layout.
            EXPECT_TRUE(in.empty());
            // A count over no rows is 0; any other state over none is the empty one.
            if (type == aggregation_type::count) {
                ASSERT_TRUE(std::holds_alternative<query::count_state>(state));
                // Null rows are selected but not counted: with all 70 bits set, rows 3, 10 and so
                // on to 66 drop out and the count is 60.
                EXPECT_EQ(std::get<query::count_state>(state).count, e.count);
            } else if (e.count == 0) {
                EXPECT_EQ(state.index(), 0u);
            } else if (type == aggregation_type::sum) {
                ASSERT_TRUE(std::holds_alternative<query::int64_sum>(state));
                EXPECT_EQ(std::get<query::int64_sum>(state).count, e.count);
                EXPECT_EQ(std::get<query::int64_sum>(state).int_accumulator, e.sum);
            } else {
                const auto& want = type == aggregation_type::min     ? e.min
                                   : type == aggregation_type::max   ? e.max
                                   : type == aggregation_type::first ? e.first
                                                                     : e.last;
                ASSERT_TRUE(std::holds_alternative<query::int64_point>(state));
                const auto& point = std::get<query::int64_point>(state);
                EXPECT_EQ(point.value, want->second);
                // The time tells which of several equal values was picked, which the value alone
                // cannot show.
                EXPECT_EQ(point.timestamp, time_of(want->first));
            }
        }
    }
}

TEST(BitmapAggregationAnswers, ACodeTheRowsHaveNoStateForIsRefused) {
    const bucket_rows bucket = bucket_of_rows();
    // Bits 70 to 127 are set too, but the row loop ends at the bucket's size and the row count
    // stops there as well.
    const client::selected_shard_rows all{{}, {~std::uint64_t{0}, ~std::uint64_t{0}}, row_count};
    read_bitmap_aggregation r;
    ASSERT_FALSE(read_fields(request_of(aggregation_type::sum, all, 2), r));  // a sum of texts
    EXPECT_TRUE(bitmap_aggregation_answer(bucket, r).error);
    // The same column and bitmap do have a count. The texts are "0" to "69", none of them empty,
    // so all 70 rows count.
    ASSERT_FALSE(read_fields(request_of(aggregation_type::count, all, 2), r));
    const carrier_answer counted = bitmap_aggregation_answer(bucket, r);
    ASSERT_FALSE(counted.error);
    query::aggregation_state state;
    serialization::input_stream in(counted.content.data(), counted.content.size());
    ASSERT_FALSE(serialization::read_tagged_value(in, state));
    ASSERT_TRUE(std::holds_alternative<query::count_state>(state));
    EXPECT_EQ(std::get<query::count_state>(state).count, row_count);
}

}  // namespace
}  // namespace mvl::testing::bitmap_aggregation_answers_test
