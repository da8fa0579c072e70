// Test support for vorlisk's copies: a three-node stand-in holding the tables a copy reads and
// writes, points put into them through the C interface, and every column read back as text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/requests/connected_cluster_testing.h"
#include "tests/support/temp_directory.h"
#include "tools/clone/clone_options.h"
#include "tools/common/cluster.h"

namespace mvl::clone::testing {

using mvl::testing::stored_column;

// One column of each type the copy reads, the symbol one over its own table.
inline const std::vector<stored_column> every_type = {{"d", 0, ""}, {"b", 1, ""}, {"i", 2, ""},
                                                      {"t", 3, ""}, {"s", 4, ""}, {"y", 5, "syms"}};

// Every column's points over a range, as text lines "time value", one list per column.
inline std::vector<std::vector<std::string>> read_all(mvl_handle_t h, const std::string& table,
                                                      const std::vector<stored_column>& columns,
                                                      mvl_ts_range range) {
    std::vector<std::vector<std::string>> out;
    for (const stored_column& c : columns) {
        // The list is added before the column is read, so the result stays parallel to `columns`
        // even when a column holds no points. The reference is good until the next emplace_back,
        // which comes only with the next column.
        std::vector<std::string>& lines = out.emplace_back();
        // Joins seconds and nanoseconds as two whole numbers without padding: {2, 5} becomes
        // "2.5", meaning 2 s and 5 ns, not two and a half seconds. Good for comparing lines, not
        // for reading as a decimal.
        const auto time = [](const mvl_timespec_t& t) {
            return std::to_string(t.tv_sec) + std::string(".") + std::to_string(t.tv_nsec);
        };
        const char* name = c.name.c_str();
        // EXPECT_EQ below records a failure and carries on, so the count and each branch's pointer
        // start at zero and null rather than undefined.
        std::size_t n = 0;
        switch (c.type) {
            case 0: {
                mvl_ts_double_point* p = nullptr;
                EXPECT_EQ(mvl_ts_double_get_ranges(h, table.c_str(), name, &range, 1, &p, &n), MVL_SUCCESS);
                // std::to_string writes a double with six decimals, so 2.5 shows as "2.500000" and
                // values that differ only beyond the sixth decimal give the same line.
                for (std::size_t i = 0; i < n; ++i)
                    lines.push_back(time(p[i].timestamp) + std::string(" ") + std::to_string(p[i].value));
                // The points belong to the handle; the lines hold their own copies by now, so the
                // array can go back.
                mvl_release(h, p);
                break;
            }
            case 1: {
                mvl_ts_blob_point* p = nullptr;
                EXPECT_EQ(mvl_ts_blob_get_ranges(h, table.c_str(), name, &range, 1, &p, &n), MVL_SUCCESS);
                // Built from pointer and length, so zero bytes inside a blob are kept.
                for (std::size_t i = 0; i < n; ++i)
                    lines.push_back(time(p[i].timestamp) + std::string(" ") +
                                    std::string(static_cast<const char*>(p[i].content), p[i].content_length));
                mvl_release(h, p);
                break;
            }
            case 2: {
                mvl_ts_int64_point* p = nullptr;
                EXPECT_EQ(mvl_ts_int64_get_ranges(h, table.c_str(), name, &range, 1, &p, &n), MVL_SUCCESS);
                for (std::size_t i = 0; i < n; ++i)
                    lines.push_back(time(p[i].timestamp) + std::string(" ") + std::to_string(p[i].value));
                mvl_release(h, p);
                break;
            }
            // The value is itself a time and is written like the point's own: value {3, 7} becomes
            // "3.7".
            case 3: {
                mvl_ts_timestamp_point* p = nullptr;
                EXPECT_EQ(mvl_ts_timestamp_get_ranges(h, table.c_str(), name, &range, 1, &p, &n),
                          MVL_SUCCESS);
                for (std::size_t i = 0; i < n; ++i)
                    lines.push_back(time(p[i].timestamp) + " " + time(p[i].value));
                mvl_release(h, p);
                break;
            }
            // Types 4 and 5, string and symbol columns, are both read through the string call.
            default: {
                mvl_ts_string_point* p = nullptr;
                EXPECT_EQ(mvl_ts_string_get_ranges(h, table.c_str(), name, &range, 1, &p, &n), MVL_SUCCESS);
                for (std::size_t i = 0; i < n; ++i)
                    lines.push_back(time(p[i].timestamp) + std::string(" ") +
                                    std::string(p[i].content, p[i].content_length));
                mvl_release(h, p);
            }
        }
    }
    return out;
}

// Tables are placed directly into the owning node's state by add_table, while insert goes through
// the client handle, so a table has to be added before points are put into it.
struct clone_cluster : mvl::testing::connected_cluster {
    clone_cluster() : connected_cluster(3) {}

