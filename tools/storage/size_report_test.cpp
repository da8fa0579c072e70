/*
 * Checks the size report at three levels: the key and field formatters against literal tables,
 * report_size as a whole against a fixture database, and report_column against a store filled on
 * the spot. The report_size tests share one options record, set to the fixture database and a
 * report path, and one log capture. They need both because a run shows its outcome in its return
 * value, in the report file and in the log. Expected sums come from the fixture's own totals plus
 * whatever a test adds.
 */
#include "tools/storage/size_report.h"

#include <gtest/gtest.h>
#include <rocksdb/write_batch.h>

#include <cerrno>
#include <sstream>

#include "persistence/column_families.h"
#include "runtime/util/format_scaled.h"
#include "tests/storage_fixtures/csv_reader.h"
#include "tests/support/temp_directory.h"
#include "tools/storage/storage_tool_testing.h"

namespace mvl::dbtool {
namespace {

using mvl::log::level;
using testing::captured_log;
using testing::fixture_database;

// Builds a string from byte values, so that zero bytes are kept; text taken from a plain literal
// would end at the first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Appends the low `size` bytes of the value, lowest first: 5 at size 8 becomes 05 and seven zero
// bytes. The size must not exceed 8, since a shift by 64 bits or more is undefined.
void put_le(std::string& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

TEST(SizeReport, KeyTextByLength) {
    // Only the last byte is 1, and the text must end in "-1": the groups are read big-endian. Read
    // the other way round, the last group would be 100000000000000.
    std::string last_one(32, '\0');
    last_one.back() = '\x01';
    // Four groups of eight bytes. Leading zeros are dropped within a group, so 01 02 ... 08 prints
    // as 102030405060708 and seven zeros followed by 0x10 print as 10.
    std::string groups = bytes({1, 2, 3, 4, 5, 6, 7, 8}) + std::string(8, '\0') + std::string(7, '\0') +
                         "\x10" + std::string(8, '\xff');
    std::string stamped;
    // In the 84-byte key the words are little-endian and the lowest comes first, so 1, 2, 3, 4 is
    // printed as 4-3-2-1.
    for (std::uint64_t w : {1, 2, 3, 4}) put_le(stamped, w, 8);
    put_le(stamped, 1'700'000'000, 8);
    put_le(stamped, 5, 8);
    for (std::uint64_t w : {9, 0, 0, 0xab}) put_le(stamped, w, 8);
    // The 4-byte 7 ends the key, but its text stands before the second id:
    // "{1700000000.5:7:ab-0-0-9}".
    put_le(stamped, 7, 4);
    // The length alone picks the form: 32 + 8 + 8 + 32 + 4 = 84. One byte off, and the key would
    // be reported as raw bytes.
    ASSERT_EQ(stamped.size(), 84u);
    const std::pair<std::string, std::string> rows[] = {
        {std::string(32, '\0'), "0-0-0-0"},
        {last_one, "0-0-0-1"},
        {groups, "102030405060708-0-10-ffffffffffffffff"},
        {stamped, "4-3-2-1.{1700000000.5:7:ab-0-0-9}"},
        {bytes({'a', 'b', 0, 'c', 'd'}), bytes({'a', 'b', 0, 'c', 'd'})},
        {std::string(31, 'x'), std::string(31, 'x')},
    };
    // A failure names the key by its length, as the keys hold unprintable bytes.
    for (const auto& [key, text] : rows) EXPECT_EQ(report_key_text(key), text) << key.size();
}

TEST(SizeReport, CsvFieldsAreQuotedAndEscaped) {
    struct row {
        std::string field;
        bool quote;
        std::string written;
    };
    // The comma and the quote force quoting even when `quote` is false, while a space does not.
    // The bytes c3 a9 lie above 0x7f and pass unchanged, so UTF-8 text stays readable.
    const row rows[] = {
        {"mvl.column.meta", false, "mvl.column.meta"},
        {"1.5 KiB", false, "1.5 KiB"},
        {"plain", true, "\"plain\""},
        {"say \"hi\"", true, "\"say \"\"hi\"\"\""},
        {"a,b", false, "\"a,b\""},
        {"a\"b", false, "\"a\"\"b\""},
        {"two\nlines\r", true, "\"two\\x0alines\\x0d\""},
        {bytes({'k', 0}), true, "\"k\\x00\""},
        {"back\\slash\x7f", true, "\"back\\x5cslash\\x7f\""},
        {"caf\xc3\xa9", true, "\"caf\xc3\xa9\""},
    };
    for (const row& r : rows) {
        // The text already in `out` must survive: the function appends.
        std::string out = "x,";
        append_csv_field(out, r.field, r.quote);
        EXPECT_EQ(out, "x," + r.written) << r.field;
    }
}

class ReportSize : public ::testing::Test {
protected:
    ReportSize() {
        record_.database = db_.root().string();
        record_.report_file = (db_.path() / "report.csv").string();
    }
    // Members are built in this order, so the log capture is constructed after the fixture
    // database and destroyed before it.
    fixture_database db_{6, 50};
    options record_;
    captured_log log_;
};

TEST_F(ReportSize, RowsAndTotalsMatchWhatWasWritten) {
    // One key with a quote, a comma, a line feed and a final zero byte, so that doubling and hex
    // escapes meet in a single field.
    const std::string odd_key = bytes({'w', 'e', '"', 'i', 'r', 'd', ',', '\n', 'k', 'e', 'y', 0});
    {
        // The extra rows are written in their own scope, so that this store is gone before
        // report_size opens the same database.
        const config::node_configuration settings = db_.settings();
        persistence::rocksdb_store store("extra", {}, settings.local.depot.rocksdb);
        ASSERT_FALSE(store.start());
        ASSERT_TRUE(
            store.db()
                ->Put({}, store.family(persistence::column_family::local), "five!", std::string(1536, 'v'))
                .ok());
        // An empty value adds one to the count and nothing to the size.
        ASSERT_TRUE(store.db()->Put({}, store.family(persistence::column_family::alias), odd_key, "").ok());
    }
    EXPECT_EQ(report_size(record_), 0);
    const std::string text = mvl::testing::read_file(record_.report_file);
    // The line feeds at both ends make this match a whole row. 1536 / 1024 gives the 1.5 KiB.
    EXPECT_NE(text.find("\nmvl.column.local,\"five!\",1536,1.5 KiB\n"), std::string::npos);
    EXPECT_NE(text.find("\nmvl.column.alias,\"we\"\"ird,\\x0akey\\x00\",0,0.0 B\n"), std::string::npos)
        << text.substr(0, 400);

    const auto rows = persistence::fixtures::read_csv(text);
    ASSERT_TRUE(rows.has_value());
    // The braces zero the arrays; the loop below adds to them row by row.
    std::array<std::uint64_t, persistence::column_family_count> sizes{}, counts{};
    std::size_t last_slot = 0;
    for (const auto& row : *rows) {
        ASSERT_EQ(row.size(), 4u);
        const std::size_t slot = persistence::family_slot(row[0]);
        // Must stop the test rather than just record a failure, because the slot indexes the
        // arrays below.
        ASSERT_LT(slot, persistence::column_family_count) << row[0];
        EXPECT_GE(slot, last_slot);  // families in slot order
        last_slot = slot;
        sizes[slot] += std::stoull(row[2]);
        ++counts[slot];
        EXPECT_EQ(row[3], util::format_scaled(std::stoull(row[2]), 1024.0, "B"));
    }
    // `auto` makes copies, so the two added rows can be counted in without touching the fixture's
    // totals.
    auto expected_sizes = db_.totals().value_bytes;
    auto expected_counts = db_.totals().keys;
    const auto local = static_cast<std::size_t>(persistence::column_family::local);
    const auto alias = static_cast<std::size_t>(persistence::column_family::alias);
    expected_sizes[local] += 1536;
    ++expected_counts[local];
    ++expected_counts[alias];
    EXPECT_EQ(sizes, expected_sizes);
    EXPECT_EQ(counts, expected_counts);

    // One total line per family, in slot order; the empty ones say so.
    std::vector<std::string> totals;
    for (const std::string& line : log_.texts())
        if (line.rfind("total size in column '", 0) == 0) totals.push_back(line);
    ASSERT_EQ(totals.size(), persistence::column_family_count);
    // The disk figure is RocksDB's estimate and has no expected value, so the text before it and
    // the text after it are compared separately.
    for (std::size_t slot = 0; slot < totals.size(); ++slot) {
        const std::string head =
            fmt::format("total size in column '{}' - disk: ", persistence::column_family_names[slot]);
        EXPECT_EQ(totals[slot].rfind(head, 0), 0u) << totals[slot];
        const std::string tail = fmt::format(" - data: {} - count: {}",
                                             util::format_scaled(sizes[slot], 1024.0, "B"), counts[slot]);
        EXPECT_EQ(totals[slot].substr(totals[slot].size() - tail.size()), tail) << totals[slot];
    }
    EXPECT_EQ(totals[0], "total size in column 'default' - disk: 0.0 B - data: 0.0 B - count: 0");
    // A negative position means no such line: no family here is large enough for a progress
    // message.
    EXPECT_LT(log_.find(level::info, "retrieved "), 0);
}

// A report that cannot be opened fails the run, and the walk still logs the totals.
TEST_F(ReportSize, AnUnwritableReportFailsTheRun) {
    // The directory "missing" does not exist, so opening the file fails with ENOENT.
    record_.report_file = (db_.path() / "missing" / "report.csv").string();
    EXPECT_EQ(report_size(record_), ENOENT);
    EXPECT_GE(
        log_.find(level::error, "cannot open the size reporter csv file at '" + record_.report_file + "'"),
        0);
    const std::string blob = fmt::format("total size in column 'mvl.column.blob' - disk: ");
    const long at = log_.find(level::info, blob);
    // The position is used as an index next, so a missing line has to end the test here.
    ASSERT_GE(at, 0);
    EXPECT_NE(log_.lines()[at].second.find(fmt::format(" - count: {}", db_.totals().keys[4])),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(record_.report_file));
}

TEST_F(ReportSize, AFullDeviceFailsTheRun) {
    // On Linux this device opens normally and refuses each write with ENOSPC, which separates a
    // write failure from an open failure.
    record_.report_file = "/dev/full";
    EXPECT_EQ(report_size(record_), ENOSPC);
    EXPECT_GE(log_.find(level::error, "cannot write the size reporter csv file at '/dev/full': "), 0);
    EXPECT_GE(log_.find(level::info, "total size in column 'mvl.column.blob' - disk: "), 0);
}

// Without a database the report's path is left as it was: no file made, an earlier one kept.
TEST_F(ReportSize, NoDatabaseLeavesTheReportAsItWas) {
    record_.database = (db_.path() / "nowhere").string();
    // The pass without a file comes first, because the other one leaves its file behind and the
    // existence check would then see it.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        if (earlier) mvl::testing::write_file(record_.report_file, "an earlier report\n");
        EXPECT_NE(report_size(record_), 0);
        EXPECT_GE(log_.find(level::error, "cannot open the database in " + record_.database + ": "), 0);
        EXPECT_EQ(std::filesystem::exists(record_.report_file), earlier);
        if (earlier) {
            EXPECT_EQ(mvl::testing::read_file(record_.report_file), "an earlier report\n");
        }
    }
}

TEST(ReportColumn, ProgressEveryMillionKeys) {
    mvl::testing::temp_directory dir;
    const config::node_configuration settings = persistence::small_store_settings(dir.path());
    persistence::rocksdb_store store("many", {}, settings.local.depot.rocksdb);
    ASSERT_FALSE(store.start());
    rocksdb::ColumnFamilyHandle* local = store.family(persistence::column_family::local);
    // One key past the million, so exactly one progress line is due and the final totals differ
    // from the ones it shows.
    constexpr int keys = 1'000'001;
    rocksdb::WriteOptions unlogged;
    // The rows are read back through this same store, so they need no write-ahead log.
    unlogged.disableWAL = true;
    // Eleven batches: ten of 100,000 keys and a last one holding just key 1000000.
    for (int first = 0; first < keys; first += 100'000) {
        rocksdb::WriteBatch batch;
        for (int k = first; k < std::min(keys, first + 100'000); ++k)
            ASSERT_TRUE(batch.Put(local, fmt::format("{:07}", k), "ab").ok());
        ASSERT_TRUE(store.db()->Write(unlogged, &batch).ok());
    }
    // Capturing starts after the writes, so the log lines come from the walk.
    captured_log log;
    std::ostringstream rows;
    const column_totals totals = report_column(store, local, rows);
    EXPECT_EQ(totals.count, static_cast<std::uint64_t>(keys));
    // Two bytes per value: 2,000,002 in all, against the 2,000,000 in the progress line.
    EXPECT_EQ(totals.data_size, 2u * keys);
    std::vector<std::string> progress;
    for (const std::string& text : log.texts())
        if (text.rfind("retrieved ", 0) == 0) progress.push_back(text);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0],
              "retrieved 1000000 keys in mvl.column.local so far - current data size computed: " +
                  util::format_scaled(2'000'000, 1024.0, "B"));
    // Keys padded to seven digits sort as text in numeric order, so 0000000 and 0000001 lead. The
    // first row opens the output, as report_column writes no header.
    EXPECT_EQ(
        rows.str().rfind("mvl.column.local,\"0000000\",2,2.0 B\nmvl.column.local,\"0000001\",2,2.0 B\n", 0),
        0u);
}

}  // namespace
}  // namespace mvl::dbtool
