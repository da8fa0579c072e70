// The fixture writer against byte strings written out by hand from the record tables, and the
// readers against the same bytes: a mistake made the same way on both sides shows here.
#include "tests/storage_fixtures/fixture_writer.h"

#include <gtest/gtest.h>

#include <map>

#include "persistence/column_index.h"
#include "persistence/shard_columns.h"

namespace mvl::persistence::fixtures::fixture_writer_test {
namespace {

// "01 0a ff" -> the three bytes.
std::string hex(std::string_view text) {
    // Digits must come in pairs with spaces only between them, because i moves by two after each
    // byte: "0a ff" gives 0x0a at i = 0, skips the space at 2 and gives 0xff at 3. A lone digit
    // would swallow the character after it.
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One zero 64-bit word. The trailing space lets the next byte be joined on directly.
const std::string zero8 = "00 00 00 00 00 00 00 00 ";

// The fields differ from each other so that two swapped by the writer change the bytes. The first
// and last id words differ too, which fixes their order: the record stores 1 first, while the text
// form prints ab first.
kernel::version_stamp sample_stamp() {
    kernel::version_stamp s;
    s.time = {1, 2};
    s.id = {1, 0, 0, 0xab};
    s.counter = 3;
    return s;
}

// seconds 1, nanoseconds 2, id words 1, 0, 0, 0xab, counter 3
const std::string sample_stamp_hex =
    "01 02 01 00 00 00 00 00 00 00 " + zero8 + zero8 + "ab 00 00 00 00 00 00 00 03";

TEST(FixtureWriter, VersionStampAndTexts) {
    EXPECT_EQ(stamp_bytes(sample_stamp()), hex(sample_stamp_hex));
    EXPECT_EQ(stamp_text(sample_stamp()), "{1.2:3:ab-0-0-1}");
    // The explicit length keeps the NUL inside the key. The formatted key drops it and puts a dot
    // before the stamp.
    EXPECT_EQ(format_record_key(std::string_view("tbl\0", 4), sample_stamp()), "tbl.{1.2:3:ab-0-0-1}");
    EXPECT_EQ(version_reference_text("tbl", sample_stamp()), "{tbl-{1.2:3:ab-0-0-1}}");
    EXPECT_EQ(id_text({}), "0-0-0-0");
    // Negative seconds are written as the varint of the 64-bit two's complement, not zigzag.
    // Sixty-four one bits make nine full groups of seven, each ff with its continuation bit, and
    // one last bit, 01.
    kernel::version_stamp negative;
    negative.time = {-1, 0};
    EXPECT_EQ(stamp_bytes(negative).substr(0, 10), hex("ff ff ff ff ff ff ff ff ff 01"));
}

// The record is first written and compared with the hand-made bytes, then those same bytes go
// through the reader, so neither side is judged by the other's output alone.
TEST(FixtureWriter, EntryRecord) {
    kernel::entry entry;
    entry.alias = std::string("ab\0", 3);
    kernel::entry_version version;
    version.size = 300;
    version.state = 1;
    version.xmin = sample_stamp();
    version.xmax = sample_stamp();
    version.type = 50;
    version.writer = 7;
    entry.versions = {version};
    entry.trailing = 5;
    // Size 300 is the two-byte varint ac 02: the low seven bits are 0x2c, plus 0x80 for "more
    // follows", and the rest is 2. State, type 50 (0x32), writer and trailing each fit in one
    // byte.
    const std::string expected =
        hex(zero8 + zero8 + zero8 + zero8 +  // id
            "03 61 62 00 " +                 // alias "ab\0"
            "01 " +                          // one version
            "ac 02 01 " + sample_stamp_hex + " " + sample_stamp_hex + " 32 07 " + "05");
    EXPECT_EQ(entry_record(entry), expected);

    kernel::entry read;
    // The readers return an error code that converts to false on success, hence ASSERT_FALSE. It
    // is fatal because the fields below mean nothing after a failed read.
    ASSERT_FALSE(unmarshal_entry(expected, read));
    EXPECT_EQ(read.alias, entry.alias);
    ASSERT_EQ(read.versions.size(), 1u);
    EXPECT_EQ(read.versions[0].size, 300u);
    EXPECT_EQ(read.versions[0].xmin, sample_stamp());
    EXPECT_EQ(read.versions[0].type, 50);
    EXPECT_EQ(read.versions[0].writer, 7u);
    EXPECT_EQ(read.trailing, 5u);
}

TEST(FixtureWriter, DirectoryRecord) {
    kernel::detached_key key;
    key.name = std::string("x\0", 2);
    key.type = 6;
    key.size = 10;
    // Two different bytes show the byte order: the record holds this word as 02 01 and six zero
    // bytes, least significant byte first, unlike the varints around it.
    key.stamp_word = 0x0102;
    key.stamp_counter = 1;
    const embedded_key embedded[] = {{std::string("index_x\0", 8), "zz"}};
    const std::string expected = hex(std::string("01 02 64 00 ") +                   // N = 1, name "d\0"
                                     "02 78 00 06 0a 02 01 00 00 00 00 00 00 01 " +  // key x
                                     "01 08 69 6e 64 65 78 5f 78 00 02 7a 7a");      // M = 1
    EXPECT_EQ(directory_record(std::string("d\0", 2), std::span(&key, 1), embedded), expected);

    kernel::entry_directory directory;
    ASSERT_FALSE(unmarshal_directory(expected, directory));
    EXPECT_EQ(directory.name, std::string("d\0", 2));
    const kernel::column_key found = directory.find(std::string("x\0", 2));
    // The data key is built from the directory name without its NUL, then ".dic.", then the column
    // name with its NUL kept.
    EXPECT_EQ(found.data_key, std::string("d.dic.x\0", 8));
    EXPECT_EQ(found.type, 6);
    EXPECT_EQ(found.size, 10u);
    // The stored word comes back as the seconds of a stamp whose nanoseconds and id are zero. So
    // 0x0102 prints as 258.0 in the record key below.
    EXPECT_EQ(found.stamp.time.seconds, 0x0102);
    EXPECT_EQ(found.stamp.counter, 1u);
    EXPECT_EQ(format_record_key(found.data_key, found.stamp), "d.dic.x.{258.0:1:0-0-0-0}");
    // A name that is not in the directory gives a key of type 255 instead of an error, so callers
    // have to look at the type.
    EXPECT_EQ(directory.find("y").type, 255);
    EXPECT_EQ(directory.embedded.at(std::string("index_x\0", 8)), "zz");
}

TEST(FixtureWriter, NumericAndTimestampColumns) {
    const std::int64_t offsets[] = {1, 2};
    const std::int64_t values[] = {-1, 3};
    // Shard size and base time are varints (1000 is e8 07), while array elements are fixed
    // eight-byte little-endian words. That is why -1 is eight ff bytes here and not the ten-byte
    // varint.
    EXPECT_EQ(int64_column_record(3600000, 1000, offsets, values),
              hex("80 dd db 01 e8 07 "                                      // shard size, base time
                  "00 02 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 "  // offsets
                  "00 02 ff ff ff ff ff ff ff ff 03 00 00 00 00 00 00 00"));
    const double doubles[] = {1.0};
    EXPECT_EQ(double_column_record(1, 0, std::span(offsets, 1), doubles),
              hex("01 00 00 01 01 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 f0 3f"));
    const kernel::time_point stamps[] = {{5, 6}};
    // With the flag set, the largest 64-bit value as a varint (nine ff, then 01) stands where the
    // element count would be, and a longer header follows it. With the flag clear, as below, the
    // count 01 stands there directly.
    EXPECT_EQ(timestamp_column_record(1, 0, {}, stamps, true),
              hex("01 00 00 00 00 ff ff ff ff ff ff ff ff ff 01 01 00 00 01 "
                  "05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00"));
    EXPECT_EQ(timestamp_column_record(1, 0, {}, stamps, false),
              hex("01 00 00 00 00 01 05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00"));
}

// An empty array is only its identifier and a zero count, with no block length. Otherwise the head
// is ten bytes: identifier, one-byte count for these short arrays, and a u64 block length. The
// compressed bytes themselves are not compared.
TEST(FixtureWriter, EncodedArrayHeads) {
    EXPECT_EQ(codec_int64_array({}), hex("09 00"));
    EXPECT_EQ(lz4_int64_array({}), hex("01 00"));
    const double one[] = {1.0};
    const std::string lz4 = lz4_double_array(one);
    // Fatal, since the indexing below needs the whole ten-byte head to be present.
    ASSERT_GT(lz4.size(), 10u);
    EXPECT_EQ(lz4.substr(0, 2), hex("01 01"));  // identifier 1, one element
    // Only the lowest length byte is read here; the zero check below covers the other seven, so
    // together they prove the full length for a block under 256 bytes.
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(lz4[2])),
              lz4.size() - 10);  // u64 block length
    EXPECT_EQ(lz4.substr(3, 7), std::string(7, '\0'));
    const std::int64_t values[] = {5, 6, 7};
    const std::string codec = codec_int64_array(values);
    EXPECT_EQ(codec.substr(0, 2), hex("09 03"));
    EXPECT_EQ(static_cast<std::size_t>(static_cast<unsigned char>(codec[2])), codec.size() - 10);
}

TEST(FixtureWriter, BlobLayouts) {
    const std::optional<std::string> values[] = {"a", std::nullopt, "bc"};
    const std::string head = "01 00 00 00 00 ";  // shard size 1, base 0, no offsets, format 0
    const std::string marker = "ff ff ff ff ff ff ff ff ff 01 ";
    struct row {
        int layout;
        std::string bytes;
    };
    // Layout 0 marks each value, with 80 alone for the missing one. Layout 1 writes the lengths 1,
    // 0, 2 together and then the joined bytes "abc". Layouts 2 and 3 put a length before each
    // value, as a varint and as a u64 respectively.
    const row rows[] = {
        {0, head + "03 04 01 61 80 04 02 62 63"},
        {1, head + marker + "01 00 03 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 " + zero8 +
                "02 00 00 00 00 00 00 00 03 61 62 63"},
        {2, head + marker + "02 00 03 01 61 00 02 62 63"},
        {3, head + marker + "03 00 03 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 61 " + zero8 +
                "02 00 00 00 00 00 00 00 62 63"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.layout);
        EXPECT_EQ(blob_column_record(1, 0, {}, values, r.layout), hex(r.bytes));
        kernel::blob_column column;
        const std::string record = hex(r.bytes);
        record_stream in(record);
        ASSERT_FALSE(read_blob_column(in, column));
        ASSERT_EQ(column.values.size(), 3u);
        EXPECT_EQ(column.value(0), "a");
        // Layouts 1 to 3 store a missing value as length zero, so it cannot be told from an empty
        // string. The reader gives "" for layout 0 as well, and one set of expectations serves all
        // rows.
        EXPECT_EQ(column.value(1), "");
        EXPECT_EQ(column.value(2), "bc");
        // Nothing may be left over, which catches a reader that gets the values right but
        // misjudges the record's length.
        EXPECT_EQ(in.left, 0u);
    }
}

TEST(FixtureWriter, TrackerRecord) {
    const tracked_column columns[] = {
        {0, std::string("t\0", 2), 7}, {1, std::string("t\0", 2), 7}, {2, "u", 3}};
    const std::string expected = hex("01 03 00 02 74 00 07 01 02 74 00 07 02 01 75 03");
    EXPECT_EQ(tracker_record(1, columns), expected);
    kernel::time_vector_tracker tracker;
    record_stream in(expected);
    ASSERT_FALSE(read_time_vector_tracker(in, tracker));
    EXPECT_EQ(tracker.global_version, 1u);
    EXPECT_EQ(tracker.key_uses.at(std::string("t\0", 2)), 2u);  // two columns name it
    // Each key appears once, however many columns name it, and the pairs run by ascending number:
    // 3 comes before 7 although "u" was the last column written.
    const std::vector<std::pair<std::uint64_t, std::string>> fingerprints = {{3, "u"},
                                                                             {7, std::string("t\0", 2)}};
    EXPECT_EQ(tracker.fingerprints, fingerprints);

    // Read again into the same tracker, a record of one other column: nothing of the first stays.
    const tracked_column other[] = {{5, "v", 9}};
    const std::string second = tracker_record(4, other);
    record_stream again(second);
    ASSERT_FALSE(read_time_vector_tracker(again, tracker));
    EXPECT_EQ(tracker.global_version, 4u);
    ASSERT_EQ(tracker.columns.size(), 1u);
    EXPECT_EQ(tracker.columns.at(5).key_name, "v");
    EXPECT_EQ(tracker.key_uses, (std::map<std::string, std::uint64_t>{{"v", 1}}));
    EXPECT_EQ(tracker.fingerprints, (std::vector<std::pair<std::uint64_t, std::string>>{{9, "v"}}));
}

TEST(FixtureWriter, IndexRecords) {
    kernel::int64_index index = kernel::default_int64_index();
    index.rows = 2;
    index.non_null = 1;
    index.first = {{1, 2}, 1, 3};
    // Only the head and the first point are compared: three one-byte fields, then 32 bytes for
    // seconds, nanoseconds, a third word and the value.
    EXPECT_EQ(write_index(index).substr(0, 3 + 32),
              hex("02 02 01 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 "
                  "01 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"));
    // An unset int64 point holds the smallest 64-bit integer, 00 seven times and then 80, in both
    // time fields and in the value. The third word stays zero.
    const std::string null_point =
        "00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 " + zero8 + "00 00 00 00 00 00 00 80";
    EXPECT_EQ(write_index(kernel::default_int64_index()),
              hex("02 00 00 " + null_point + " " + null_point + " " + null_point + " " + null_point +
                  " 00 00 00 00 00 00 00 80"));
    kernel::blob_index blobs;
    blobs.rows = 1;
    blobs.non_null = 1;
    blobs.first = {{1, 0}, 1, "hi"};
    // Blob points mark the value differently from the layout 0 column above: here 80 comes before
    // the present "hi", and the unset second point ends in a lone 04.
    EXPECT_EQ(write_index(blobs), hex("02 01 01 01 00 00 00 00 00 00 00 " + zero8 +
                                      "01 00 00 00 00 00 00 00 80 02 68 69 "
                                      "00 00 00 00 00 00 00 80 00 00 00 00 00 00 00 80 " +
                                      zero8 + "04"));
}

}  // namespace
}  // namespace mvl::persistence::fixtures::fixture_writer_test
