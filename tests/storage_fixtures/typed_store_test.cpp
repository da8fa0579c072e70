// Fixtures written by the fixture writer, read back through the typed entry store; corrupt
// fixtures give errors and never crash.
#include <gtest/gtest.h>
#include <rocksdb/db.h>

#include <array>
#include <cmath>
#include <memory>

#include "persistence/column_index.h"
#include "persistence/engine_ref.h"
#include "persistence/key_value.h"
#include "persistence/log_recorder_testing.h"
#include "persistence/store_access.h"
#include "persistence/store_settings_testing.h"
#include "persistence/transient_engine.h"
#include "runtime/errors/layer_categories.h"
#include "tests/storage_fixtures/fixture_writer.h"
#include "tests/support/temp_directory.h"

namespace mvl::persistence::typed_store_test {
namespace {

using fixtures::shard_column_fixture;
namespace errc = boost::system::errc;

// Exercises the persistence layer end to end against a real RocksDB engine in a temporary
// directory. The tests build records with the fixture writer or by hand, store them under an alias
// and a version stamp, and read them back through engine_ref, which finds the bytes and decodes
// them. Well-formed records must return the values that went in. Cut, lying or unknown ones must
// return one exact error code, with a bound on what was reserved for them. The last tests cover an
// engine that keeps nothing, and writes made directly or gathered in a batch.
error_code serialization(serialization::serialization_error e) {
    return serialization::make_error(e);
}

// Folds a failed lookup into the returned text, so that an EXPECT_EQ on the result prints the
// cause instead of stopping at a bare error.
std::string stored_text(rocksdb_store& store, std::string_view alias, const kernel::version_stamp& stamp) {
    const auto [ec, bytes] = find_entry(store, alias, stamp);
    // Must come before the dereference below: a lookup that finds nothing hands back a null
    // pointer.
    if (ec) return "error: " + ec.message();
    return std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Gives each test its own directory and started engine, so counts over a whole column family see
// only what that test wrote.
class TypedStore : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = small_store_settings(dir_.path());
        engine_ = std::make_shared<key_value>(settings_);
        // The call answers with an error code, so false means success. A fatal failure here keeps
        // the test body from running on an engine that did not start.
        ASSERT_FALSE(engine_->start());
    }

    // A record stored as it is under (alias, stamp).
    void store_raw(std::string_view alias, std::string_view bytes) {
        // The stamp is the same at every call. Loops that reuse one alias therefore rely on the
        // new bytes replacing the previous record.
        fixtures::put_blob_record(engine_->store(), alias, stamp_, bytes);
    }

    // Declared before engine_ on purpose to keep: members are destroyed in reverse order, so the
    // fixture lets go of the engine before the directory object goes away.
    mvl::testing::temp_directory dir_;
    config::node_configuration settings_;
    std::shared_ptr<key_value> engine_;
    kernel::version_stamp stamp_ = fixtures_stamp();

