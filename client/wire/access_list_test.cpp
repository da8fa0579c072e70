/*
 * Tests how privilege sets merge into an access list, how a list is read from bytes, and how a
 * request carrying two lists is laid out. Expected values are written as literals, so a change to
 * the bit rules or the byte order fails here.
 */
#include "client/wire/access_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/errors/layer_categories.h"

namespace {

using mvl::auth::acl;

std::vector<std::uint8_t> bytes_of(const mvl::client::built_payload& b) {
    return {b.bytes.begin(), b.bytes.end()};
}

TEST(AccessList, MergingOrsSetsAndDeniedAbsorbsTheRest) {
    struct step {
        std::uint64_t set;
        std::uint64_t expected;
        bool inserted;
    } steps[] = {
        {6, 6, true},                                   // SELECT | INSERT for a new user
        {8, 14, false},                                 // UPDATE joins them
        {~std::uint64_t{0}, ~std::uint64_t{0}, false},  // all ones: nothing stored
        {3, 1, false},                                  // DENIED absorbs every other privilege
        {0x100000, 1, false},
    };
    acl list;
    // The steps share one list, so each expected value builds on the rows before it: 6 | 8 gives
    // 14, then 14 | 3 has bit 0 set and collapses to 1, which the later bit 20 does not change.
    for (const step& s : steps) {
        const auto [value, inserted] = mvl::auth::merge_privileges(list, 7, s.set);
        EXPECT_EQ(value, s.expected) << s.set;
        EXPECT_EQ(inserted, s.inserted) << s.set;
    }
    EXPECT_EQ(list.at(7).privileges, 1u);
    EXPECT_EQ(list.at(7).inherited_privileges, 0u);

    acl high;
    EXPECT_EQ(mvl::auth::merge_inherited_privileges(high, 9, 0xFFFF00000010ull).first, 0x10u)
        << "bits above 19 are dropped";
    EXPECT_EQ(high.at(9).privileges, 0u);
    EXPECT_TRUE(mvl::auth::merge_privileges(high, 10, ~std::uint64_t{0}).first == ~std::uint64_t{0});
    EXPECT_FALSE(high.contains(10));
}

TEST(AccessList, ReadStopsAtTheFirstBadFieldKeepingWhatWasMerged) {
    // Two records of three announced: user 7 (6, 0) and user 300 (1, 2).
    const std::vector<std::uint8_t> content = {3, 7, 6, 0, 0xAC, 0x02, 1, 2};
    acl list;
    // 0xAC 0x02 is one number in seven-bit groups: 0x2C + 2 * 128 = 300. The content ends where
    // the third record would start.
    EXPECT_EQ(mvl::client::read_acl(content, list),
              mvl::serialization::make_error(mvl::serialization::serialization_error::unexpected_end));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(7), (mvl::auth::acl_entry{6, 0}));
    EXPECT_EQ(list.at(300), (mvl::auth::acl_entry{1, 2}));
    acl complete;
    std::vector<std::uint8_t> two = content;
    two[0] = 2;
    // With the count lowered to 2 the same records read without error and give an equal list.
    EXPECT_FALSE(mvl::client::read_acl(two, complete));
    EXPECT_EQ(complete, list);
    acl none;
    EXPECT_TRUE(mvl::client::read_acl({}, none));
}

TEST(AccessList, SetsUpdatePayloadSendsTheSecondSetFirst) {
    acl collected;
    collected.emplace(7, mvl::auth::acl_entry{6, 1});
    const std::string alias("e", 2);  // with its NUL
    const auto built = mvl::client::build_entry_sets_update_request(alias, collected, acl{});
    ASSERT_FALSE(built.error);
    EXPECT_EQ(built.payload_kind, 5u);
    // The alias travels as length 2, 'e' and NUL; then 0 for the empty second set, then one entry:
    // user 7 with 6 and 1.
    EXPECT_EQ(bytes_of(built),
              (std::vector<std::uint8_t>{0x65, 0x00, 0x00, 0x02, 'e', 0x00, 0x00, 0x01, 7, 6, 1}));
}

}  // namespace
