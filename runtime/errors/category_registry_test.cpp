/*
 * Checks the process-wide registry in both directions, from id to category and back. The first
 * test reads the slots filled by the registry's constructor and by the layer categories. The
 * second constructs two more categories, one of which takes a new slot and keeps it for the rest
 * of the process. Where addresses are compared, the very same object is required, not just an
 * equal category.
 */
#include "runtime/errors/category_registry.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <string>

#include "runtime/errors/json_category.h"
#include "runtime/errors/layer_categories.h"

namespace {

using mvl::util::error_category_registry;

TEST(ErrorCategoryRegistry, PrefilledAndLayerSlots) {
    auto& r = error_category_registry::instance();
    const auto& generic = boost::system::generic_category();
    EXPECT_EQ(r.category_from_id(0), generic);
    for (unsigned id : {1u, 2u, 3u}) EXPECT_EQ(r.category_from_id(id), boost::system::system_category());
    EXPECT_EQ(r.category_from_id(4), boost::asio::error::get_misc_category());
    for (unsigned id : {11u, 200u, 255u}) EXPECT_EQ(&r.category_from_id(id), &generic) << id;
    // 262 wraps to 6.
    EXPECT_EQ(r.category_from_id(256 + 6), mvl::chord::chord_category());

    struct row {
        const boost::system::error_category& cat;
        int id;
    };
    const row rows[] = {
        {boost::system::system_category(), 1},   {generic, 0},
        {mvl::network::network_category(), 5},   {mvl::chord::chord_category(), 6},
        {mvl::kernel::kernel_category(), 7},     {mvl::persistence::persistence_category(), 8},
        {mvl::protocol::protocol_category(), 9}, {mvl::serialization::serialization_category(), 10},
        {mvl::client::client_category(), 12},    {mvl::crypto::crypto_category(), 13},
        {mvl::query::query_category(), 14},      {mvl::json::json_category(), 0},
    };
    for (const auto& [cat, id] : rows) {
        EXPECT_EQ(r.id_of(cat), id) << cat.name();
        // Lower ids do not lead back to a distinct object: 1 to 3 share one category, and the JSON
        // category gives 0 although slot 0 holds the generic one.
        if (id > 4) {
            EXPECT_EQ(&r.category_from_id(id), &cat);
        }
    }
}

struct foreign_category : mvl::util::identified_error_category {
    using identified_error_category::identified_error_category;
    const char* name() const noexcept override { return "foreign"; }
    std::string message(int) const override { return "foreign"; }
};

TEST(ErrorCategoryRegistry, FirstRegistrationWinsAndGrowth) {
    auto& r = error_category_registry::instance();
    // A second category of id 5 (as another module would have) compares equal but does not replace.
    static const foreign_category other_network(5);
    EXPECT_EQ(&r.category_from_id(5), &mvl::network::network_category());
    EXPECT_TRUE(other_network == mvl::network::network_category());
    EXPECT_EQ(r.id_of(other_network), 5);

    // Growth can be seen only while slot 40 does not exist.
    ASSERT_LT(r.size(), 41u);
    const auto old_size = r.size();
    // Static storage keeps the object alive for as long as the registry points to it.
    static const foreign_category late(40);
    EXPECT_EQ(r.size(), 41u);
    // Slots skipped by the jump to 40 must hold the generic category, never null.
    for (std::size_t id = old_size; id < 40; ++id)
        EXPECT_EQ(&r.category_from_id(static_cast<unsigned>(id)), &boost::system::generic_category());
    EXPECT_EQ(r.id_of(late), 40);
}

}  // namespace
