/*
 * Checks the entry content record against hand-written bytes, reads those bytes back, and then
 * feeds the reader each shorter prefix of them.
 */
#include "client/wire/entry_content.h"

#include <gtest/gtest.h>

#include "runtime/serialization/serialization_testing.h"

namespace {

using namespace mvl::serialization::testing;

bytes written(const mvl::client::entry_content& r) {
    std::vector<std::uint8_t> scratch(mvl::client::entry_content_record_bound);
    mvl::serialization::output_buffers out;
    mvl::serialization::write_cursor cur(scratch.data(), scratch.size());
    mvl::client::write_entry_content_record(out, cur, r);
    return flatten(out);
}

TEST(EntryContentRecord, FieldsTravelInOrderAndACutRecordChangesNothing) {
    mvl::client::entry_content r;
    r.content = {0xAA, 0xBB};
    r.first_number = 300;
    r.first_flag = 1;
    r.first_descriptor.first = 2;
    r.first_descriptor.id[0] = 0x11;
    r.second_descriptor.counter = 5;
    r.second_flag = 9;
    r.second_number = 7;
    const bytes b = written(r);
    const std::string zeros31 = to_hex(bytes(31, 0));
    // 300 is 2 * 128 + 44, so its varint is AC 02. After 31 zero bytes of the first id come its
    // counter and the second descriptor's two numbers, all 0, then that descriptor's zero id and
    // its counter 05.
    EXPECT_EQ(to_hex(b),
              "02 AA BB AC 02 01 02 00 11 " + zeros31 + " 00 00 00 " + to_hex(bytes(32, 0)) + " 05 09 07");

    mvl::serialization::input_stream in(b.data(), b.size());
    mvl::client::entry_content back;
    ASSERT_FALSE(mvl::client::read_entry_content_record(in, back));
    EXPECT_EQ(back, r);
    EXPECT_TRUE(in.empty());

    mvl::client::entry_content untouched;
    untouched.first_number = 42;
    // Every prefix must fail, as even the last byte belongs to a field. The 42 in the target would
    // reveal a partial write.
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
        mvl::serialization::input_stream short_in(b.data(), cut);
        mvl::client::entry_content target = untouched;
        EXPECT_TRUE(mvl::client::read_entry_content_record(short_in, target).failed()) << cut;
        EXPECT_EQ(target, untouched) << cut;
    }
}

}  // namespace
