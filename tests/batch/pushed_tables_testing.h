// Pushed tables for the batch push tests: the caller-side records of one table with their storage,
// and the rows a stand-in node keeps, put back together for comparison.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "client/api.h"
#include "client/batch/batch_push.h"
#include "client/wire/shard_rows.h"
#include "tests/cluster/cluster.h"

namespace mvl::batch_testing {

// One table of five columns: double, int64, timestamp, string and blob, in that order.
struct five_column_table {
    std::string name;
    // Set before seal(), which copies it into the schema; expected_rows splits times into shard
    // start and offset with the same value.
    std::int64_t shard_ms = 1000;
    std::vector<mvl_timespec_t> timestamps;
    std::vector<double> doubles;
    std::vector<std::int64_t> ints;
    std::vector<mvl_timespec_t> stamps;
    std::deque<std::string> texts;  // stable storage for the string and blob bytes
    std::vector<mvl_string_t> strings;
    std::vector<mvl_string_t> blobs;
    std::vector<mvl_ts_range_t> ranges;
    std::vector<mvl_exp_batch_push_column> columns;
    std::vector<mvl_exp_batch_push_column_schema> column_schemas;
    // Both records only borrow: their pointers lead into the name and vectors above, so they hold
    // while this object lives and stays unchanged.
    mvl_exp_batch_push_table table{};
    mvl_exp_batch_push_table_schema schema{};

    explicit five_column_table(std::string table_name) : name(std::move(table_name)) {}

    // A later row can reallocate the vectors and leaves row_count behind, so seal() has to run
    // after the last add_row and before the table is used.
    void add_row(mvl_timespec_t t, double d, std::int64_t i, mvl_timespec_t m, const std::string& s,
                 const std::string& b) {
        timestamps.push_back(t);
        doubles.push_back(d);
        ints.push_back(i);
        stamps.push_back(m);
        texts.push_back(s);
        // An empty value becomes a null pointer with length 0. The pointer stays good as more
        // texts arrive because a deque's push_back does not move its elements; in a vector, short
        // strings would move along with their bytes.
        strings.push_back({texts.back().empty() ? nullptr : texts.back().data(), texts.back().size()});
        texts.push_back(b);
        blobs.push_back({texts.back().empty() ? nullptr : texts.back().data(), texts.back().size()});
    }

    // The records, pointing at the vectors as they are now.
    void seal() {
        // kept_rows reads the columns back by position, so this order and its own have to match.
        columns = {{{"d", 1}, MVL_TS_COLUMN_DOUBLE, doubles.data()},
                   {{"i", 1}, MVL_TS_COLUMN_INT64, ints.data()},
                   {{"m", 1}, MVL_TS_COLUMN_TIMESTAMP, stamps.data()},
                   {{"s", 1}, MVL_TS_COLUMN_STRING, strings.data()},
                   {{"b", 1}, MVL_TS_COLUMN_BLOB, blobs.data()}};
        // Emptied first so that sealing twice, as push_of may do, still leaves five schemas.
        column_schemas.clear();
        // Column indexes count from 1: "d" gets 1, "i" gets 2 and "b" gets 5.
        for (std::uint64_t k = 0; k < columns.size(); ++k)
            column_schemas.push_back({columns[k].data_type, k + 1, {nullptr, 0}});
        table.name = {name.data(), name.size()};
        table.row_count = timestamps.size();
        table.column_count = columns.size();
        table.timestamps = timestamps.data();
        table.columns = columns.data();
        table.truncate_ranges = ranges.data();
        table.truncate_range_count = ranges.size();
        schema.shard_size = shard_ms;
        schema.columns = column_schemas.data();
    }
};

// A row as a node keeps it: shard start, offset, and the five values (the double by its bits).
using kept_row = std::tuple<std::int64_t, std::int64_t, std::uint64_t, std::int64_t, std::int64_t,
                            std::int64_t, std::string, std::string>;

inline std::vector<kept_row> expected_rows(const five_column_table& t) {
    std::vector<kept_row> rows;
    for (std::size_t r = 0; r < t.timestamps.size(); ++r) {
        // With 1000 ms shards, a row at 7 s gives start 7000 and offset 0.
        const auto key = query::shard_key({t.timestamps[r].tv_sec, t.timestamps[r].tv_nsec}, &t.shard_ms);
        // Comparing bits lets a NaN equal itself and tells -0.0 from 0.0. Null data is read as "",
        // since a string must not be built from a null pointer.
        rows.emplace_back(
            key.start_ms, key.offset_ns, std::bit_cast<std::uint64_t>(t.doubles[r]), t.ints[r],
            t.stamps[r].tv_sec, t.stamps[r].tv_nsec,
            std::string(t.strings[r].data == nullptr ? "" : t.strings[r].data, t.strings[r].length),
            std::string(t.blobs[r].data == nullptr ? "" : t.blobs[r].data, t.blobs[r].length));
    }
    // Sorted because nodes and buckets yield rows in another order than they were added.
    // Duplicates stay, so a row stored twice makes the comparison fail.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every row of the table's buckets on every node; the writes' own fields are checked on the way.
inline std::vector<kept_row> kept_rows(testing::cluster& c, const std::string& table) {
    std::vector<kept_row> rows;
    // The text after the name keeps tables apart: the prefix for "t" does not match a bucket of
    // "t1000".
    const std::string prefix = "..ts." + table + ".bkt.";
    for (std::size_t n = 0; n < c.size(); ++n) {
        for (const std::string& bucket : c.node(n).shards().buckets()) {
            // Searching from position 0 backwards can match only at the start, so this is a prefix
            // test.
            if (bucket.rfind(prefix, 0) != 0) continue;
            for (const testing::shard_write& w : c.node(n).shards().bucket(bucket)) {
                if (w.columns.size() != 5) continue;  // a truncate-only shard
                // std::get throws if a column arrives with another type, which fails the test
                // instead of comparing wrong values.
                const auto& d = std::get<std::vector<double>>(w.columns[0].values);
                const auto& i = std::get<std::vector<std::int64_t>>(w.columns[1].values);
                const auto& m = std::get<std::vector<mvl::timespec>>(w.columns[2].values);
                const auto& s = std::get<std::vector<std::string>>(w.columns[3].values);
                const auto& b = std::get<std::vector<std::string>>(w.columns[4].values);
                for (std::size_t r = 0; r < w.offsets.size(); ++r)
                    rows.emplace_back(w.shard_start_ms, w.offsets[r], std::bit_cast<std::uint64_t>(d[r]),
                                      i[r], m[r].seconds, m[r].nanoseconds, s[r], b[r]);
            }
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The result points into records and schemas, and those into the tables, so the caller keeps all
// three alive and unchanged while using it.
inline client::push_tables push_of(const std::vector<five_column_table*>& tables,
                                   std::vector<mvl_exp_batch_push_table>& records,
                                   std::vector<mvl_exp_batch_push_table_schema>& schemas) {
    records.clear();
    schemas.clear();
    for (five_column_table* t : tables) {
        t->seal();
        records.push_back(t->table);
        schemas.push_back(t->schema);
    }
    client::push_tables push;
    // Taken only after the loop, since push_back may move the arrays.
    push.tables = records.data();
    push.count = records.size();
    push.schemas = schemas.data();
    return push;
}

}  // namespace mvl::batch_testing
