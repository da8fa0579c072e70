/*
 * Runs the shard dumper against small databases built by fixtures, then compares the result code,
 * the log lines, the standard error text and the files on disk. Each test describes its shard
 * through version plans or hand-made records, writes them, and calls run_dump, which gathers
 * everything observable into one dump_run. The cases cover a complete dump, missing or empty
 * shards, versions that cannot be read, and names containing path separators or dots.
 */
#include "tools/storage/shard_dump.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "persistence/persistence_errors.h"
#include "runtime/errors/layer_categories.h"
#include "tools/storage/shard_versions_testing.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

namespace fs = std::filesystem;
using mvl::log::level;
using testing::captured_log;
using testing::shard_database;
using testing::version_plan;
using testing::with_nul;

std::string file(const fs::path& path) {
    return mvl::testing::read_file(path);
}

struct dump_run {
    boost::system::error_code result;
    fs::path output;  // the run's directory
    std::string err;  // what went to standard error
    std::vector<std::pair<level, std::string>> lines;
    // Returns the index of the first line that has this level and starts with the prefix, or -1 if
    // there is none. A match may be at index 0, so the tests compare with GE 0 instead of testing
    // for truth.
    long find(level lvl, const std::string& prefix) const {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].first == lvl && lines[i].second.rfind(prefix, 0) == 0) return static_cast<long>(i);
        return -1;
    }
};

// Parses real command-line options, so the tests also cover how the selection reaches the dumper.
// The output goes to a sibling of the node's directory, which lets a test list everything that
// appeared beside the database.
dump_run run_dump(shard_database& db, std::vector<const char*> selection) {
    // Kept in a named string because the argument list holds its c_str(), which must stay valid
    // during parsing.
    const std::string root = db.root();
    options record;
    selection.insert(selection.begin(), {"--database", root.c_str(), "--dump-shard"});
    testing::parse(record, selection);
    const fs::path parent = db.path() / "out";
    fs::create_directories(parent);
    // Starts capturing before the dumper exists, so no line of the run is missed.
    captured_log log;
    shard_dumper dumper(record, parent.string());
    dump_run run;
    ::testing::internal::CaptureStderr();
    run.result = dumper.run();
    run.err = ::testing::internal::GetCapturedStderr();
    // An empty path stays empty when no directory was created. Otherwise the path operator puts a
    // relative path under parent and lets an absolute one replace it.
    run.output = dumper.output_path().empty() ? fs::path() : parent / dumper.output_path();
    run.lines = log.lines();
    return run;
}

