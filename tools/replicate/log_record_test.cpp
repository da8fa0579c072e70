/*
 * Pins the base64 text of an operation record from both sides: byte for byte as
 * serialize_operation writes it, and as deserialize_operation reads or refuses it. Small helpers
 * turn text into bytes and back through libsodium, so a test can state or damage single bytes. The
 * layout is the kind in eight little-endian bytes, one expand byte, then table, column, ranges and
 * renames. The last test also takes the operations through to_log_record, the text and
 * append_operation.
 */
#include "tools/replicate/log_record.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/replicate_testing.h"

namespace mvl::replicate {
namespace {

using bytes = std::vector<std::uint8_t>;

std::string text_of(const log_record& r) {
    const shared_buffer b = serialize_operation(r);
    return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

bytes decode_base64(const std::string& text) {
    // Base64 packs three bytes into four characters, so a buffer as long as the text is large
    // enough; n then gives the real length.
    bytes out(text.size());
    std::size_t n = 0;
    // With no ignore list and no end pointer, libsodium refuses stray characters and leftovers, so
    // a malformed text fails here instead of being half decoded.
    EXPECT_EQ(sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    out.resize(n);
    return out;
}

std::string encode_base64(const bytes& b) {
    std::string out(sodium_base64_encoded_len(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
    // sodium_base64_encoded_len counts the terminating zero byte, which must not reach the reader
    // as part of the text.
    out.pop_back();
    return out;
}

// Returns the message of a corruption_error, or "accepted" when nothing is thrown. An exception of
// another type passes through and fails the test.
std::string failure_of(const std::string& text) {
    try {
        deserialize_operation(text);
    } catch (const corruption_error& e) {
        return e.what();
    }
    return "accepted";
}

log_record record(std::uint64_t kind, bool expand, std::string table, std::string column = {},
                  std::vector<time_range> ranges = {}, std::vector<column_rename> renames = {}) {
    return {0, kind, std::move(table), std::move(column), std::move(ranges), std::move(renames), expand};
}

TEST(LogRecordText, GoldenLayouts) {
    struct row {
        const char* what;
        log_record r;
        bytes layout;
    };
    // Lengths, counts and times are varints, seven bits a byte. In the points row 0x04 stands for
    // expand off (0x80 is on), 0x03 is the length of "abc", 0x01 announces one range, and 0x0a
    // 0x00 0x14 0x00 is 10 s to 20 s.
    const std::vector<row> rows = {
        {"placeholder",
         record(1, true, "abc"),
         {0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x03, 'a', 'b', 'c', 0x00, 0x00, 0x00}},
        {"points",
         record(3, false, "abc", "x", {{{10, 0}, {20, 0}}}),
         {0x03, 0,   0,    0,   0,    0,    0,    0,    0x04, 0x03, 'a',
          'b',  'c', 0x01, 'x', 0x01, 0x0a, 0x00, 0x14, 0x00, 0x00}},
        {"empty table name", record(0, false, ""), {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"whole time line",
         record(3, false, "t", "c", {{{0, 0}, {max64, max64}}}),
         {0x03, 0,    0,    0,    0,    0,    0,    0,    0x04, 0x01, 't',  0x01, 'c',
          0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f,  // 9-byte end seconds
          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f,                    // 9-byte end nanoseconds
          0x00}},
        {"negative seconds",
         record(3, false, "t", "", {{{-1, 0}, {0, 1}}}),
         {0x03, 0,    0,    0,    0,    0,    0,    0,    0x04, 0x01, 't',  0x00,
          0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01,  // -1 in 10 bytes
          0x00, 0x00, 0x01, 0x00}},
        {"renames",
         record(5, false, "t", "", {}, {{"a", "bc"}, {"", "d"}}),
         {0x05, 0,    0,    0,    0,   0,    0,   0,   0x04, 0x01, 't',
          0x00, 0x00, 0x02, 0x01, 'a', 0x02, 'b', 'c', 0x00, 0x01, 'd'}},
    };
    for (const row& r : rows) {
        const std::string text = text_of(r.r);
        EXPECT_EQ(decode_base64(text), r.layout) << r.what;
        EXPECT_EQ(text.size(), (r.layout.size() + 2) / 3 * 4) << r.what;
        // The reader gives back everything but the index, which the text does not hold.
        log_record with_index = r.r;
        with_index.index = 77;
        EXPECT_EQ(text_of(with_index), text) << r.what;
        EXPECT_EQ(deserialize_operation(text), r.r) << r.what;
    }
    // The literal text fixes alphabet and padding without going through decode_base64: 16 bytes
    // give 24 characters, two of them padding.
    EXPECT_EQ(text_of(record(1, true, "abc")), "AQAAAAAAAACAA2FiYwAAAA==");
}

TEST(LogRecordText, ReaderRefusals) {
    const std::string unreadable =
        "Corrupted entry $mvl.replication_logs.remaining_operations: could not read operation.";
    const bytes valid = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x03, 'a', 'b', 'c', 0x00, 0x00, 0x00};
    // Damages one byte of a copy, so a refusal can only come from that byte. with(9, 0x08) claims
    // a table name of 8 bytes where 6 are left; with(7, 0x01) makes the kind 2^56 + 1, which a
    // reader looking at the low byte alone would take for 1.
    auto with = [&](std::size_t at, std::uint8_t value) {
        bytes b = valid;
        b[at] = value;
        return b;
    };
    const std::vector<std::pair<const char*, bytes>> rows = {
        {"empty", {}},
        {"seven bytes", {1, 0, 0, 0, 0, 0, 0}},
        {"no expand byte", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"expand 0x01", with(8, 0x01)},
        {"table longer than the rest", with(9, 0x08)},
        {"cut before the renames", bytes(valid.begin(), valid.end() - 1)},
        // A count of 11 with one byte left: refused before any range is read.
        {"range count 11, one byte left", {1, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x0b, 0x00}},
        {"rename count past the bytes", {1, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x00, 0x0b}},
        {"range cut inside", {1, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03}},
        {"varint of 11 bytes", {1,    0,    0,    0,    0,    0,    0,    0,    0x04, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0,    0,    0}},
        {"varint cut by the end", {1, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x80}},
        {"kind 6", with(0, 0x06)},
        {"kind in the high byte", with(7, 0x01)},
    };
    for (const auto& [what, b] : rows) EXPECT_EQ(failure_of(encode_base64(b)), unreadable) << what;

    const std::string not_base64 =
        "Corrupted entry $mvl.replication_logs.remaining_operations: invalid base64 encoded operation.";
    // In turn: one padding sign short, a character outside the alphabet, a character after the
    // padding, and a space inside.
    for (const char* text : {"AQAAAAAAAACAA2FiYwAAAA=", "AQAA*AAAAACAA2FiYwAAAA==",
                             "AQAAAAAAAACAA2FiYwAAAA==x", "AQAAAAAA AACAA2FiYwAAAA=="})
        EXPECT_EQ(failure_of(text), not_base64) << text;
}

TEST(LogRecordText, TrailingBytesAreIgnored) {
    bytes b = decode_base64(text_of(record(2, false, "tbl")));
    // The extra bytes follow the rename count, the last field, so the reader already has a
    // complete record when it reaches them.
    b.insert(b.end(), {0xde, 0xad, 0xbe});
    EXPECT_EQ(deserialize_operation(encode_base64(b)), record(2, false, "tbl"));
}

TEST(LogRecordOperations, EveryKindGoesThroughItsRecordAndBack) {
    update_operations batch;
    batch.of<update_type::remove_table>().push_back({4, "r"});
    batch.of<update_type::create_table>().push_back({5, "c"});
    batch.of<update_type::add_columns>().push_back({6, "a"});
    batch.of<update_type::update_points>().push_back({7, "p", "col", {{{1, 2}, {3, 4}}, {{5, 0}, {6, 0}}}});
    batch.of<update_type::actualize_tags>().push_back({8, "g"});
    batch.of<update_type::rename_columns>().push_back({9, "n", {{"x", "y"}}});
    ASSERT_EQ(batch.size(), 6u);

    std::vector<log_record> records;
    // Visits the vectors in tuple order. front() needs each of them to hold an entry, which the
    // six push_backs above ensure.
    std::apply([&](const auto&... v) { ((records.push_back(to_log_record(v.front()))), ...); },
               batch.by_kind);
    // The position in by_kind is the kind number written to the log, so reordering that tuple
    // would change the meaning of stored records.
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, i);
        EXPECT_FALSE(records[i].expand);
    }
    EXPECT_EQ(records[3].column, "col");
    EXPECT_EQ(records[5].renames, (std::vector<column_rename>{{"x", "y"}}));

    update_operations again;
    for (log_record& r : records) {
        log_record read = deserialize_operation(text_of(r));
        // The text carries no index, so it is put back by hand before the result is compared with
        // batch.
        read.index = r.index;
        append_operation(again, std::move(read));
    }
    EXPECT_EQ(again, batch);

    // Kinds run from 0 to 5; 6 is the first one refused, and the refused append must leave the six
    // operations as they were.
    log_record bad = record(6, false, "t");
    EXPECT_THROW(append_operation(again, std::move(bad)), corruption_error);
    EXPECT_EQ(again.size(), 6u);
}

}  // namespace
}  // namespace mvl::replicate
