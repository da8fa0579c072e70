/*
 * Pins the bytes of the directory record and checks that unmarshal_directory restores what
 * marshal_directory wrote. The first test catches a format change that writer and reader make
 * together, which the round trip alone would not notice.
 */
#include "persistence/directory_writer.h"

#include <gtest/gtest.h>

namespace mvl::persistence {
namespace {

kernel::detached_key key(std::string name, std::uint8_t type, std::uint64_t size, std::uint64_t word,
                         std::uint32_t counter) {
    kernel::detached_key k;
    k.name = std::move(name);
    k.type = type;
    k.size = size;
    k.stamp_word = word;
    k.stamp_counter = counter;
    return k;
}

TEST(DirectoryWriter, WritesTheRecordByteForByte) {
    const kernel::detached_key detached[] = {key(std::string("0\0", 2), 6, 300, 0x0102030405060708ull, 200)};
    const embedded_value embedded[] = {{"ix", std::string_view("\x02\x00", 2)}};
    // Varints put the low seven bits first: 300 is 2 * 128 + 44, so 0xAC 0x02, and 200 is 128 +
    // 72, so 0xC8 0x01. The stamp word goes out lowest byte first. The literals are split after
    // \x02 because a following d or 0 would be read as part of the hex escape, and pieces holding
    // a NUL need an explicit length.
    const std::string expected = std::string(
                                     "\x01"  // one detached key
                                     "\x02"
                                     "d\0",
                                     4)  // directory name with its NUL
                                 + std::string(
                                       "\x02"
                                       "0\0",
                                       3) +
                                 "\x06"
                                 "\xAC\x02"                            // name, type, size 300
                                 + "\x08\x07\x06\x05\x04\x03\x02\x01"  // stamp word
                                 + "\xC8\x01"                          // counter 200
                                 + "\x01" + "\x02ix" + std::string("\x02\x02\x00", 3);
    EXPECT_EQ(marshal_directory(std::string("d\0", 2), detached, embedded), expected);
}

TEST(DirectoryWriter, WholeDirectoryReadsBackAsWritten) {
    kernel::entry_directory directory;
    directory.name = std::string("..ts.t.bkt.000000000000000007\0", 30);
    // The names are already in sorted order. The reader sorts detached keys by name, so the
    // comparison by position below relies on this.
    directory.detached = {key(std::string("0\0", 2), 4, 10, 1700000000, 2),
                          key(std::string("time_master\0", 12), 14, 0, 0, 0)};
    directory.embedded.emplace(std::string("index_0\0", 8), std::string("\x02\x01\x01", 3));
    // An embedded key with empty data must survive as a key, not vanish.
    directory.embedded.emplace("other", "");
    kernel::entry_directory back;
    ASSERT_FALSE(unmarshal_directory(marshal_directory(directory), back));
    EXPECT_EQ(back.name, directory.name);
    ASSERT_EQ(back.detached.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.detached[i].name, directory.detached[i].name);
        EXPECT_EQ(back.detached[i].type, directory.detached[i].type);
        EXPECT_EQ(back.detached[i].size, directory.detached[i].size);
        EXPECT_EQ(back.detached[i].stamp_word, directory.detached[i].stamp_word);
        EXPECT_EQ(back.detached[i].stamp_counter, directory.detached[i].stamp_counter);
    }
    EXPECT_EQ(back.embedded, directory.embedded);
}

}  // namespace
}  // namespace mvl::persistence