    static kernel::version_stamp fixtures_stamp() {
        kernel::version_stamp s;
        s.time = {10, 20};
        s.counter = 1;
        return s;
    }
};

// Follows one shard from the writer's tally to its directory, from there to each column by data
// key and stamp, and finally to the entry that lists the shard's version.
TEST_F(TypedStore, TableShardReadsBackColumnByColumn) {
    const std::int64_t offsets[] = {0, 1500000, 2000000000};
    // The null stands in the middle here and in the arrays below, so a reader that dropped it
    // would shift the last value and fail the comparison.
    const std::int64_t ints[] = {7, kernel::null_int64, -9};
    const double doubles[] = {0.5, std::nan(""), 2.25};
    const kernel::time_point stamps[] = {{1, 2}, kernel::time_point::null(), {3, 4}};
    // The 3000-byte value is longer than the arena's first block of 1 KiB, which forces the second
    // block counted further down.
    const std::optional<std::string> blobs[] = {"first", std::nullopt, std::string(3000, 'z')};
    // Both tracked columns name the same time key with the same fingerprint, 11, so the tracker
    // must count two uses but hold one fingerprint. The explicit length 2 keeps the trailing NUL
    // in the name.
    const fixtures::tracked_column tracked[] = {{0, std::string("t\0", 2), 11},
                                                {1, std::string("t\0", 2), 11}};
    const shard_column_fixture columns[] = {
        {"0", kernel::directory_type::int64_column,
         fixtures::int64_column_record(3600000, 1000, offsets, ints)},
        {"1", kernel::directory_type::double_column,
         fixtures::double_column_record(3600000, 1000, offsets, doubles)},
        {"2", kernel::directory_type::timestamp_column,
         fixtures::timestamp_column_record(3600000, 1000, offsets, stamps, true)},
        {"3", kernel::directory_type::blob_column,
         fixtures::blob_column_record(3600000, 1000, offsets, blobs, 1)},
        {"t", kernel::directory_type::time_offsets, fixtures::offsets_record(offsets)},
        {"time_master", kernel::directory_type::time_vector_tracker, fixtures::tracker_record(4, tracked)},
    };
    const auto shard = fixtures::write_table_shard(engine_->store(), "trades", 42, columns);
    EXPECT_EQ(shard.alias, "..ts.trades.bkt.000000000000000042");
    // The shard's tally: six column records and the directory in the blob family, the entry record
    // and its two alias keys.
    std::uint64_t column_bytes = 0;
    for (const auto& column : columns) column_bytes += column.record.size();
    const std::size_t blob_slot = static_cast<std::size_t>(column_family::blob);
    EXPECT_EQ(shard.keys[blob_slot], 7u);
    EXPECT_GT(shard.value_bytes[blob_slot], column_bytes);
    // One slot per column family. The 7 at index 4 has to agree with blob_slot above, so
    // reordering the families breaks this line.
    const std::array<std::uint64_t, column_family_count> keys = {0, 1, 1, 1, 7, 0, 0};
    EXPECT_EQ(shard.keys, keys);
    std::uint64_t blob_bytes = 0;
    std::unique_ptr<rocksdb::Iterator> it(
        engine_->store().db()->NewIterator({}, engine_->store().family(column_family::blob)));
    // Adds up the values actually stored, keys left out, to check the writer's own tally against
    // the database. This works because the shard is the only thing written to this engine.
    for (it->SeekToFirst(); it->Valid(); it->Next()) blob_bytes += it->value().size();
    EXPECT_EQ(shard.value_bytes[blob_slot], blob_bytes);

    const engine_ref ref(engine_);
    kernel::entry_directory directory;
    ASSERT_FALSE(ref.read_directory(shard.alias, shard.xmin, directory));
    // Fatal, because the elements 0 and 5 are indexed right after it.
    ASSERT_EQ(directory.detached.size(), 6u);
    EXPECT_EQ(directory.detached[0].name, std::string("0\0", 2));  // sorted by name
    EXPECT_EQ(directory.detached[5].name, std::string("time_master\0", 12));

    // The directory keeps column names with their trailing NUL, so the lambda appends one before
    // the lookup. Searching for a plain "0" would ask for a different name.
    const auto key = [&](const char* name) {
        std::string n(name);
        n.push_back('\0');
        return directory.find(n);
    };
    // The 38 bytes are 22 of prefix, the shard number padded to 15 digits, and a closing NUL. The
    // padding is shorter than in the shard's alias above.
    EXPECT_EQ(key("0").data_key, std::string("..ts.trades.col.0.bkt.000000000000042\0", 38));

    kernel::int64_column int64s;
    ASSERT_FALSE(ref.read_int64_column(key("0").data_key, key("0").stamp, int64s));
    EXPECT_EQ(int64s.shard_size, 3600000u);
    EXPECT_EQ(int64s.base_time, 1000u);
    EXPECT_EQ(int64s.offsets, std::vector<std::int64_t>(std::begin(offsets), std::end(offsets)));
    EXPECT_EQ(int64s.values, std::vector<std::int64_t>(std::begin(ints), std::end(ints)));

    kernel::double_column dbl;
    ASSERT_FALSE(ref.read_double_column(key("1").data_key, key("1").stamp, dbl));
    ASSERT_EQ(dbl.values.size(), 3u);
    // Compared one by one because NaN is not equal to itself: comparing whole vectors would fail
    // even on a perfect read.
    EXPECT_EQ(dbl.values[0], 0.5);
    EXPECT_TRUE(std::isnan(dbl.values[1]));
    EXPECT_EQ(dbl.values[2], 2.25);

    kernel::timestamp_column ts;
    ASSERT_FALSE(ref.read_timestamp_column(key("2").data_key, key("2").stamp, ts));
    EXPECT_EQ(ts.values, std::vector<kernel::time_point>(std::begin(stamps), std::end(stamps)));

    kernel::blob_column blob;
    ASSERT_FALSE(ref.read_blob_column(key("3").data_key, key("3").stamp, blob));
    ASSERT_EQ(blob.values.size(), 3u);
    EXPECT_EQ(blob.value(0), "first");
    // A null blob reads back through value() as empty text, so this accessor does not tell null
    // from an empty value.
    EXPECT_EQ(blob.value(1), "");
    EXPECT_EQ(blob.value(2), std::string(3000, 'z'));
    EXPECT_EQ(blob.arena.block_count(), 2u);  // 1 KiB, then a block of the long value's size

    std::vector<std::int64_t> times;
    ASSERT_FALSE(ref.read_time_offsets(key("t").data_key, key("t").stamp, times));
    EXPECT_EQ(times, std::vector<std::int64_t>(std::begin(offsets), std::end(offsets)));

    kernel::time_vector_tracker tracker;
    ASSERT_FALSE(
        ref.read_time_vector_tracker(key("time_master").data_key, key("time_master").stamp, tracker));
    EXPECT_EQ(tracker.global_version, 4u);
    EXPECT_EQ(tracker.key_uses.at(std::string("t\0", 2)), 2u);
    EXPECT_EQ(tracker.fingerprints.size(), 1u);

    kernel::entry entry;
    // The entry is looked up with the NUL appended to the alias, whereas read_directory above
    // takes the alias without it.
    ASSERT_FALSE(read_value(engine_->store(), shard.alias + '\0', true, entry));
    ASSERT_EQ(entry.versions.size(), 1u);
    // Ties the two together: the stamp the directory was read under is the one recorded in the
    // entry's only version.
    EXPECT_EQ(entry.versions[0].xmin, shard.xmin);
}

// Stores the same rows in LZ4, codec and raw forms and expects identical columns from each, then
// reads an index embedded in the shard's directory.
TEST_F(TypedStore, EncodedArraysAndEmbeddedIndex) {
    std::vector<std::int64_t> offsets, ints;
    std::vector<double> doubles;
    for (int i = 0; i < 1000; ++i) {
        offsets.push_back(i * 1000000LL);
        // Every third value is null, starting with row 0 and ending with row 999. That makes 334
        // nulls and 666 values, and the first value is row 1 with 7 - 500 = -493.
        ints.push_back(i % 3 == 0 ? kernel::null_int64 : i * 7 - 500);
        doubles.push_back(i * 0.25);
    }
    const std::string codec_offsets = fixtures::codec_int64_array(offsets);
    const shard_column_fixture columns[] = {
        {"0", kernel::directory_type::int64_column,
         fixtures::shard_column_record(3600000, 0, codec_offsets, fixtures::lz4_int64_array(ints))},
        // Int64 values stored with the integer codec, as a node may write them.
        {"3", kernel::directory_type::int64_column,
         fixtures::shard_column_record(3600000, 0, codec_offsets, fixtures::codec_int64_array(ints))},
        {"1", kernel::directory_type::double_column,
         fixtures::shard_column_record(3600000, 0, codec_offsets, fixtures::lz4_double_array(doubles))},
        {"2", kernel::directory_type::int64_column,
         fixtures::shard_column_record(3600000, 0, fixtures::raw_int64_array(offsets),
                                       fixtures::lz4_int64_array(ints))},
    };
    // The index is computed from the plain arrays, not from a column read back, so the check below
    // does not depend on the decoders.
    kernel::int64_column expected;
    expected.offsets = offsets;
    expected.values = ints;
    const fixtures::embedded_key embedded[] = {
        {index_key_name(std::string("0\0", 2)), write_index(summarize(expected))}};
    const auto shard = fixtures::write_table_shard(engine_->store(), "enc", 1, columns, embedded);

    const engine_ref ref(engine_);
    kernel::entry_directory directory;
    ASSERT_FALSE(ref.read_directory(shard.alias, shard.xmin, directory));
    // The three integer columns differ only in how offsets and values are encoded. Column "1"
    // holds doubles and needs its own reader below.
    for (const char* name : {"0", "2", "3"}) {
        const kernel::column_key key = directory.find(std::string(name) + '\0');
        kernel::int64_column column;
        ASSERT_FALSE(ref.read_int64_column(key.data_key, key.stamp, column)) << name;
        EXPECT_EQ(column.offsets, offsets) << name;
        EXPECT_EQ(column.values, ints) << name;
    }
    const kernel::column_key key = directory.find(std::string("1\0", 2));
    kernel::double_column column;
    ASSERT_FALSE(ref.read_double_column(key.data_key, key.stamp, column));
    EXPECT_EQ(column.values, doubles);

    kernel::int64_index index;
    // The name is what index_key_name made of the column name "0" with its NUL, 8 bytes in all.
    // at() throws if the directory lost the embedded key, which fails the test.
    ASSERT_FALSE(read_index(directory.embedded.at(std::string("index_0\0", 8)), index));
    EXPECT_EQ(index.rows, 1000u);
    EXPECT_EQ(index.non_null, 666u);
    EXPECT_EQ(index.first.value, 7 - 500);
    // Values grow with the row number, so the first non-null value is also the smallest.
    EXPECT_EQ(index.minimum.value, 7 - 500);
    // Row 999 is null, so the largest value is in row 998: 6986 - 500 = 6486, at offset 998 *
    // 1000000.
    EXPECT_EQ(index.maximum.value, 998 * 7 - 500);
    EXPECT_EQ(index.maximum.time, (kernel::time_point{0, 998000000}));
}

// The types 4 and 6 and the values "one" and "two" differ only to show which duplicate survived.
// The second must be dropped without an error, for detached and embedded keys alike.
TEST_F(TypedStore, RepeatedNamesKeepTheFirst) {
    kernel::detached_key first, second;
    first.name = second.name = "k";
    first.type = 4;
    second.type = 6;
    const kernel::detached_key keys[] = {first, second};
    const fixtures::embedded_key embedded[] = {{"e", "one"}, {"e", "two"}};
    store_raw("dup", fixtures::directory_record("d", keys, embedded));
    kernel::entry_directory directory;
    ASSERT_FALSE(engine_ref(engine_).read_directory("dup", stamp_, directory));
    ASSERT_EQ(directory.detached.size(), 1u);
    EXPECT_EQ(directory.find("k").type, 4);
    EXPECT_EQ(directory.embedded.at("e"), "one");
}

// Keeps apart three outcomes a caller may need to tell apart: no record, a record of zero bytes,
// and a record with content.
TEST_F(TypedStore, MissingAndEmptyRecords) {
    const engine_ref ref(engine_);
    kernel::entry_directory directory;
    log_recorder recorder;
    EXPECT_EQ(ref.read_directory("nothing", stamp_, directory), make_error(persistence_error::not_found));
    // A missing record is an ordinary answer and must leave no log line. The recorder therefore
    // has to exist before the read.
    EXPECT_TRUE(log_recorder::lines().empty());
    store_raw("empty", "");
    // Zero bytes give invalid_argument, not the unexpected_end of a cut record.
    EXPECT_EQ(ref.read_directory("empty", stamp_, directory), errc::make_error_code(errc::invalid_argument));
    auto [ec, value] = find_entry(engine_->store(), "nothing", stamp_);
    EXPECT_EQ(ec, make_error(persistence_error::not_found));
    EXPECT_EQ(value, nullptr);
    store_raw("present", "abc");
    auto [found, bytes] = find_entry(engine_->store(), "present", stamp_);
    // Despite its name, found holds the error code, so false means the record was there.
    ASSERT_FALSE(found);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), "abc");
}

