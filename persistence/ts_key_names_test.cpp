/*
 * Pins the key strings of time-series buckets and columns with literal examples. Keys are built
 * from a table, a bucket number or a column, then taken apart again by the parsing functions. Most
 * tests run a table of rows and print the failing key. Refusals show up in three ways: empty
 * results, a false return, or std::out_of_range.
 */
#include "persistence/ts_key_names.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace mvl::persistence {
namespace {

// Zero still yields all eighteen digits, and a number that already has eighteen gets no padding.
TEST(TsKeyNames, BucketKeyPadsToEighteenDigits) {
    EXPECT_EQ(make_ts_bucket_key("trades", 42), "..ts.trades.bkt.000000000000000042");
    EXPECT_EQ(make_ts_bucket_key("t", 0), "..ts.t.bkt.000000000000000000");
    EXPECT_EQ(make_ts_bucket_key("t", 123456789012345678), "..ts.t.bkt.123456789012345678");
}

// A table name may itself contain ".bkt.", so the search runs from the end:
// "..ts.a.bkt.b.bkt.<digits>" gives "a.bkt.b". A column key is cut the same way, so its part still
// holds ".col.price".
TEST(TsKeyNames, TablePartRunsToLastBucketSeparator) {
    struct row {
        std::string_view key;
        std::string_view table;
    };
    const row rows[] = {
        {"..ts.trades.bkt.000000000000000042", "trades"},
        {"..ts.a.bkt.b.bkt.000000000000000001", "a.bkt.b"},
        {"..ts.x.col.price.bkt.000000000000042", "x.col.price"},
        {"..ts.t.bkt.1", ""},   // 12 bytes: too short
        {"..ts.abcdefgh", ""},  // no separator
        {"..ts..bkt.000000000000000001", ""},
    };
    for (const auto& r : rows) EXPECT_EQ(ts_table_part(r.key), r.table) << r.key;
}

// The number is not parsed: the first three bytes after the last separator are dropped and the
// rest is copied, so 18 digits leave 15.
TEST(TsKeyNames, ColumnKeyTakesLastFifteenDigits) {
    struct row {
        std::string_view bucket_key;
        std::string_view column;
        std::string_view expected;
    };
    const row rows[] = {
        {"..ts.trades.bkt.000000000000000042", "price", "..ts.trades.col.price.bkt.000000000000042"},
        {"..ts.a.bkt.b.bkt.000000000000000007", "c", "..ts.a.bkt.b.col.c.bkt.000000000000007"},
        {"..ts.trades.bkt.123", "price", ""},           // exactly 3 bytes after the separator: empty tail
        {"..ts.trades.nothing", "price", ""},           // no separator
        {"..ts..bkt.000000000000000042", "price", ""},  // no table
    };
    for (const auto& r : rows)
        EXPECT_EQ(make_ts_column_key(r.bucket_key, r.column), r.expected) << r.bucket_key;
    // With fewer than three bytes after the separator there is nothing to drop, which throws
    // instead of returning an empty key.
    EXPECT_THROW(make_ts_column_key("..ts.trades.bkt.1", "price"), std::out_of_range);
    EXPECT_THROW(make_ts_column_key("..ts.trades.bkt.", "price"), std::out_of_range);
}

// An empty column is accepted but an empty table is not, and a refused key leaves both parts
// empty.
TEST(TsKeyNames, ColumnKeyParse) {
    struct row {
        std::string_view key;
        std::string_view table;
        std::string_view column;
    };
    const row rows[] = {
        {"..ts.trades.col.price.bkt.000000000000042", "trades", "price"},
        {"..ts.trades.col..bkt.1", "trades", ""},
        {"..ts..col.column.bkt.1", "", ""},
        {"..ts.col.column.bkt.1", "", ""},
        {"..ts.a.col.b.bkt.c.bkt.1", "a", "b"},  // first ".bkt." after ".col."
        {"..ts.a.bkt.b.col.c.bkt.0001", "a.bkt.b", "c"},
        {"..ts.trades.bkt.000000000000000042", "", ""},  // bucket key, no ".col."
        {"..ts.trades.col.price", "", ""},               // no ".bkt." after ".col."
        {"..ts.t.col..bkt.1", "", ""},                   // 17 bytes: too short even with a table
        {"..ts.t.col.c.bkt.1", "t", "c"},                // 18 bytes
        {"xxts.trades.col.price.bkt.1", "", ""},
        {"..ts.t.col.bkt.000001", "", ""},  // ".bkt." overlapping ".col." does not count
    };
    for (const auto& r : rows) {
        const auto [table, column] = parse_ts_column_key(r.key);
        EXPECT_EQ(table, r.table) << r.key;
        EXPECT_EQ(column, r.column) << r.key;
    }
}

// Digits are read up to the first other character, so "12x" gives 12, but at least one digit must
// come first and a minus sign is refused. The largest int64 passes; one more fails.
TEST(TsKeyNames, BucketNumberParse) {
    struct row {
        std::string_view key;
        bool ok;
        std::int64_t bucket;
    };
    const row rows[] = {
        {"..ts.trades.bkt.000000000000000042", true, 42},
        {"..ts.trades.bkt.12x", true, 12},
        {"..ts.trades.bkt.000000000000000000", true, 0},
        {"..ts.a.bkt.1.bkt.7", true, 7},
        {"..ts.t.bkt.9223372036854775807", true, 9223372036854775807},
        {"..ts.t.bkt.9223372036854775808", false, 0},
        {"..ts.trades.bkt.", false, 0},
        {"..ts.trades.bkt.x1", false, 0},
        {"..ts.trades.bkt.-1", false, 0},
        {"..ts.trades", false, 0},
        {"..tag.'mytag'.'x'.tag", false, 0},
        {"..ts", false, 0},
    };
    for (const auto& r : rows) {
        // The starting value -5 shows that a failed parse leaves the output untouched.
        std::int64_t bucket = -5;
        EXPECT_EQ(parse_ts_bucket_key(r.key, bucket), r.ok) << r.key;
        EXPECT_EQ(bucket, r.ok ? r.bucket : -5) << r.key;
    }
}

}  // namespace
}  // namespace mvl::persistence