    void add_table(const std::string& name, std::int64_t shard_ms, std::vector<stored_column> columns) {
        mvl::testing::stored_table t;
        t.shard_size_ms = shard_ms;
        t.columns = std::move(columns);
        nodes->node(owner(name)).tables().put(name, std::move(t));
        seed_typed(name, mvl::testing::entry_types::table);
    }
    // Points of column `column` (string form for texts) at the given times, value k from k.
    void insert(const std::string& table, const stored_column& column,
                const std::vector<mvl_timespec_t>& times) {
        // Only around the points: the truncation is cut per shard.
        mvl_ts_range all{times.front(), times.back()};
        // The times may come in any order, so the range is widened to the smallest and largest,
        // seconds first and nanoseconds on a tie: {5, 0}, {2, 7}, {9, 1} give {2, 7} to {9, 1}.
        // `times` must not be empty, since front() and back() are read above.
        for (const mvl_timespec_t& t : times) {
            if (t.tv_sec < all.begin.tv_sec ||
                (t.tv_sec == all.begin.tv_sec && t.tv_nsec < all.begin.tv_nsec))
                all.begin = t;
            if (t.tv_sec > all.end.tv_sec || (t.tv_sec == all.end.tv_sec && t.tv_nsec > all.end.tv_nsec))
                all.end = t;
        }
        // Moves the end past the latest point so that the point lies strictly inside the range:
        // {9, 1} becomes {10, 1}.
        all.end.tv_sec += 1;
        // Blob and string points only point at these bytes, so all texts are built before any
        // pointer is taken and live until the insert has returned. Growing the vector afterwards
        // could move them.
        std::vector<std::string> texts;
        for (std::size_t k = 0; k < times.size(); ++k) texts.push_back(std::string("v") + std::to_string(k));
        mvl_handle_t h = opened.h;
        const char* t = table.c_str();
        const char* c = column.name.c_str();
        mvl_error_t s = MVL_SUCCESS;
        switch (column.type) {
            case 0: {
                std::vector<mvl_ts_double_point> p;
                for (std::size_t k = 0; k < times.size(); ++k)
                    p.push_back({times[k], 0.5 + static_cast<double>(k)});
                s = mvl_ts_double_insert_truncate(h, t, c, &all, 1, p.data(), p.size());
                break;
            }
            // Values run 0, -1, -2, so negative numbers are covered too.
            case 2: {
                std::vector<mvl_ts_int64_point> p;
                for (std::size_t k = 0; k < times.size(); ++k)
                    p.push_back({times[k], -static_cast<std::int64_t>(k)});
                s = mvl_ts_int64_insert_truncate(h, t, c, &all, 1, p.data(), p.size());
                break;
            }
            // The fixed 7 ns gives every value a nanosecond part, so losing it in a copy would
            // show.
            case 3: {
                std::vector<mvl_ts_timestamp_point> p;
                for (std::size_t k = 0; k < times.size(); ++k)
                    p.push_back({times[k], {static_cast<std::int64_t>(k), 7}});
                s = mvl_ts_timestamp_insert_truncate(h, t, c, &all, 1, p.data(), p.size());
                break;
            }
            case 1: {
                std::vector<mvl_ts_blob_point> p;
                for (std::size_t k = 0; k < times.size(); ++k)
                    p.push_back({times[k], texts[k].data(), texts[k].size()});
                s = mvl_ts_blob_insert_truncate(h, t, c, &all, 1, p.data(), p.size());
                break;
            }
            // Strings and symbols go in through the plain insert, which takes no range: `all` is
            // unused here.
            default: {
                std::vector<mvl_ts_string_point> p;
                for (std::size_t k = 0; k < times.size(); ++k)
                    p.push_back({times[k], texts[k].data(), texts[k].size()});
                s = mvl_ts_string_insert(h, t, c, p.data(), p.size());
            }
        }
        // A failed ASSERT returns from this method only; the calling test runs on unless it checks
        // for the fatal failure itself.
        ASSERT_EQ(s, MVL_SUCCESS) << handle().last_message();
    }
    // Only the cluster and the two tables are set. The rest keeps its defaults: no dates, no
    // security files, one shard per batch.
    clone_options options(const std::string& source, const std::string& dest) const {
        clone_options o;
        o.cluster = nodes->uri();
        o.source = source;
        o.dest = dest;
        return o;
    }
    // Shard writes the nodes kept for the table's buckets.
    std::size_t shard_writes(const std::string& table) {
        // Summed over the nodes, so a write kept by two of them counts twice. The bucket must
        // start with the whole prefix, whose ".bkt." ending keeps table "src" from also matching
        // "..ts.src2.bkt.".
        std::size_t n = 0;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (const std::string& bucket : nodes->node(i).shards().buckets())
                if (bucket.rfind("..ts." + table + ".bkt.", 0) == 0)
                    n += nodes->node(i).shards().bucket(bucket).size();
        return n;
    }
};

// Three nodes that serve only an encrypted, authenticated session with the security files they
// wrote; tables src and dst of one double column v, src holding three points within `around`.
struct secured_clone_cluster {
    // Members are destroyed in reverse order: the client connection closes first, then the nodes
    // stop, and the directory is removed last.
    mvl::testing::temp_directory dir;
    mvl::testing::security_files files;
    std::unique_ptr<mvl::testing::cluster> nodes;
    api::cluster seeding;
    const mvl_ts_range around{{0, 0}, {10, 0}};
    const std::vector<stored_column> columns = {{"v", 0, ""}};

