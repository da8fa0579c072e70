#include "client/wire/entry_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/serialization/serialization_testing.h"

namespace {

using namespace mvl;
using namespace mvl::serialization::testing;

std::string zeros(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += " 00";
    return out;
}

// Records written down by hand: name blob, varint64 size, u8 flags, two descriptors each two
// varint64, 32 raw bytes and a varint32, u8 type, varint32.
struct golden_row {
    const char* name;
    std::string hex_bytes;
    std::string alias;
    std::uint64_t size;
    mvl::timespec modified;
    mvl::timespec expiry;
    std::uint8_t type;
    std::uint8_t id_byte;  // the first byte of the expiry descriptor's id
};

const golden_row golden_rows[] = {
    {"blob of 5 bytes, no times",
     "01 6D 05 00 00 00" + zeros(32) + " 00 00 00" + zeros(32) + " 00 00 00",
     "m",
     5,
     {},
     {},
     0,
     0},
    {"integer with both times",
     "01 69 08 01 0A 80 01" + zeros(32) + " 03 02 03 AA" + zeros(31) + " 07 01 2A",
     "i",
     8,
     {10, 128},
     {2, 3},
     1,
     0xAA},
    {"no expiry: nanoseconds all bits set",
     "01 74 00 00 00 00" + zeros(32) + " 00 00 FF FF FF FF FF FF FF FF FF 01" + zeros(32) + " 00 12 00",
     "t",
     0,
     {},
     {0, -1},
     18,
     0},
};

TEST(EntryMetadataRecord, HandWrittenRecordsReadFieldByField) {
    for (const golden_row& r : golden_rows) {
        SCOPED_TRACE(r.name);
        const bytes b = hex(r.hex_bytes);
        kernel::entry_metadata m;
        ASSERT_FALSE(kernel::read_entry_metadata(b, m));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.name.data()), m.name.size()), r.alias);
        EXPECT_EQ(m.size, r.size);
        EXPECT_EQ(kernel::descriptor_time(m.modified), r.modified);
        EXPECT_EQ(kernel::descriptor_time(m.expiry), r.expiry);
        EXPECT_EQ(m.expiry.id[0], r.id_byte);
        EXPECT_EQ(m.type, r.type);

        // The writer the stand-in node uses gives the same bytes back.
        std::vector<std::uint8_t> scratch(kernel::entry_metadata_bound);
        serialization::output_buffers out;
        serialization::write_cursor cur(scratch.data(), scratch.size());
        kernel::write_entry_metadata(out, cur, m);
        bytes written(static_cast<std::size_t>(out.total_length()));
        out.flatten(written.data());
        EXPECT_EQ(to_hex(written), to_hex(b));
    }
}

TEST(EntryMetadataRecord, CutRecordsAndLeftoverBytesAreRefused) {
    const bytes b = hex(golden_rows[1].hex_bytes);
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        kernel::entry_metadata m;
        EXPECT_TRUE(kernel::read_entry_metadata(std::span(b.data(), cut), m).failed()) << cut;
    }
    // A record followed by anything is not understood: the node writes another layout.
    bytes longer = b;
    longer.push_back(0);
    kernel::entry_metadata m;
    EXPECT_EQ(kernel::read_entry_metadata(longer, m), serialization::inconsistent_result());
    // Time points where descriptors belong (four varints): far too short for the uuid form.
    const bytes timespecs = hex("01 69 08 01 0A 80 01 02 03 01 2A");
    EXPECT_TRUE(kernel::read_entry_metadata(timespecs, m).failed());
}

TEST(RemovalReply, OneTypeByteAndNothingElse) {
    const struct {
        const char* hex_bytes;
        bool ok;
        std::uint8_t type;
    } rows[] = {
        {"12", true, 18}, {"00", true, 0}, {"", false, 0}, {"00 00", false, 0}, {"02 6D 00 05 00", false, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hex_bytes);
        std::uint8_t type = 99;
        const auto ec = kernel::read_removal_reply(hex(r.hex_bytes), type);
        EXPECT_EQ(!ec, r.ok);
        EXPECT_EQ(type, r.ok ? r.type : 99);
    }
}

}  // namespace
