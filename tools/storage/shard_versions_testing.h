// Test support for the shard operations: a table shard of several versions, each with its own
// directory, four typed columns ("0" int64, "1" double, "2" timestamp, "3" blob), the time
// offsets "t" that the time vector tracker "time_master" maps the columns 0 to 5 to, and
// whatever a case adds or leaves out. Also the table's own entry record.
#pragma once

#include <fmt/format.h>
#include <rocksdb/db.h>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/column_families.h"
#include "persistence/rocksdb_store.h"
#include "persistence/store_settings_testing.h"
#include "persistence/ts_key_names.h"
#include "tests/storage_fixtures/fixture_writer.h"
#include "tests/support/temp_directory.h"

namespace mvl::dbtool::testing {

namespace fx = persistence::fixtures;

struct version_plan {
    std::uint8_t state = 1;
    std::uint8_t type = 50;
    bool directory = true;     // write the directory record
    bool tracker = true;       // list and write "time_master"
    std::size_t rows = 10;     // values of every column
    std::size_t offsets = 10;  // offsets of "t"
    std::vector<fx::embedded_key> embedded;
    std::vector<fx::shard_column_fixture> extra;  // more detached keys, written as given
};

struct written_version {
    kernel::version_stamp xmin;
    std::uint64_t stamp_word = 0;
};

struct written_entry {
    std::string alias;  // without NUL
    std::vector<written_version> versions;
};

inline std::string with_nul(std::string_view text) {
    std::string out(text);
    out.push_back('\0');
    return out;
}

inline std::vector<fx::shard_column_fixture> standard_columns(std::size_t rows, std::size_t offset_count) {
    std::vector<std::int64_t> offsets, ints;
    std::vector<double> doubles;
    std::vector<kernel::time_point> times;
    std::vector<std::optional<std::string>> blobs;
    for (std::size_t r = 0; r < rows; ++r) {
        offsets.push_back(static_cast<std::int64_t>(r) * 1000);
        ints.push_back(static_cast<std::int64_t>(r) * 3 - 7);
        doubles.push_back(1.5 + static_cast<double>(r));
        times.push_back({1700000000 + static_cast<std::int64_t>(r), 5});
        blobs.push_back(r % 3 == 2 ? std::nullopt : std::optional<std::string>(fmt::format("b{}", r)));
    }
    std::vector<std::int64_t> tracked;
    for (std::size_t r = 0; r < offset_count; ++r) tracked.push_back(static_cast<std::int64_t>(r) * 1000);
    return {
        {"0", kernel::directory_type::int64_column,
         fx::int64_column_record(3'600'000, 7'200'000, offsets, ints)},
        {"1", kernel::directory_type::double_column,
         fx::double_column_record(3'600'000, 7'200'000, offsets, doubles)},
        {"2", kernel::directory_type::timestamp_column,
         fx::timestamp_column_record(3'600'000, 7'200'000, offsets, times, false)},
        {"3", kernel::directory_type::blob_column,
         fx::blob_column_record(3'600'000, 7'200'000, offsets, blobs, 0)},
        {"t", kernel::directory_type::time_offsets, fx::offsets_record(tracked)},
    };
}

inline void put_table_entry(persistence::rocksdb_store& store, std::string_view table) {
    kernel::entry entry;
    entry.alias = with_nul(table);
    fx::put_entry(store, entry);
}

inline written_entry write_shard_versions(persistence::rocksdb_store& store, std::string_view table,
                                          std::int64_t bucket, std::span<const version_plan> plans) {
    written_entry written;
    written.alias = persistence::make_ts_bucket_key(table, bucket);
    const std::string name = with_nul(written.alias);
    kernel::entry entry;
    entry.alias = name;
    for (std::size_t v = 0; v < plans.size(); ++v) {
        const version_plan& plan = plans[v];
        written_version w;
        w.xmin.time = {1700000000 + static_cast<std::int64_t>(v), static_cast<std::int64_t>(v) + 1};
        w.xmin.id = {v + 1, 2, 3, 4};
        w.xmin.counter = static_cast<std::uint32_t>(v);
        w.stamp_word = 1700000100 + v;
        std::vector<fx::shard_column_fixture> columns = standard_columns(plan.rows, plan.offsets);
        if (plan.tracker) {
            // Columns 4 and 5 are there for the keys a case adds.
            std::vector<fx::tracked_column> tracked;
            for (std::uint64_t index = 0; index < 6; ++index) tracked.push_back({index, with_nul("t"), 11});
            columns.push_back(
                {"time_master", kernel::directory_type::time_vector_tracker, fx::tracker_record(1, tracked)});
        }
        columns.insert(columns.end(), plan.extra.begin(), plan.extra.end());
        std::vector<kernel::detached_key> detached;
        for (const auto& column : columns) {
            kernel::detached_key key;
            key.name = with_nul(column.name);
            key.type = column.type;
            key.size = column.record.size();
            key.stamp_word = w.stamp_word;
            key.stamp_counter = 1;
            if (!column.record.empty())
                fx::put_blob_record(store, persistence::make_data_key(name, key.name),
                                    persistence::data_stamp(key.stamp_word, key.stamp_counter),
                                    column.record);
            detached.push_back(std::move(key));
        }
        if (plan.directory)
            fx::put_blob_record(store, written.alias, w.xmin,
                                fx::directory_record(name, detached, plan.embedded));
        kernel::entry_version version;
        version.size = 1;
        version.state = plan.state;
        version.xmin = w.xmin;
        version.type = plan.type;
        entry.versions.push_back(version);
        written.versions.push_back(w);
    }
    fx::put_entry(store, entry);
    return written;
}

// Every key of every family, as "slot:key".
inline std::set<std::string> all_keys(persistence::rocksdb_store& store) {
    std::set<std::string> keys;
    for (std::size_t slot = 0; slot < persistence::column_family_count; ++slot) {
        rocksdb::ReadOptions read;
        read.total_order_seek = true;
        std::unique_ptr<rocksdb::Iterator> it(
            store.db()->NewIterator(read, store.family(static_cast<persistence::column_family>(slot))));
        for (it->SeekToFirst(); it->Valid(); it->Next())
            keys.insert(std::to_string(slot) + ":" + it->key().ToString());
    }
    return keys;
}

// A node storage directory in a temporary directory; write() opens the store for a body that
// writes the fixtures and closes it again.
class shard_database {
public:
    template <class Body>
    void write(Body&& body) {
        const config::node_configuration settings = persistence::small_store_settings(dir_.path());
        persistence::rocksdb_store store("fixture", {}, settings.local.depot.rocksdb);
        if (store.start()) throw std::runtime_error("the fixture database does not open");
        body(store);
        store.stop();
    }
    // The keys of the families that hold entries and records (meta, alias, reversed alias, blob).
    std::set<std::string> record_keys() {
        std::set<std::string> keys;
        write([&](persistence::rocksdb_store& store) {
            for (const std::string& key : all_keys(store))
                if (key[0] >= '1' && key[0] <= '4') keys.insert(key);
        });
        return keys;
    }
    std::string root() const { return (dir_.path() / "node").string(); }
    const std::filesystem::path& path() const noexcept { return dir_.path(); }

private:
    mvl::testing::temp_directory dir_;
};

}  // namespace mvl::dbtool::testing
