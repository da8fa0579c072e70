// Test support for damaged storage: a sound node database of three table shards with their
// table entry and one backup of it, the table files of a family, and the kinds of damage a disk
// or an operator does to them (bytes flipped, a file cut short, a metadata file overwritten).
#pragma once

#include <rocksdb/db.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "persistence/column_families.h"
#include "persistence/rocksdb_store.h"
#include "persistence/store_settings_testing.h"
#include "tools/storage/shard_versions_testing.h"

namespace mvl::dbtool::testing {

// The table shards of the damaged-node fixtures: table "trades", shards at these offsets.
inline constexpr std::array<std::int64_t, 3> damaged_node_shards = {3'600'000, 7'200'000, 10'800'000};

// Writes the sound database: each shard with two versions, a tracker and all four columns.
inline void write_sound_shards(shard_database& db) {
    db.write([](persistence::rocksdb_store& store) {
        put_table_entry(store, "trades");
        version_plan plans[2];
        plans[1].rows = 40;
        plans[1].offsets = 40;
        for (const std::int64_t offset : damaged_node_shards)
            write_shard_versions(store, "trades", offset, plans);
    });
}

// The live table files of one family of the closed database under `root`.
inline std::vector<std::filesystem::path> table_files(const std::filesystem::path& root,
                                                      persistence::column_family family) {
    config::rocksdb settings;
    settings.root = root;
    settings.read_only = true;
    settings.create_if_missing = false;
    persistence::rocksdb_store store("inspect", {}, settings);
    if (store.start()) throw std::runtime_error("the database to damage does not open");
    std::vector<rocksdb::LiveFileMetaData> files;
    store.db()->GetLiveFilesMetaData(&files);
    std::vector<std::filesystem::path> out;
    const std::string name(persistence::column_family_names[static_cast<std::size_t>(family)]);
    for (const rocksdb::LiveFileMetaData& file : files)
        if (file.column_family_name == name)
            out.push_back(std::filesystem::path(file.db_path) /
                          std::filesystem::path(file.name).relative_path());
    return out;
}

// The copy a backup keeps of a database's table file: its shared files are named after the
// original's number.
inline std::filesystem::path backup_copy(const std::filesystem::path& backups,
                                         const std::filesystem::path& original) {
    const std::string stem = original.stem().string() + "_";
    for (const auto& file : std::filesystem::recursive_directory_iterator(backups))
        if (file.path().filename().string().rfind(stem, 0) == 0) return file.path();
    throw std::runtime_error("no backup copy of " + original.string());
}

// Inverts `count` bytes from `offset`: inside the first data block of a table file, so that the
// database still opens and only a read of that block meets the damage.
inline void flip_bytes(const std::filesystem::path& file, std::uint64_t offset = 40, std::size_t count = 8) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes(count, '\0');
    stream.seekg(static_cast<std::streamoff>(offset));
    stream.read(bytes.data(), static_cast<std::streamsize>(count));
    for (char& c : bytes) c = static_cast<char>(~c);
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.write(bytes.data(), static_cast<std::streamsize>(count));
    if (!stream) throw std::runtime_error("cannot damage " + file.string());
}

inline void cut_in_half(const std::filesystem::path& file) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

}  // namespace mvl::dbtool::testing
