/*
 * Checks the conversion of aggregation results into C records without a real handle. A fake keeper
 * stores copies of the byte strings and the labels they came with, and result_of builds results
 * with a fixed count and time point. One table drives the int64 record through its numeric edges,
 * another spells out which alternatives each record accepts, and the last test follows byte
 * strings from the result through the keeper into the record.
 */
#include "client/api/aggregation_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using mvl::aggregation_type;
using mvl::api::record_holds;
using mvl::api::write_record;
using mvl::query::aggregation_result;
using mvl::query::aggregation_value;

constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();
const double nan = std::numeric_limits<double>::quiet_NaN();

// Keeps copies and their labels, as the handle's tracker would.
struct kept_contents final : mvl::api::content_keeper {
    std::deque<std::string> contents;  // addresses handed out stay valid
    // One entry per keep call, in call order, so the list also shows which writes never reached
    // the keeper.
    std::vector<std::string> labels;
    const void* keep(const std::uint8_t* bytes, std::size_t size, const char* label) override {
        // Copies the bytes, so what the records point at does not depend on the result, which is a
        // temporary in these tests.
        contents.emplace_back(reinterpret_cast<const char*>(bytes), size);
        labels.emplace_back(label);
        return contents.back().data();
    }
};

// The default count 3 and the time point {5, 6} are the numbers the int64 test expects back in
// every row.
aggregation_result result_of(aggregation_type code, aggregation_value v, std::uint64_t count = 3) {
    aggregation_result r(code);
    r.count = count;
    r.timestamp = {5, 6};
    r.value = std::move(v);
    return r;
}

TEST(AggregationRecords, Int64RecordsTruncateFloatsTowardZeroWithoutOverflow) {
    struct row {
        const char* name;
        aggregation_type code;
        aggregation_value value;
        std::int64_t integer;
        double exact;  // NaN compared as NaN
    };
    // The rows sit on both sides of each limit. 2^63 is one above the largest integer and must
    // saturate, while -2^63 is the smallest integer and converts exactly. The last four rows hold
    // no float, so they pin the defaults: 0 and 0.0 for the counting codes, the minimum integer
    // and NaN for min.
    const std::vector<row> rows = {
        {"2.75", aggregation_type::arithmetic_mean, 2.75, 2, 2.75},
        {"-2.75", aggregation_type::arithmetic_mean, -2.75, -2, -2.75},
        {"NaN has no integer", aggregation_type::arithmetic_mean, nan, int64_min, nan},
        {"beyond the top saturates", aggregation_type::sum, 1e300, int64_max, 1e300},
        {"2^63 saturates", aggregation_type::sum, 9223372036854775808.0, int64_max, 9223372036854775808.0},
        {"beyond the bottom saturates", aggregation_type::sum, -1e300, int64_min, -1e300},
        {"-2^63 is exact", aggregation_type::sum, -9223372036854775808.0, int64_min, -9223372036854775808.0},
        {"an integer with its float", aggregation_type::sum, mvl::query::integer_value{7, 7.5}, 7, 7.5},
        {"a count keeps the default float", aggregation_type::count, std::uint64_t{9}, 9, 0.0},
        {"a count for another kind", aggregation_type::min, std::uint64_t{9}, 9, nan},
        {"nothing, min", aggregation_type::min, std::monostate{}, int64_min, nan},
        {"nothing, distinct_count", aggregation_type::distinct_count, std::monostate{}, 0, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        mvl_ts_int64_aggregation out{};
        kept_contents keeper;
        write_record(result_of(r.code, r.value), out, keeper);
        EXPECT_EQ(out.result.value, r.integer);
        // NaN is unequal to itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(r.exact))
            EXPECT_TRUE(std::isnan(out.exact_result));
        else
            EXPECT_EQ(out.exact_result, r.exact);
        // The count and the time point are written whatever the value is, so they are checked for
        // the rows without a value too.
        EXPECT_EQ(out.count, 3u);
        EXPECT_EQ(out.result.timestamp.tv_sec, 5);
        EXPECT_EQ(out.result.timestamp.tv_nsec, 6);
    }
}

TEST(AggregationRecords, EachRecordHoldsOnlyTheValuesOfItsType) {
    // Alternatives: 0 none, 1 count, 2 blob, 3 float, 4 integer, 5 time point, 6 string, 7 symbol.
    const mvl_ts_blob_aggregation blob{};
    const mvl_ts_double_aggregation real{};
    const mvl_ts_int64_aggregation integer{};
    const mvl_ts_string_aggregation text{};
    const mvl_ts_timestamp_aggregation time{};
    struct row {
        const char* record;
        // record_holds is chosen by the static type of the record, so each row wraps its own
        // overload in a function with a common signature.
        std::function<bool(std::size_t)> holds;
        std::string expected;  // per alternative 0 to 7
    };
    const std::vector<row> rows = {
        {"blob", [&](std::size_t i) { return record_holds(blob, i); }, "11100010"},
        {"double", [&](std::size_t i) { return record_holds(real, i); }, "11010000"},
        {"int64", [&](std::size_t i) { return record_holds(integer, i); }, "11011000"},
        {"string", [&](std::size_t i) { return record_holds(text, i); }, "11100011"},
        {"timestamp", [&](std::size_t i) { return record_holds(time, i); }, "11000100"},
    };
    for (const row& r : rows) {
        std::string got;
        // Builds one digit per alternative, so a mismatch shows the whole pattern at once. For
        // blob, "11100010" means that 0, 1, 2 and 6 are accepted.
        for (std::size_t i = 0; i < 8; ++i) got += r.holds(i) ? '1' : '0';
        EXPECT_EQ(got, r.expected) << r.record;
    }
}

TEST(AggregationRecords, ByteStringsAreKeptUnderTheLabelOfTheirKind) {
    auto buffer = [](const std::string& s) {
        return std::make_shared<mvl::buffer>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // All four writes share this keeper, so that the order of the labels can be checked at the
    // end.
    kept_contents keeper;
    mvl_ts_string_aggregation s{};
    write_record(result_of(aggregation_type::first, mvl::query::blob_value{buffer("ab")}), s, keeper);
    mvl_ts_string_aggregation y{};
    write_record(result_of(aggregation_type::last, mvl::query::symbol_value{buffer("sym")}), y, keeper);
    mvl_ts_blob_aggregation b{};
    // The same blob alternative as in the first write, now into a blob record: the label follows
    // the record. Only a symbol brings a label of its own into the string record.
    write_record(result_of(aggregation_type::first, mvl::query::blob_value{buffer("xyz")}), b, keeper);
    mvl_ts_string_aggregation empty{};
    // A leftover pointer must not survive. The empty byte string never sets the content, so only
    // the reset at the start of write_record can clear it.
    empty.result.content = "stale";
    write_record(result_of(aggregation_type::first, mvl::query::blob_value{buffer("")}), empty, keeper);
    EXPECT_EQ(std::string(s.result.content, s.result.content_length), "ab");
    EXPECT_EQ(std::string(y.result.content, y.result.content_length), "sym");
    EXPECT_EQ(std::string(static_cast<const char*>(b.result.content), b.result.content_length), "xyz");
    EXPECT_EQ(empty.result.content, nullptr);
    EXPECT_EQ(empty.result.content_length, 0u);
    // Three labels for four writes: the empty byte string was not handed to the keeper.
    EXPECT_EQ(keeper.labels,
              (std::vector<std::string>{"string aggregation", "symbol aggregation", "blob aggregation"}));
}

}  // namespace