    secured_clone_cluster() {
        mvl::testing::cluster_options secured;
        mvl::testing::node_security security;
        // Has to run before `security` is copied into the options, as it fills in what the nodes
        // are started with.
        files = mvl::testing::write_security_files(dir.path(), "cloner", security);
        secured.security = security;
        nodes = mvl::testing::cluster::start(3, std::move(secured));
        seeding = api::cluster::connect(nodes->uri(), files.user_security.string(),
                                        files.cluster_public_key.string());
        // Must agree with `columns`, whose type 0 makes read_all use the double call.
        const mvl_ts_column_t column = {"v", MVL_TS_COLUMN_DOUBLE};
        // EXPECT rather than ASSERT throughout, because ASSERT returns from the function and
        // cannot be used in a constructor.
        for (const char* table : {"src", "dst"})
            EXPECT_EQ(mvl_ts_create(seeding.handle(), table, 1000, &column, 1), MVL_SUCCESS);
        const mvl_ts_double_point points[] = {{{1, 0}, 1.5}, {{2, 5}, 2.5}, {{7, 0}, 7.5}};
        EXPECT_EQ(mvl_ts_double_insert_truncate(seeding.handle(), "src", "v", &around, 1, points, 3),
                  MVL_SUCCESS);
    }
    // Yields a single list, as there is one column; for "src" it is "1.0 1.500000", "2.5
    // 2.500000", "7.0 7.500000".
    std::vector<std::vector<std::string>> read(const char* table) {
        return read_all(seeding.handle(), table, columns, around);
    }
};

}  // namespace mvl::clone::testing
