// Test support: a source and a destination stand-in cluster on loopback, the programs' cluster
// objects connected to them, and helpers that seed a firehose, tables and points through the C
// calls and read them back as text lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/cluster/cluster.h"
#include "tools/common/cluster.h"
#include "tools/replicate/c_ranges.h"

namespace mvl::replicate {

// One firehose row as the tests write it.
struct seeded_change {
    mvl_timespec_t stamp;
    std::int64_t message_id = 0;
    std::string table;
    std::string column;
    // Both ends stay zero for a change that concerns no time range, as change() leaves them by
    // default.
    mvl_timespec_t begin{0, 0};
    mvl_timespec_t end{0, 0};
    std::string new_column;
};

// The rarely needed parts come last with defaults, so a change to a whole table needs just a
// stamp, an id and the table name.
inline seeded_change change(mvl_timespec_t stamp, std::int64_t message_id, std::string table,
                            std::string column = "", mvl_timespec_t begin = {0, 0},
                            mvl_timespec_t end = {0, 0}, std::string new_column = "") {
    return {stamp, message_id, std::move(table), std::move(column), begin, end, std::move(new_column)};
}

struct seeded_column {
    std::string name;
    // The column type's number, as insert_points() and read_points() switch on it: 0 double, 1
    // blob, 2 int64, 3 timestamp, 4 string, 5 symbol.
    std::int32_t type = 0;
    std::string symbol_table;
};

// Every column type once, the symbol column with its symbol table.
inline const std::vector<seeded_column> every_column_type = {{"d", 0, ""}, {"b", 1, ""}, {"i", 2, ""},
                                                             {"t", 3, ""}, {"s", 4, ""}, {"y", 5, "syms"}};

inline mvl_ts_range whole_c_range() {
    return to_c_range(whole_time_line);
}

// Joins two integers and doesn't pad the nanoseconds: {5, 7} gives "5.7", which is 7 nanoseconds
// and not seven tenths. Use it for comparing, not as a decimal number.
inline std::string time_text(const mvl_timespec_t& t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// The range from the earliest to one nanosecond past the latest time: a truncating write over
// it replaces nothing but what the points cover.
template <class Point>
mvl_ts_range covering(const std::vector<Point>& points) {
    // Needs at least one point, because front() on an empty vector is undefined. The points may
    // come in any order.
    mvl_ts_range r{points.front().timestamp, points.front().timestamp};
    const auto before = [](const mvl_timespec_t& a, const mvl_timespec_t& b) {
        return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
    };
    for (const Point& p : points) {
        if (before(p.timestamp, r.begin)) r.begin = p.timestamp;
        if (before(r.end, p.timestamp)) r.end = p.timestamp;
    }
    // The end is exclusive, hence the extra nanosecond, which may carry: a latest time of {12, 0}
    // gives {12, 1}, and {12, 999999999} gives {13, 0}.
    if (++r.end.tv_nsec == 1'000'000'000) r.end = {r.end.tv_sec + 1, 0};
    return r;
}

// Declared ahead because create_firehose() below calls it before its definition.
inline void create_seeded_table(const api::cluster& on, const std::string& table, std::int64_t shard_ms,
                                const std::vector<seeded_column>& columns);

// Members are initialized in the order of declaration and destroyed in reverse. The nodes
// therefore run before the connections are opened, and the connections go away before the nodes
// do; keep the node pointers first.
struct replication_clusters {
    std::unique_ptr<testing::cluster> source_nodes;
    std::unique_ptr<testing::cluster> destination_nodes;
    api::cluster source;
    api::cluster destination;

    // The two sides have different sizes by default, and only the source can be given options.
    explicit replication_clusters(std::size_t source_count = 3, std::size_t destination_count = 2,
                                  testing::cluster_options source_options = {})
        : source_nodes(testing::cluster::start(source_count, std::move(source_options))),
          destination_nodes(testing::cluster::start(destination_count)),
          source(api::cluster::connect(source_nodes->uri(), "", "")),
          destination(api::cluster::connect(destination_nodes->uri(), "", "")) {}

    // The firehose table with its seven columns (or the first six).
    void create_firehose(const std::string& name, std::size_t column_count = 7) const {
        std::vector<seeded_column> columns = {{"message_id", 2, ""}, {"table", 4, ""}, {"column", 4, ""},
                                              {"begin", 3, ""},      {"end", 3, ""},   {"new_column", 4, ""}};
        // The row's own timestamp counts as a column but isn't in the list, hence the minus one: 7
        // keeps all six entries and 6 drops "new_column". Other counts don't describe a firehose.
        columns.resize(column_count - 1);
        // The shard size is in milliseconds, so this is one hour.
        create_seeded_table(source, name, 3'600'000, columns);
    }

    // Rows in the given order; rows of one stamp keep it.
    void add_changes(const std::string& firehose, const std::vector<seeded_change>& changes,
                     std::size_t column_count = 7) const {
        // One vector per column; each change adds an entry to every vector, so all have the same
        // length and the same stamps.
        std::vector<mvl_ts_int64_point> ids;
        std::vector<mvl_ts_timestamp_point> begins, ends;
        std::vector<mvl_ts_string_point> tables, columns, renamed;
        for (const seeded_change& c : changes) {
            ids.push_back({c.stamp, c.message_id});
            // The string points borrow the characters of `changes`, which outlives the insert
            // calls below.
            tables.push_back({c.stamp, c.table.data(), c.table.size()});
            columns.push_back({c.stamp, c.column.data(), c.column.size()});
            begins.push_back({c.stamp, c.begin});
            ends.push_back({c.stamp, c.end});
            renamed.push_back({c.stamp, c.new_column.data(), c.new_column.size()});
        }
        const mvl_handle_t h = source.handle();
        const char* f = firehose.c_str();
        // One span serves all the truncating inserts because the columns share their stamps. It
        // also means that `changes` must not be empty.
        const mvl_ts_range span = covering(ids);
        // The truncating inserts replace what the span held before, while the string inserts take
        // no range to clear, so keep the stamps of a second call outside the span of an earlier
        // one. A failed ASSERT leaves only this function, with the columns after it unwritten.
        ASSERT_EQ(mvl_ts_int64_insert_truncate(h, f, "message_id", &span, 1, ids.data(), ids.size()),
                  MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_string_insert(h, f, "table", tables.data(), tables.size()), MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_string_insert(h, f, "column", columns.data(), columns.size()), MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_timestamp_insert_truncate(h, f, "begin", &span, 1, begins.data(), begins.size()),
                  MVL_SUCCESS);
        ASSERT_EQ(mvl_ts_timestamp_insert_truncate(h, f, "end", &span, 1, ends.data(), ends.size()),
                  MVL_SUCCESS);
        // A firehose created with six columns has no "new_column" to write to, so pass the same
        // count here as to create_firehose().
        if (column_count > 6) {
            ASSERT_EQ(mvl_ts_string_insert(h, f, "new_column", renamed.data(), renamed.size()), MVL_SUCCESS);
        }
    }
};

inline void create_seeded_table(const api::cluster& on, const std::string& table, std::int64_t shard_ms,
                                const std::vector<seeded_column>& columns) {
    // The column records point into the strings of `columns`, which must stay unchanged until
    // ts_create() returns.
    std::vector<mvl_ts_column_info_ex> c;
    for (const seeded_column& s : columns)
        c.push_back({s.name.c_str(), static_cast<mvl_ts_column_type_t>(s.type), s.symbol_table.c_str()});
    on.ts_create(table, shard_ms, c.data(), c.size());
}

// Points at the given seconds, values from their position and `salt`.
inline void insert_points(const api::cluster& on, const std::string& table, const seeded_column& column,
                          const std::vector<std::int64_t>& seconds, std::int64_t salt = 0) {
    // The list of seconds must not be empty for the numeric and timestamp types, since covering()
    // reads its first point. With seconds {10, 20} and salt 3 the values are 3.5 and 4.5 for
    // doubles, -3 and -4 for integers, {3, 7} and {4, 7} for timestamps, "v3" and "v4" for
    // strings. Another salt changes each value, so a rewrite of the same seconds can be told from
    // the first write.
    const mvl_handle_t h = on.handle();
    const char* t = table.c_str();
    const char* c = column.name.c_str();
    // Filled completely before a pointer into it is taken: growing the vector could move the
    // strings and leave the points with dangling addresses.
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < seconds.size(); ++k)
        texts.push_back(std::string("v").append(std::to_string(k + static_cast<std::size_t>(salt))));
    // Each branch stores its status here, and the single check after the switch reports it.
    mvl_error_t s = MVL_SUCCESS;
    switch (column.type) {
        case 0: {
            std::vector<mvl_ts_double_point> p;
            for (std::size_t k = 0; k < seconds.size(); ++k)
                p.push_back({{seconds[k], 0}, 0.5 + static_cast<double>(k + salt)});
            const mvl_ts_range span = covering(p);
            s = mvl_ts_double_insert_truncate(h, t, c, &span, 1, p.data(), p.size());
            break;
        }
        case 2: {
            std::vector<mvl_ts_int64_point> p;
            for (std::size_t k = 0; k < seconds.size(); ++k)
                p.push_back({{seconds[k], 0}, -static_cast<std::int64_t>(k) - salt});
            const mvl_ts_range span = covering(p);
            s = mvl_ts_int64_insert_truncate(h, t, c, &span, 1, p.data(), p.size());
            break;
        }
        // The value's nanoseconds are a fixed 7 rather than 0, so a copy that loses them differs
        // when read back.
        case 3: {
            std::vector<mvl_ts_timestamp_point> p;
            for (std::size_t k = 0; k < seconds.size(); ++k)
                p.push_back({{seconds[k], 0}, {static_cast<std::int64_t>(k) + salt, 7}});
            const mvl_ts_range span = covering(p);
            s = mvl_ts_timestamp_insert_truncate(h, t, c, &span, 1, p.data(), p.size());
            break;
        }
        // Strings and symbols are written through the same call, which takes no range to truncate.
        default: {
            std::vector<mvl_ts_string_point> p;
            for (std::size_t k = 0; k < seconds.size(); ++k)
                p.push_back({{seconds[k], 0}, texts[k].data(), texts[k].size()});
            s = mvl_ts_string_insert(h, t, c, p.data(), p.size());
        }
    }
    // ASSERT returns from this helper only; the calling test goes on unless it looks for the
    // failure itself.
    ASSERT_EQ(s, MVL_SUCCESS) << mvl_error(s);
}

// "seconds.nanoseconds value" per point of the column over the whole time line.
inline std::vector<std::string> read_points(const api::cluster& on, const std::string& table,
                                            const seeded_column& column) {
    // Lines are plain text so that two clusters' columns can be compared as vectors. A timestamp
    // column with the value {3, 7} at second 10 gives "10.0 3.7".
    std::vector<std::string> lines;
    const mvl_handle_t h = on.handle();
    const mvl_ts_range all = whole_c_range();
    const char* t = table.c_str();
    const char* c = column.name.c_str();
    // Starts at zero, as the pointers start at null, because the EXPECT checks below don't stop
    // the function. ASSERT can't be used here: it needs a function that returns void.
    std::size_t n = 0;
    switch (column.type) {
        case 0: {
            mvl_ts_double_point* p = nullptr;
            EXPECT_EQ(mvl_ts_double_get_ranges(h, t, c, &all, 1, &p, &n), MVL_SUCCESS);
            // to_string() prints a double with six decimals, so 0.5 becomes "0.500000".
            for (std::size_t i = 0; i < n; ++i)
                lines.push_back(time_text(p[i].timestamp) + " " + std::to_string(p[i].value));
            // The array belongs to the client library and goes back to it, after its contents were
            // copied into `lines`. The same holds for each branch.
            mvl_release(h, p);
            break;
        }
        case 1: {
            mvl_ts_blob_point* p = nullptr;
            EXPECT_EQ(mvl_ts_blob_get_ranges(h, t, c, &all, 1, &p, &n), MVL_SUCCESS);
            // The length is passed on because a blob may contain zero bytes, which would end a C
            // string early.
            for (std::size_t i = 0; i < n; ++i)
                lines.push_back(time_text(p[i].timestamp) + " " +
                                std::string(static_cast<const char*>(p[i].content), p[i].content_length));
            mvl_release(h, p);
            break;
        }
        case 2: {
            mvl_ts_int64_point* p = nullptr;
            EXPECT_EQ(mvl_ts_int64_get_ranges(h, t, c, &all, 1, &p, &n), MVL_SUCCESS);
            for (std::size_t i = 0; i < n; ++i)
                lines.push_back(time_text(p[i].timestamp) + " " + std::to_string(p[i].value));
            mvl_release(h, p);
            break;
        }
        case 3: {
            mvl_ts_timestamp_point* p = nullptr;
            EXPECT_EQ(mvl_ts_timestamp_get_ranges(h, t, c, &all, 1, &p, &n), MVL_SUCCESS);
            for (std::size_t i = 0; i < n; ++i)
                lines.push_back(time_text(p[i].timestamp) + " " + time_text(p[i].value));
            mvl_release(h, p);
            break;
        }
        // Symbol columns are read as strings, just as they are written.
        default: {
            mvl_ts_string_point* p = nullptr;
            EXPECT_EQ(mvl_ts_string_get_ranges(h, t, c, &all, 1, &p, &n), MVL_SUCCESS);
            for (std::size_t i = 0; i < n; ++i)
                lines.push_back(time_text(p[i].timestamp) + " " +
                                std::string(p[i].content, p[i].content_length));
            mvl_release(h, p);
        }
    }
    return lines;
}

// The names are copied out while the buffer still holds them, and sorted so that the order in
// which a cluster returns its tags doesn't matter to a comparison.
inline std::vector<std::string> tags_of(const api::cluster& on, const std::string& table) {
    const api::api_buffer held = on.get_tags(table);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < held.count(); ++i) out.emplace_back(held.as<const char*>()[i]);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<std::string> user_tables(const api::cluster& on) {
    std::vector<std::string> out;
    // rfind() with position 0 is a prefix test: names starting with "$mvl." are left out. A
    // firehose is skipped by expect_same_tables() only if its name has that prefix.
    for (std::string& t : on.list_tables())
        if (t.rfind("$mvl.", 0) != 0) out.push_back(std::move(t));
    std::sort(out.begin(), out.end());
    return out;
}

// Every table of the source but the firehose, column by column, point by point.
inline void expect_same_tables(const replication_clusters& c) {
    const std::vector<std::string> tables = user_tables(c.source);
    // Both lists are sorted, so this compares sets of names: a table missing from the destination
    // and one too many there both fail. It stops here because the loop would go on to query tables
    // that may not exist.
    ASSERT_EQ(user_tables(c.destination), tables);
    for (const std::string& t : tables) {
        // Both buffers have to live through the column loop, which reads the column records in
        // place.
        const api::api_buffer held = c.source.ts_columns(t);
        const api::api_buffer there = c.destination.ts_columns(t);
        // Must stop on different counts, since the loop indexes both buffers with the source's
        // count.
        ASSERT_EQ(there.count(), held.count()) << t;
        EXPECT_EQ(c.destination.ts_shard_size(t), c.source.ts_shard_size(t)) << t;
        for (std::size_t i = 0; i < held.count(); ++i) {
            const mvl_ts_column_info_ex& col = held.as<mvl_ts_column_info_ex>()[i];
            // Columns are matched by position, so the same columns in another order count as a
            // difference.
            EXPECT_STREQ(there.as<mvl_ts_column_info_ex>()[i].name, col.name);
            // The source's type selects the read call for both sides. The symbol table stays blank
            // because read_points() doesn't use it.
            const seeded_column sc{col.name, static_cast<std::int32_t>(col.type), ""};
            EXPECT_EQ(read_points(c.destination, t, sc), read_points(c.source, t, sc))
                << t << "." << col.name;
        }
        EXPECT_EQ(tags_of(c.destination, t), tags_of(c.source, t)) << t;
    }
}

}  // namespace mvl::replicate