// Reads `record` back with the reader of its kind.
error_code read_kind(const engine_ref& ref, int kind, std::string_view alias,
                     const kernel::version_stamp& stamp) {
    // The numbers match the kind fields in the test tables: 0 to 5 pick a reader, and anything
    // else, 6 in the tests, reads a directory. Decoded values are dropped, since callers look only
    // at the error.
    switch (kind) {
        case 0: {
            kernel::int64_column c;
            return ref.read_int64_column(alias, stamp, c);
        }
        case 1: {
            kernel::double_column c;
            return ref.read_double_column(alias, stamp, c);
        }
        case 2: {
            kernel::timestamp_column c;
            return ref.read_timestamp_column(alias, stamp, c);
        }
        case 3: {
            kernel::blob_column c;
            return ref.read_blob_column(alias, stamp, c);
        }
        case 4: {
            kernel::time_vector_tracker t;
            return ref.read_time_vector_tracker(alias, stamp, t);
        }
        case 5: {
            std::vector<std::int64_t> o;
            return ref.read_time_offsets(alias, stamp, o);
        }
        default: {
            kernel::entry_directory d;
            return ref.read_directory(alias, stamp, d);
        }
    }
}

TEST_F(TypedStore, EveryTruncationOfEveryRecordIsAnError) {
    const std::int64_t offsets[] = {1, 2};
    const std::int64_t ints[] = {3, 4};
    const double doubles[] = {1.0, 2.0};
    const kernel::time_point stamps[] = {{1, 1}, {2, 2}};
    const std::optional<std::string> blobs[] = {"ab", "c"};
    const fixtures::tracked_column tracked[] = {{0, "t", 1}};
    kernel::detached_key key;
    key.name = "k";
    const fixtures::embedded_key embedded[] = {{"e", "v"}};
    // Kind 2 appears twice because the last argument of its writer selects between two forms of
    // the record, and each has to withstand cutting.
    std::vector<std::pair<int, std::string>> records = {
        {0, fixtures::int64_column_record(1, 2, offsets, ints)},
        {1, fixtures::double_column_record(1, 2, offsets, doubles)},
        {2, fixtures::timestamp_column_record(1, 2, offsets, stamps, true)},
        {2, fixtures::timestamp_column_record(1, 2, offsets, stamps, false)},
        {4, fixtures::tracker_record(1, tracked)},
        {5, fixtures::offsets_record(offsets)},
        {6, fixtures::directory_record("d", std::span(&key, 1), embedded)},
    };
    for (int layout = 0; layout <= 3; ++layout)
        records.emplace_back(3, fixtures::blob_column_record(1, 2, offsets, blobs, layout));
    const engine_ref ref(engine_);
    for (const auto& [kind, record] : records) {
        store_raw("whole", record);
        // The whole record must read first. Otherwise a fixture that is broken from the start
        // could pass the loop below for the wrong reason.
        ASSERT_FALSE(read_kind(ref, kind, "whole", stamp_)) << kind;
        // Starts at 1 because an empty record has a different error, and stops one byte short of
        // the whole, so no proper prefix may pass as a complete record.
        for (std::size_t size = 1; size < record.size(); ++size) {
            store_raw("cut", std::string_view(record).substr(0, size));
            EXPECT_EQ(read_kind(ref, kind, "cut", stamp_),
                      serialization(serialization::serialization_error::unexpected_end))
                << "kind " << kind << " cut at " << size;
        }
    }
}

