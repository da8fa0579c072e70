// Test support for the storage tool: a logger that keeps every line, and a small node database
// written with the stored-record fixtures in a temporary directory.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "persistence/column_families.h"
#include "persistence/rocksdb_store.h"
#include "persistence/test_directory.h"
#include "runtime/logger.h"
#include "tests/storage_fixtures/fixture_writer.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool::testing {

// The process logger at detailed level with one output that keeps the lines; one at a time.
class captured_log {
public:
    captured_log() {
        mvl::log::initialize(mvl::log::level::detailed, 3'000);
        mvl::log::add_output(mvl::log::callback_output{&keep, this});
    }
    ~captured_log() { mvl::log::shutdown(); }
    captured_log(const captured_log&) = delete;
    captured_log& operator=(const captured_log&) = delete;

    std::vector<std::pair<mvl::log::level, std::string>> lines() {
        mvl::log::flush();
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The texts at `level` or above, in order.
    std::vector<std::string> texts(mvl::log::level at_least = mvl::log::level::info) {
        std::vector<std::string> out;
        for (const auto& [lvl, text] : lines())
            if (lvl >= at_least) out.push_back(text);
        return out;
    }
    // Index of the first line at `level` that begins with `prefix`, or -1.
    long find(mvl::log::level lvl, const std::string& prefix) {
        const auto all = lines();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].first == lvl && all[i].second.compare(0, prefix.size(), prefix) == 0)
                return static_cast<long>(i);
        return -1;
    }
    void clear() {
        mvl::log::flush();
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    static void keep(const mvl::log::record& r, void* context) {
        auto* self = static_cast<captured_log*>(context);
        std::lock_guard lock(self->mutex_);
        self->lines_.emplace_back(static_cast<mvl::log::level>(r.level),
                                  std::string(r.text, static_cast<std::size_t>(r.length)));
    }
    std::mutex mutex_;
    std::vector<std::pair<mvl::log::level, std::string>> lines_;
};

// What a fixture database holds, by family slot.
struct written_totals {
    std::array<std::uint64_t, persistence::column_family_count> value_bytes{};
    std::array<std::uint64_t, persistence::column_family_count> keys{};
    std::uint64_t entries = 0;

    void add(const persistence::fixtures::written_shard& shard) {
        for (std::size_t i = 0; i < value_bytes.size(); ++i) {
            value_bytes[i] += shard.value_bytes[i];
            keys[i] += shard.keys[i];
        }
        ++entries;
    }
};

// A node storage directory ("<temp>/node", the database in its "db") with `shards` shards of a
// two-column table, each shard of `rows` rows; closed when the constructor returns.
class fixture_database {
public:
    explicit fixture_database(int shards = 3, int rows = 100) {
        const config::node_configuration settings = dir_.settings();
        persistence::rocksdb_store store("fixture", {}, settings.local.depot.rocksdb);
        if (store.start()) throw std::runtime_error("the fixture database does not open");
        for (int s = 0; s < shards; ++s) totals_.add(write_shard(store, "trades", s, rows));
        store.stop();
    }

    static persistence::fixtures::written_shard write_shard(persistence::rocksdb_store& store,
                                                            std::string_view table, std::int64_t bucket,
                                                            int rows) {
        std::vector<std::int64_t> offsets, ints;
        std::vector<double> doubles;
        for (int r = 0; r < rows; ++r) {
            offsets.push_back(r * 1000);
            ints.push_back(bucket * 1'000'000 + r);
            doubles.push_back(100.0 + r * 0.25);
        }
        const persistence::fixtures::shard_column_fixture columns[] = {
            {"0", kernel::directory_type::int64_column,
             persistence::fixtures::int64_column_record(3'600'000, 0, offsets, ints)},
            {"1", kernel::directory_type::double_column,
             persistence::fixtures::double_column_record(3'600'000, 0, offsets, doubles)},
        };
        return persistence::fixtures::write_table_shard(store, table, bucket, columns);
    }

    const std::filesystem::path& path() const noexcept { return dir_.path(); }
    std::filesystem::path root() const { return dir_.path() / "node"; }
    std::filesystem::path db_directory() const { return root() / "db"; }
    config::node_configuration settings() const { return dir_.settings(); }
    const written_totals& totals() const noexcept { return totals_; }

private:
    persistence::test_directory dir_;
    written_totals totals_;
};

// A tool options record parsed from these arguments.
inline void parse(options& record, std::vector<const char*> args) {
    args.insert(args.begin(), "kelvash");
    parse_options(record, static_cast<int>(args.size()), args.data());
}

}  // namespace mvl::dbtool::testing
