/*
 * Tests the id registry together with the texts and names of the layer categories. The registry
 * tests share one process-wide instance, so a category added by one of them stays for whatever
 * runs later. The message test is table-driven: each row gives a category, a value and the exact
 * text expected, with a second table for names. It ends with the bounded-buffer form and with how
 * a value decides whether an error code counts as failed.
 */
#include "runtime/errors/error_categories.h"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <gtest/gtest.h>

namespace {

using mvl::util::error_category_registry;

TEST(ErrorCategoryRegistry, PrefilledAndLayerSlots) {
    auto& r = error_category_registry::instance();
    const auto& generic = boost::system::generic_category();
    EXPECT_EQ(r.category_from_id(0), generic);
    // Equality is enough here, since three ids lead to one category.
    for (unsigned id : {1u, 2u, 3u}) EXPECT_EQ(r.category_from_id(id), boost::system::system_category());
    EXPECT_EQ(r.category_from_id(4), boost::asio::error::get_misc_category());
    // Addresses are compared to show that the generic object itself comes back, both for the
    // unused id 11 and for ids far above those of the layers.
    for (unsigned id : {11u, 200u, 255u}) EXPECT_EQ(&r.category_from_id(id), &generic) << id;
    // The lookup takes the id modulo 256, so 262 must give the category of id 6.
    EXPECT_EQ(r.category_from_id(256 + 6), mvl::chord::chord_category());

    // The rows hold references because Boost categories cannot be copied, and because the address
    // check below needs the original objects.
    struct row { const boost::system::error_category& cat; int id; };
    const row rows[] = {
        {boost::system::system_category(), 1}, {generic, 0}, {mvl::network::network_category(), 5},
        {mvl::chord::chord_category(), 6}, {mvl::kernel::kernel_category(), 7},
        {mvl::persistence::persistence_category(), 8}, {mvl::protocol::protocol_category(), 9},
        {mvl::serialization::serialization_category(), 10}, {mvl::client::client_category(), 12},
        {mvl::crypto::crypto_category(), 13}, {mvl::query::query_category(), 14},
        {mvl::json::json_category(), 0},
    };
    for (const auto& [cat, id] : rows) {
        EXPECT_EQ(r.id_of(cat), id) << cat.name();
        // The way back is checked only for layer ids. The JSON row has id 0, yet looking up 0
        // gives the generic category, so the address check would fail there.
        if (id > 4) {
            EXPECT_EQ(&r.category_from_id(id), &cat);
        }
    }
}

// A minimal category with a free choice of id. The inherited constructor registers the object, so
// declaring one is enough to change the shared registry.
struct foreign_category : mvl::util::identified_error_category {
    using identified_error_category::identified_error_category;
    const char* name() const noexcept override { return "foreign"; }
    std::string message(int) const override { return "foreign"; }
};

TEST(ErrorCategoryRegistry, FirstRegistrationWinsAndGrowth) {
    auto& r = error_category_registry::instance();
    // A second category of id 5 (as another module would have) compares equal but does not replace.
    static const foreign_category other_network(5);
    // The address tells the two equal categories apart: the slot must still point to the first one
    // registered.
    EXPECT_EQ(&r.category_from_id(5), &mvl::network::network_category());
    EXPECT_TRUE(other_network == mvl::network::network_category());
    EXPECT_EQ(r.id_of(other_network), 5);

    // The growth check needs a table that ends before slot 40; otherwise the test stops here.
    ASSERT_LT(r.size(), 41u);
    const auto old_size = r.size();
    // The registry keeps a raw pointer to this object, so it has to be static. Its id of 40
    // stretches the table to 41 slots.
    static const foreign_category late(40);
    EXPECT_EQ(r.size(), 41u);
    // Every slot between the old end and 40 was created by the resize and has to read as generic.
    for (std::size_t id = old_size; id < 40; ++id)
        EXPECT_EQ(&r.category_from_id(static_cast<unsigned>(id)), &boost::system::generic_category());
    EXPECT_EQ(r.id_of(late), 40);
}

TEST(ErrorCategory, Messages) {
    struct row { const boost::system::error_category& cat; int value; const char* text; };
    // Many rows sit at the edge of a category's range, such as kernel 28 with a text of its own
    // and 29 without one. Kernel values are reduced to their low byte: 257 is 0x101 and gives the
    // text of 1, while -1 has low byte 255 and is unknown. JSON values are not reduced.
    const row rows[] = {
        {mvl::kernel::kernel_category(), 257, "the entry was not found"},
        {mvl::kernel::kernel_category(), 0, "unknown kernel error"},
        {mvl::kernel::kernel_category(), 29, "unknown kernel error"},
        {mvl::kernel::kernel_category(), -1, "unknown kernel error"},
        {mvl::kernel::kernel_category(), 28, "unknown user"},
        {mvl::chord::chord_category(), 4, "unexpected reply from the remote node"},
        {mvl::chord::chord_category(), 13, "unknown chord error"},
        {mvl::network::network_category(), 6, "the network reply has been deplayed"},
        {mvl::network::network_category(), 8, "unknown network error"},
        {mvl::persistence::persistence_category(), 11, "disk quota exceeded"},
        {mvl::protocol::protocol_category(), 3, "the packet header is invalid"},
        {mvl::protocol::protocol_category(), 4, "unknown error"},
        {mvl::serialization::serialization_category(), 2, "unexpected end of input stream during unmarshaling"},
        {mvl::client::client_category(), 1, "got a future with unexpected status"},
        {mvl::crypto::crypto_category(), 2, "authentication failed"},
        {mvl::query::query_category(), 4, "the regular expression is invalid"},
        {mvl::kernel::kernel_category(), -255, "the entry was not found"},  // low byte 1
        {mvl::chord::chord_category(), 14, "unknown chord error"},
        {mvl::network::network_category(), 7, "the network input buffer is too small to complete the operation"},
        {mvl::persistence::persistence_category(), 14, "the entry to store is too large"},
        {mvl::persistence::persistence_category(), 15, "unknown persistence error"},
        {mvl::serialization::serialization_category(), 5, "the data to (de)serialize is too large"},
        {mvl::serialization::serialization_category(), 6, "unknown serialization error"},
        {mvl::client::client_category(), 2, "unknown client error"},
        {mvl::crypto::crypto_category(), 3, "a secure channel could not be established because security is disabled"},
        {mvl::crypto::crypto_category(), 0, "unknown error"},
        {mvl::query::query_category(), 5, "unknown query error"},
        {mvl::json::json_category(), 0, "No error"},
        {mvl::json::json_category(), 0x10000, "Unknown error code"},
        {mvl::json::json_category(), 101 + 256, "Unknown error code"},  // the whole value counts
        {mvl::json::json_category(), 111, "Unknown error code"},
        {mvl::json::json_category(), 50, "Unknown error code"},
        {mvl::json::json_category(), 0x1000A, "Expected an endpoint"},
    };
    // The failure output adds the category name and value, since all rows share this one line.
    for (const auto& [cat, value, text] : rows) EXPECT_EQ(cat.message(value), text) << cat.name() << " " << value;

    struct name_row { const boost::system::error_category& cat; const char* name; };
    const name_row names[] = {
        {mvl::network::network_category(), "mvl network"}, {mvl::chord::chord_category(), "mvl chord"},
        {mvl::kernel::kernel_category(), "mvl kernel"}, {mvl::persistence::persistence_category(), "mvl persistence"},
        {mvl::protocol::protocol_category(), "mvl network"},  // no name of its own
        {mvl::serialization::serialization_category(), "mvl serialization"}, {mvl::client::client_category(), "mvl client"},
        {mvl::crypto::crypto_category(), "mvl crypto"}, {mvl::query::query_category(), "mvl query"},
        {mvl::json::json_category(), "json"},
    };
    // The names are C strings, so their characters are compared rather than their pointers.
    for (const auto& [cat, name] : names) EXPECT_STREQ(cat.name(), name);
    char buf[8];
    // Eight bytes hold seven characters and the terminator, so "the entry was not found" is cut
    // after "the ent".
    EXPECT_STREQ(mvl::kernel::kernel_category().message(1, buf, sizeof buf), "the ent");
    const auto ec = mvl::serialization::make_error(mvl::serialization::serialization_error::inconsistent_result);
    EXPECT_TRUE(ec.failed());
    EXPECT_EQ(ec.value(), 3);
    // Value 0 means no failure even in a category whose text for 0 is "unknown kernel error".
    EXPECT_FALSE(boost::system::error_code(0, mvl::kernel::kernel_category()).failed());
}

}  // namespace