// Each record claims far more elements than its bytes can hold. A reader that reserved for the
// claim first would throw instead of returning unexpected_end, and the test would fail.
TEST_F(TypedStore, LyingCountsAreRefusedBeforeAnythingIsReserved) {
    const std::string huge = "ff ff ff ff ff ff ff ff 7f";  // varint64 of 2^63 - 1
    struct row {
        const char* name;
        int kind;
        std::string bytes;
    };
    // Reads two digits and skips one separator, so "01 64" gives two bytes and a trailing space is
    // harmless. Joined pieces need a space between them, or the pairs after the joint are misread.
    const auto hex = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i + 1 < text.size(); i += 3)
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        return out;
    };
    // The huge varint is placed where each kind keeps a count or length. Layouts 1 and 3 use eight
    // fixed bytes there instead, as the count of 1 in the "layout 3 length" row shows.
    const row rows[] = {
        {"directory detached count", 6, hex(huge + " 01 64 00")},
        {"directory embedded count", 6, hex("00 01 64 " + huge + " ")},
        {"offsets count", 5, hex("00 " + huge + " ")},
        {"raw values count", 0, hex("01 02 00 00 00 " + huge + " ")},
        {"timestamp count", 2, hex("01 02 00 00 00 " + huge + " ")},
        {"plain blob count", 3, hex("01 02 00 00 00 " + huge + " ")},
        {"layout 1 count", 3,
         hex("01 02 00 00 00 ff ff ff ff ff ff ff ff ff 01 01 00 ff ff ff ff ff ff ff 1f ")},
        {"layout 2 count", 3, hex("01 02 00 00 00 ff ff ff ff ff ff ff ff ff 01 02 00 " + huge + " ")},
        {"layout 3 count", 3,
         hex("01 02 00 00 00 ff ff ff ff ff ff ff ff ff 01 03 00 ff ff ff ff ff ff ff 1f ")},
        {"layout 3 length", 3,
         hex("01 02 00 00 00 ff ff ff ff ff ff ff ff ff 01 03 00 01 00 00 00 00 00 00 00 ff ff ff ff 00 00 "
             "00 00 ")},
        {"tracker count", 4, hex("01 " + huge + " ")},
        {"span length", 3, hex("01 02 00 00 00 01 04 " + huge + " ")},
    };
    const engine_ref ref(engine_);
    for (const row& r : rows) {
        store_raw("lie", r.bytes);
        EXPECT_EQ(read_kind(ref, r.kind, "lie", stamp_),
                  serialization(serialization::serialization_error::unexpected_end))
            << r.name;
    }
    // An entry has no number in read_kind, so its bytes go straight to the decoder without passing
    // through the store.
    kernel::entry entry;
    EXPECT_EQ(unmarshal_entry(
                  hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                      "00 00 00 00 00 01 61 " +
                      huge + " "),
                  entry),
              serialization(serialization::serialization_error::unexpected_end));
}