// The first version keeps the default rows and adds an embedded key and a type without a renderer;
// the second has just three rows, so its renderings can be spelled out in full.
TEST(DumpShard, WritesTheTreeOfEveryVersion) {
    shard_database db;
    version_plan first;
    // The explicit length keeps the trailing zero byte, which a plain literal conversion would
    // drop.
    first.embedded = {{"index_0", std::string("\x02\x00", 2)}};
    first.extra = {{"9", 15, "odd"}};
    version_plan second;
    second.rows = 3;
    second.offsets = 3;
    const version_plan plans[] = {first, second};
    testing::written_entry shard;
    db.write([&](persistence::rocksdb_store& store) {
        shard = testing::write_shard_versions(store, "trades", 3'600'000, plans);
    });

    const dump_run run = run_dump(db, {"--table", "trades", "--shard-offset", "3600000"});
    ASSERT_FALSE(run.result) << run.result.message();
    ASSERT_EQ(run.output.filename().string().rfind("dump_", 0), 0u);
    EXPECT_GE(run.find(level::info, "dumping shard '..ts.trades.bkt.000000000003600000'"), 0);
    EXPECT_GE(run.find(level::info, "shard '..ts.trades.bkt.000000000003600000' has 2 version(s)"), 0);
    EXPECT_GE(run.find(level::debug, "skipped type 15"), 0);
    EXPECT_GE(run.find(level::info, "dumped entry '..ts.trades.bkt.000000000003600000' with id "), 0);

    const fs::path entry = run.output / "..ts.trades.bkt.000000000003600000";
    // The names are the seconds and nanoseconds of each version's xmin, so the two versions differ
    // in both parts.
    const fs::path v0 = entry / "1700000000.1", v1 = entry / "1700000001.2";
    ASSERT_TRUE(fs::is_directory(v0));
    ASSERT_TRUE(fs::is_directory(v1));
    // The raw records, byte for byte.
    const std::vector<persistence::fixtures::shard_column_fixture> columns =
        testing::standard_columns(10, 10);
    EXPECT_EQ(file(v0 / "0.bin"), columns[0].record);
    EXPECT_EQ(file(v0 / "t.bin"), columns[4].record);
    EXPECT_EQ(file(v0 / "9.bin"), "odd");
    // Type 15 has no renderer, so key 9 gets a .bin file and no .txt file.
    EXPECT_FALSE(fs::exists(v0 / "9.txt"));
    EXPECT_EQ(file(v0 / "embedded" / "index_0.bin"), std::string("\x02\x00", 2));
    // The second plan has no embedded keys, yet the directory is expected to exist and be empty.
    EXPECT_TRUE(fs::is_directory(v1 / "embedded"));
    EXPECT_TRUE(fs::is_empty(v1 / "embedded"));
    kernel::entry_directory directory;
    EXPECT_FALSE(persistence::unmarshal_directory(file(v0 / "directory.bin"), directory));
    // Seven keys: columns 0 to 3, the offsets t, the tracker time_master and the extra key 9.
    EXPECT_EQ(directory.detached.size(), 7u);

    // The renderings.
    const std::string header = "shard size: 3600000ms\nbase time: 7200000ms\noffsets: [0,1000,2000]\n";
    EXPECT_EQ(file(v1 / "0.txt"), header + "values: [-7,-4,-1]\n");
    EXPECT_EQ(file(v1 / "1.txt"), header + "values: [1.5,2.5,3.5]\n");
    EXPECT_EQ(file(v1 / "2.txt"), header + "values: [1700000000.5,1700000001.5,1700000002.5]\n");
    EXPECT_EQ(file(v1 / "3.txt"), header + "values: [\"b0\",\"b1\",\"\"]\n");
    EXPECT_EQ(file(v1 / "t.txt"), "offsets: [0,1000,2000]\n");
    // Each rendering is echoed to standard error too.
    EXPECT_NE(run.err.find(header + "values: [-7,-4,-1]\n"), std::string::npos);
    // Checks the first version as well, since the echo covers both versions and not just the last
    // one written.
    EXPECT_NE(run.err.find(file(v0 / "3.txt")), std::string::npos);
    const std::string tracker = file(v1 / "time_master.txt");
    EXPECT_EQ(tracker.rfind("global_version: 1\ncolumn: 0, 't', fingerprint: 11, ref count: 6\n", 0), 0u)
        << tracker;
    EXPECT_NE(tracker.find("fingerprint 11 -> key 't'\nkey 't' -> used 6\n"), std::string::npos) << tracker;

    // Files are the owner's alone.
    struct stat info {};
    ASSERT_EQ(::stat((v1 / "0.txt").c_str(), &info), 0);
    // The mask 07777 removes the file type bits from st_mode; 0600 leaves read and write for the
    // owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Three runs share one database: an id that does not exist, an entry without versions, and a
// version with no rows and no tracker. Only the first run fails.
TEST(DumpShard, MissingEntriesEmptyShardsAndOddDirectories) {
    shard_database db;
    version_plan untracked;
    untracked.tracker = false;
    untracked.rows = 0;
    untracked.offsets = 0;
    db.write([&](persistence::rocksdb_store& store) {
        kernel::entry empty;
        // The stored alias carries the terminator while the option below says just bare, so the
        // lookup works only if the dumper appends it.
        empty.alias = with_nul("bare");
        persistence::fixtures::put_entry(store, empty);
        testing::write_shard_versions(store, "trades", 0, std::span(&untracked, 1));
    });
    dump_run run = run_dump(db, {"--shard-id", "nope"});
    EXPECT_EQ(run.result, persistence::make_error(persistence::persistence_error::not_found));
    EXPECT_GE(run.find(level::error, "cannot find entry with id nope"), 0);
    EXPECT_GE(run.find(level::error, "could not dump shard: "), 0);
    // The directory is made before the lookup, so it remains behind, empty, although the run
    // fails.
    EXPECT_TRUE(fs::is_directory(run.output / "nope"));
    EXPECT_TRUE(fs::is_empty(run.output / "nope"));

    run = run_dump(db, {"--shard-id", "bare"});
    EXPECT_FALSE(run.result);
    EXPECT_GE(run.find(level::info, "shard 'bare' has 0 version(s)"), 0);

    run = run_dump(db, {"--shard-id", "..ts.trades.bkt.000000000000000000"});
    // The missing tracker shows up as an error line but leaves the result successful.
    EXPECT_FALSE(run.result);
    EXPECT_GE(
        run.find(level::error, "cannot find time vector tracker entry 'time_master' in entry directory "), 0);
    const fs::path version = run.output / "..ts.trades.bkt.000000000000000000" / "1700000000.1";
    // With zero rows the offsets list is empty, but the blob column still renders one empty value.
    EXPECT_EQ(file(version / "3.txt"),
              "shard size: 3600000ms\nbase time: 7200000ms\noffsets: []\nvalues: [\"\"]\n");
    EXPECT_TRUE(fs::exists(version / "0.bin"));
}

// A version whose directory or column record cannot be read fails the run; the versions after it
// are still dumped.
TEST(DumpShard, AVersionThatCannotBeDumpedFailsTheRun) {
    struct row {
        const char* name;
        version_plan broken;
    };
    version_plan no_directory;
    no_directory.directory = false;
    version_plan empty_column;
    empty_column.extra = {{"4", kernel::directory_type::double_column, ""}};  // listed, never written
    const row rows[] = {{"directory", no_directory}, {"column", empty_column}};
    for (const row& r : rows) {
        // Each row gets its own database, so the output of one case cannot satisfy the checks of
        // the other.
        shard_database db;
        // The broken version comes first and an intact one second; finding the second one's files
        // proves that the loop went on after the error.
        const version_plan plans[] = {r.broken, version_plan{}};
        db.write([&](persistence::rocksdb_store& store) {
            testing::write_shard_versions(store, "trades", 0, plans);
        });
        const dump_run run = run_dump(db, {"--shard-id", "..ts.trades.bkt.000000000000000000"});
        EXPECT_EQ(run.result, persistence::make_error(persistence::persistence_error::not_found)) << r.name;
        EXPECT_GE(run.find(level::error, "could not dump shard: "), 0) << r.name;
        EXPECT_TRUE(fs::exists(run.output / "..ts.trades.bkt.000000000000000000" / "1700000001.2" / "0.txt"))
            << r.name;
    }
}

// Uses names that would lead out of the output directory if they were taken as paths, in each
// place a stored name becomes a file name: alias, detached key and embedded key.
TEST(DumpShard, HostileNamesStayInsideTheRunDirectory) {
    shard_database db;
    // The length 14 is the 13 visible characters plus the control byte.
    const std::string alias = std::string("../../esc/ape\x01", 14);
    db.write([&](persistence::rocksdb_store& store) {
        kernel::entry entry;
        entry.alias = with_nul(alias);
        kernel::entry_version version;
        version.state = 1;
        version.type = 50;
        version.xmin.time = {5, 6};
        entry.versions.push_back(version);
        persistence::fixtures::put_entry(store, entry);
        kernel::detached_key key;
        key.name = with_nul("../../up");
        key.type = kernel::directory_type::time_offsets;
        key.stamp_word = 7;
        const std::int64_t offsets[] = {1, 2};
        persistence::fixtures::put_blob_record(store, persistence::make_data_key(entry.alias, key.name),
                                               persistence::data_stamp(7, 0),
                                               persistence::fixtures::offsets_record(offsets));
        const persistence::fixtures::embedded_key embedded[] = {{"/abs/path", "e"}, {"..", "dots"}};
        persistence::fixtures::put_blob_record(
            store, alias, version.xmin,
            persistence::fixtures::directory_record(entry.alias, std::span(&key, 1), embedded));
    });
    const dump_run run = run_dump(db, {"--shard-id", alias.c_str()});
    ASSERT_FALSE(run.result) << run.result.message();
    // Everything the run wrote is inside its own directory, and no name is a way out of it.
    std::size_t written = 0;
    for (const auto& item : fs::recursive_directory_iterator(db.path() / "out")) {
        if (item.path() == run.output) continue;
        ++written;
        const fs::path inside = fs::relative(item.path(), run.output);
        EXPECT_FALSE(inside.empty());
        for (const fs::path& part : inside) EXPECT_TRUE(part != ".." && part != ".") << item.path();
    }
    // The eight items are the alias directory, the version directory, directory.bin, the embedded
    // directory with its two files, and the .bin and .txt files of the detached key.
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(std::distance(fs::directory_iterator(db.path() / "out"), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(db.path()), fs::directory_iterator()), 2);  // node and out
    // A slash becomes %2F and the byte 1 becomes %01, while dots stay: once the slashes are
    // encoded, the alias is a single path component.
    const fs::path version = run.output / "..%2F..%2Fesc%2Fape%01" / "5.6";
    EXPECT_EQ(file(version / "..%2F..%2Fup.bin"),
              persistence::fixtures::offsets_record(std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(file(version / "..%2F..%2Fup.txt"), "offsets: [1,2]\n");
    EXPECT_EQ(file(version / "embedded" / "%2Fabs%2Fpath.bin"), "e");
    // The key is two dots; with the suffix .bin it becomes an ordinary file name that starts with
    // three dots.
    EXPECT_EQ(file(version / "embedded" / "...bin"), "dots");
}

}  // namespace
}  // namespace mvl::dbtool
