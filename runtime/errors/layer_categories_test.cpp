/*
 * Pins the texts and names that the subsystems' error categories report. One table pairs a
 * category and a raw value with the exact message, mixing known values with zero, negative, large
 * and just-out-of-range ones; a second pairs a category with its name. The closing checks cover a
 * message cut to a short buffer and the question of when a code counts as failed.
 */
#include "runtime/errors/layer_categories.h"

#include <gtest/gtest.h>

#include "runtime/errors/json_category.h"

namespace {

TEST(ErrorCategory, Messages) {
    struct row {
        // A reference, because Boost's error_category cannot be copied.
        const boost::system::error_category& cat;
        int value;
        const char* text;
    };
    // Kernel texts are expected to follow the low byte of the value: 257 is 0x101 and -255 is
    // 0xFFFFFF01 in 32 bits, so both give the text of 1, while -1 has low byte 255 and gets the
    // fallback. Neighbouring values mark where the texts end, such as kernel 28 and 29,
    // persistence 14 and 15, serialization 5 and 6. A new value at such an edge changes the row
    // that expects the fallback.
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
        {mvl::serialization::serialization_category(), 2,
         "unexpected end of input stream during unmarshaling"},
        {mvl::client::client_category(), 1, "got a future with unexpected status"},
        {mvl::crypto::crypto_category(), 2, "authentication failed"},
        {mvl::query::query_category(), 4, "the regular expression is invalid"},
        {mvl::kernel::kernel_category(), -255, "the entry was not found"},  // low byte 1
        {mvl::chord::chord_category(), 14, "unknown chord error"},
        {mvl::network::network_category(), 7,
         "the network input buffer is too small to complete the operation"},
        {mvl::persistence::persistence_category(), 14, "the entry to store is too large"},
        {mvl::persistence::persistence_category(), 15, "unknown persistence error"},
        {mvl::serialization::serialization_category(), 5, "the data to (de)serialize is too large"},
        {mvl::serialization::serialization_category(), 6, "unknown serialization error"},
        {mvl::client::client_category(), 2, "unknown client error"},
        {mvl::crypto::crypto_category(), 3,
         "a secure channel could not be established because security is disabled"},
        {mvl::crypto::crypto_category(), 0, "unknown error"},
        {mvl::query::query_category(), 5, "unknown query error"},
        {mvl::json::json_category(), 0, "No error"},
        {mvl::json::json_category(), 0x10000, "Unknown error code"},
        {mvl::json::json_category(), 101 + 256, "Unknown error code"},  // the whole value counts
        {mvl::json::json_category(), 111, "Unknown error code"},
        {mvl::json::json_category(), 50, "Unknown error code"},
        {mvl::json::json_category(), 0x1000A, "Expected an endpoint"},
    };
    // The name and value are streamed to identify a failing row; protocol rows print as "mvl
    // network" there.
    for (const auto& [cat, value, text] : rows)
        EXPECT_EQ(cat.message(value), text) << cat.name() << " " << value;

    struct name_row {
        const boost::system::error_category& cat;
        const char* name;
    };
    const name_row names[] = {
        {mvl::network::network_category(), "mvl network"},
        {mvl::chord::chord_category(), "mvl chord"},
        {mvl::kernel::kernel_category(), "mvl kernel"},
        {mvl::persistence::persistence_category(), "mvl persistence"},
        {mvl::protocol::protocol_category(), "mvl network"},  // no name of its own
        {mvl::serialization::serialization_category(), "mvl serialization"},
        {mvl::client::client_category(), "mvl client"},
        {mvl::crypto::crypto_category(), "mvl crypto"},
        {mvl::query::query_category(), "mvl query"},
        {mvl::json::json_category(), "json"},
    };
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare the pointers.
    for (const auto& [cat, name] : names) EXPECT_STREQ(cat.name(), name);
    char buf[8];
    // Eight bytes hold seven characters and the terminating NUL, so "the entry was not found" is
    // cut to "the ent".
    EXPECT_STREQ(mvl::kernel::kernel_category().message(1, buf, sizeof buf), "the ent");
    const auto ec =
        mvl::serialization::make_error(mvl::serialization::serialization_error::inconsistent_result);
    EXPECT_TRUE(ec.failed());
    EXPECT_EQ(ec.value(), 3);
    // Value 0 is not a failure even though its kernel message is "unknown kernel error", so the
    // text cannot decide whether a code is an error.
    EXPECT_FALSE(boost::system::error_code(0, mvl::kernel::kernel_category()).failed());
}

}  // namespace