// A count that the bytes left could just hold, with bytes that run out before it: what was reserved
// for it stays within ten times the record.
TEST(LyingCounts, ReservationsStayWithinTenTimesTheRecord) {
    // Emits seven bits at a time, lowest first, with the high bit set while more follow: 2000
    // becomes d0 0f. Zero still gives one byte.
    const auto varint = [](std::uint64_t v) {
        std::string out;
        for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        out.push_back(static_cast<char>(v));
        return out;
    };
    constexpr std::size_t filler = 4000;
    // Each filler key: a one-byte name and a one-byte value, so the count claims twice as many.
    std::string keys;
    // Makes 1000 keys in 4000 bytes while the count says 2000, which would fit only at two bytes
    // per key. All share the name "k", so the map's size comes from the reservation, not from its
    // contents.
    for (std::size_t i = 0; i < filler / 4; ++i) keys += std::string("\x01k\x01v", 4);
    // The literal is split because "d" is a hex digit and would be swallowed by the escape before
    // it. The length 3 is spelled out because the text begins with a NUL.
    const std::string directory = std::string(
                                      "\x00\x01"
                                      "d",
                                      3) +
                                  varint(filler / 2) + keys;
    kernel::entry_directory d;
    EXPECT_EQ(unmarshal_directory(directory, d),
              serialization(serialization::serialization_error::unexpected_end));
    // Estimates each bucket as one pair of strings plus a pointer. The record is 4005 bytes, so
    // the limit is 40050; with 32-byte strings that allows 556 buckets, well under the 2000
    // claimed.
    EXPECT_LE(d.embedded.bucket_count() * (sizeof(std::pair<std::string, std::string>) + 8),
              10 * directory.size());

    // Blob values of five bytes each under a count of one value per byte.
    std::string values;
    // Gives 571 values of 7 bytes, 3997 bytes in all, and the rows below use that byte count as
    // the number of values. The literal is split since "a" is a hex digit too.
    for (std::size_t i = 0; i < filler / 7; ++i)
        values += std::string(
            "\x04\x05"
            "abcde",
            7);
    const std::string head = std::string("\x01\x02\x00\x00\x00", 5);
    // Ten bytes that decode as the varint 2^64 - 1. They stand where a plain record has its value
    // count, which is how a record with a layout number is told apart.
    const std::string marker = std::string(9, '\xff') + "\x01";
    struct row {
        const char* name;
        std::string record;
    };
    const row rows[] = {
        {"plain", head + varint(values.size()) + values},
        {"layout 2", head + marker + std::string("\x02\x00", 2) + varint(values.size()) + values},
    };
    for (const row& r : rows) {
        kernel::blob_column column;
        record_stream in(r.record);
        EXPECT_EQ(read_blob_column(in, column),
                  serialization(serialization::serialization_error::unexpected_end))
            << r.name;
        // Checks capacity, not size, because the failed read may have reserved far more than it
        // filled.
        EXPECT_LE(column.values.capacity() * sizeof(column.values[0]), 10 * r.record.size()) << r.name;
    }
}

TEST_F(TypedStore, UnknownFormatsAndEncodings) {
    // Takes int so that bytes such as 0xff can be listed without a narrowing error.
    const auto bytes = [](std::initializer_list<int> b) {
        std::string out;
        for (int v : b) out.push_back(static_cast<char>(v));
        return out;
    };
    log_recorder recorder;
    const engine_ref ref(engine_);
    struct row {
        const char* name;
        int kind;
        std::string record;
        error_code expected;
        const char* line;
    };
    const error_code unsupported = serialization(serialization::serialization_error::unsupported_type);
    // A null line means the row checks the error code alone and says nothing about logging. The
    // two identifier rows differ in kind: 3 is within the dispatch range but not accepted here,
    // while 12 lies beyond it.
    const row rows[] = {
        {"blob format 1", 3, bytes({1, 2, 0, 0, 1, 0}), unsupported, nullptr},
        {"blob layout 4", 3,
         bytes({1, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 4, 0}), unsupported,
         nullptr},
        {"double identifier 3", 1, bytes({1, 2, 0, 0, 3, 0}), unsupported,
         "dispatch identifier 3 unknown or not supported"},
        {"identifier 12", 5, bytes({12, 0}), unsupported, "dispatch identifier 12 is out of range (10)"},
        {"bad null flag", 3, bytes({1, 2, 0, 0, 0, 1, 5}),
         serialization(serialization::serialization_error::unexpected_byte), nullptr},
        {"versioned timestamps of version 2", 2,
         bytes({1, 2, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 2, 0}), unsupported,
         nullptr},
    };
    for (const row& r : rows) {
        // The recorded lines are shared across rows, so they are emptied before each read for the
        // count of one to hold.
        log_recorder::lines().clear();
        store_raw("odd", r.record);
        EXPECT_EQ(read_kind(ref, r.kind, "odd", stamp_), r.expected) << r.name;
        if (r.line) {
            ASSERT_EQ(log_recorder::lines().size(), 1u) << r.name;
            EXPECT_EQ(log_recorder::lines()[0].second, r.line);
        }
    }
}

// Reads of all seven kinds report not_found, and writes report success although nothing is kept,
// so callers need no special case for this engine.
TEST_F(TypedStore, TransientEngineReadsNothingAndWritesNothing) {
    config::node_configuration settings;
    auto transient = std::make_shared<none>(settings);
    const engine_ref ref(transient);
    EXPECT_TRUE(ref.is_transient());
    for (int kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(read_kind(ref, kind, "x", stamp_), make_error(persistence_error::not_found)) << kind;
    const char value[] = "v";
    // The value is passed as a begin and end pointer; value + 1 leaves out the literal's NUL.
    EXPECT_FALSE(ref.put_value("x", stamp_, value, value + 1));
    EXPECT_FALSE(ref.put_parts("x", stamp_, {}));
}

TEST_F(TypedStore, WritesThroughEngineAndThroughABatch) {
    const engine_ref direct(engine_);
    const std::string one = "one";
    ASSERT_FALSE(direct.put_value("a", stamp_, one.data(), one.data() + one.size()));
    EXPECT_EQ(stored_text(engine_->store(), "a", stamp_), "one");

    rocksdb::WriteBatch batch;
    // Writes through this reference gather in the batch, which it holds by pointer, so the batch
    // has to outlive it.
    const engine_ref batched(std::make_shared<store_accessor>(*engine_, &batch));
    const value_part parts[] = {{"ab", 2}, {"cd", 2}};
    ASSERT_FALSE(batched.put_parts("b", stamp_, parts));
    // Still absent from the engine: the parts become visible, joined as "abcd", only once the
    // batch is written below.
    EXPECT_EQ(find_entry(engine_->store(), "b", stamp_).first, make_error(persistence_error::not_found));
    ASSERT_TRUE(engine_->store().db()->Write({}, &batch).ok());
    EXPECT_EQ(stored_text(engine_->store(), "b", stamp_), "abcd");

    // Reads through an accessor go to its engine.
    kernel::entry_directory directory;
    // The error itself is the proof. "abcd" is no directory, since its first byte, 97, is taken as
    // a count the three remaining bytes cannot meet; not_found would mean the read never reached
    // the stored record.
    EXPECT_EQ(batched.read_directory("b", stamp_, directory),
              serialization(serialization::serialization_error::unexpected_end));

    // Built without a batch, so the removal acts on the engine at once and the lookup below
    // already misses the record.
    const store_accessor accessor(*engine_);
    const std::string key = format_record_key("b", stamp_);
    ASSERT_FALSE(accessor.remove_key(engine_->store().family(column_family::blob), key));
    EXPECT_EQ(find_entry(engine_->store(), "b", stamp_).first, make_error(persistence_error::not_found));
}

}  // namespace
}  // namespace mvl::persistence::typed_store_test
