// The entry, blob, tag, node-configuration and buffer-size calls against stand-in nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/api/translate_error.h"
#include "config/config_json.h"
#include "tests/c_calls/c_calls_testing.h"

namespace entry_calls_cluster_test {

using mvl::c_calls_testing::ring;

// Names that start with two dots can be read through the metadata call but not removed. One record
// variable is reused throughout, so it is released after each successful read, before the next
// call fills it again.
TEST(EntryCalls, MetadataReadsInternalEntriesAndRemovalRefusesThem) {
    ring r(3);
    r.seed_blob("..x", "abcd");
    mvl_entry_metadata md;
    ASSERT_EQ(mvl_get_metadata(r.h(), "..x", &md), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(std::string(md.alias, md.alias_length), "..x");
    EXPECT_EQ(md.type, 0);
    EXPECT_EQ(md.size, 4u);
    const auto id = mvl::chord::make_id("..x", 4);
    EXPECT_EQ(std::memcmp(md.reference.data, id.data(), 32), 0);
    // The alias pointer is no key of the tracker; the record's address is.
    mvl_release(r.h(), md.alias);
    EXPECT_EQ(r.tracked(), 1u);
    mvl_release(r.h(), &md);
    EXPECT_EQ(r.tracked(), 0u);

    // Times travel as the descriptors of the record; the type is mapped, an integer reads 1.
    mvl::testing::stored_entry timed;
    timed.type = mvl::testing::entry_types::integer;
    timed.value = 3;
    // The expiry is given as seconds and nanoseconds, here 1.5 s, and both parts are checked
    // separately below. No modification time is set, so the zero read back shows that the two
    // times are not mixed up.
    timed.expiry = {1, 500'000'000};
    r.seed("timed", timed);
    ASSERT_EQ(mvl_get_metadata(r.h(), "timed", &md), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(md.type, 1);
    EXPECT_EQ(md.size, 8u);
    EXPECT_EQ(md.expiry_time.tv_sec, 1);
    EXPECT_EQ(md.expiry_time.tv_nsec, 500'000'000);
    EXPECT_EQ(md.modification_time.tv_sec, 0);
    mvl_release(r.h(), &md);
    // The removal's reply names the removed type; the entry is gone afterwards.
    EXPECT_EQ(mvl_remove(r.h(), "timed"), MVL_SUCCESS) << r.last_error();
    // This looks into the nodes' own storage, so the check does not rest on what the client
    // reports.
    EXPECT_FALSE(r.nodes->entry("timed").has_value());

    // The entry seeded at the start is still stored, so the refusal comes from its name and not
    // from a missing entry.
    EXPECT_EQ(mvl_remove(r.h(), "..x"), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(r.last_error(), "at mvl_remove: Got alias with reserved alias name");
    r.seed_blob("gone", "z");
    EXPECT_EQ(mvl_remove(r.h(), "gone"), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(mvl_get_metadata(r.h(), "gone", &md), MVL_E_ALIAS_NOT_FOUND);
    // The record was filled by earlier calls; after a failed lookup its alias must be null,
    // leaving no stale pointer to be read or released.
    EXPECT_EQ(md.alias, nullptr);
    EXPECT_EQ(mvl_get_metadata(r.h(), "gone", nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_get_metadata: Got NULL entry metadata output parameter");
}

// An update accepts an alias whether or not it exists and tells the two apart by status, while a
// put refuses an existing one. The update that replaces "hello" also sets an expiry, which the
// first one left at 0.
TEST(EntryCalls, BlobUpdateCreatesThenReplacesAndReadsBack) {
    ring r;
    EXPECT_EQ(mvl_blob_update(r.h(), "b", "hello", 5, 0), MVL_CREATED);
    EXPECT_EQ(mvl_blob_update(r.h(), "b", "world!", 6, 1500), MVL_SUCCESS);
    // The expiry argument is in milliseconds: 1500 becomes 1 s and a remainder of 500 ms, stored
    // as 500,000,000 ns. The entry is read from the node that owns the alias, since only that
    // node's store is sure to hold it.
    EXPECT_EQ(r.nodes->node(r.owner("b")).store().find("b")->expiry, (mvl::timespec{1, 500'000'000}));
    const void* content = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(mvl_blob_get(r.h(), "b", &content, &length), MVL_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(content), length), "world!");
    mvl_release(r.h(), content);
    EXPECT_EQ(r.tracked(), 0u);
    EXPECT_EQ(mvl_blob_put(r.h(), "b", "x", 1, 0), MVL_E_ALIAS_ALREADY_EXISTS);
    // A null pointer is valid content as long as the length is zero; with length 3 the same
    // pointer is refused further down. Reading the empty blob back gives null and 0, overwriting
    // the pointer left from the earlier read.
    EXPECT_EQ(mvl_blob_put(r.h(), "empty", nullptr, 0, 0), MVL_SUCCESS);
    ASSERT_EQ(mvl_blob_get(r.h(), "empty", &content, &length), MVL_SUCCESS);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(mvl_blob_put(r.h(), "c", nullptr, 3, 0), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_blob_put: Got NULL blob with size > 0");
    // The alias starts with two dots, yet the status reports the missing length output, so the
    // alias does not decide the result here.
    EXPECT_EQ(mvl_blob_get(r.h(), "..internal", &content, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_blob_get: Got NULL blob length output parameter");
    EXPECT_EQ(mvl_blob_get(r.h(), "nothing", &content, &length), MVL_E_ALIAS_NOT_FOUND);
}

// Copies the names into a set before releasing the array they came from, so the result outlives
// the release and comparisons ignore the order of the reply. An entry without tags gives a null
// array and a count of 0, hence an empty set and no release. EXPECT is used because gtest's ASSERT
// macros cannot return from a function that has a result.
std::set<std::string> tags_of(ring& r, const char* alias) {
    const char** tags = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(mvl_get_tags(r.h(), alias, &tags, &n), MVL_SUCCESS) << r.last_error();
    std::set<std::string> out(tags, tags + n);
    if (tags != nullptr) mvl_release(r.h(), tags);
    return out;
}

TEST(EntryCalls, TagsAttachListAndDetach) {
    ring r(3);
    r.seed_blob("e", "v");
    const char* const both[] = {"red", "blue"};
    ASSERT_EQ(mvl_attach_tags(r.h(), "e", both, 2), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(tags_of(r, "e"), (std::set<std::string>{"blue", "red"}));
    // The count of 1 limits the call to "red", the first element; the later call with both + 1
    // starts at "blue" and removes the last tag.
    ASSERT_EQ(mvl_detach_tags(r.h(), "e", both, 1), MVL_SUCCESS) << r.last_error();
    EXPECT_EQ(tags_of(r, "e"), (std::set<std::string>{"blue"}));
    ASSERT_EQ(mvl_detach_tags(r.h(), "e", both + 1, 1), MVL_SUCCESS);
    // A non-null pointer and a count of 5 are planted so that the checks prove the call writes
    // null and 0 for an empty list. The planted pointer is never dereferenced.
    const char** tags = reinterpret_cast<const char**>(&r);
    std::size_t n = 5;
    EXPECT_EQ(mvl_get_tags(r.h(), "e", &tags, &n), MVL_SUCCESS);
    EXPECT_EQ(tags, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(r.tracked(), 0u);

    EXPECT_EQ(mvl_attach_tags(r.h(), "e", nullptr, 0), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_attach_tags: Got zero tags");
    const char* const reserved[] = {"ok", "..t"};
    // One reserved name rejects the call even when it follows an ordinary tag.
    EXPECT_EQ(mvl_detach_tags(r.h(), "e", reserved, 2), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(r.last_error(), "at mvl_detach_tags: Got tag with reserved alias name");
    // The alias is checked before the outputs.
    EXPECT_EQ(mvl_get_tags(r.h(), "..e", nullptr, nullptr), MVL_E_RESERVED_ALIAS);
    EXPECT_EQ(r.last_error(), "at mvl_get_tags: Got alias with reserved alias name");
    EXPECT_EQ(mvl_get_tags(r.h(), "e", nullptr, &n), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_get_tags: Got NULL aliases output parameter");
    EXPECT_EQ(mvl_get_tags(r.h(), "missing", &tags, &n), MVL_E_ALIAS_NOT_FOUND);
}

TEST(EntryCalls, NodeConfigurationAsJsonAndEachFaultOfItsReply) {
    ring r(2);
    // The endpoint text has no scheme. The first call prepends one and the fault cases pass the
    // text bare, so both forms are exercised.
    const std::string uri = mvl::sys::endpoint_text(r.nodes->node(1).endpoint());
    const char* content = nullptr;
    std::size_t length = 0;
    // Cleared so that the messages counted below belong to this call alone, not to connecting.
    r.nodes->node(1).log().clear();
    ASSERT_EQ(mvl_node_config(r.h(), ("mvl://" + uri).c_str(), &content, &length), MVL_SUCCESS)
        << r.last_error();
    const std::string text(content, length);
    EXPECT_EQ(text, mvl::config::to_json_text(r.nodes->node(1).configuration()));
    mvl_release(r.h(), content);
    EXPECT_EQ(r.tracked(), 0u);
    // A ping, then the configuration request; nothing else reached the node.
    std::vector<int> asked;
    for (const auto& e : r.nodes->node(1).log().entries(mvl::testing::direction::in))
        asked.push_back(e.alternative());
    EXPECT_EQ(asked, (std::vector<int>{0, 2}));

    // Each case arms one fault on the node and names the status the client must return. The
    // trigger selects the message that is hit: alternative 0 is the ping, 2 the configuration
    // request.
    struct fault_case {
        const char* name;
        std::function<void(mvl::testing::node&)> script;
        mvl_error_t status;
    };
    const std::vector<fault_case> cases = {
        {"a ping answered by no arc",
         [](mvl::testing::node& n) {
             n.faults().wrong_alternative(14, mvl::testing::fault_trigger::on_alternative(0));
         },
         mvl::api::translate_error(mvl::chord::make_error(mvl::chord::chord_error::unexpected_reply),
                                   MVL_ORIGIN_LOCAL_SYSTEM)},
        {"another reply kind",
         [](mvl::testing::node& n) {
             n.faults().wrong_alternative(13, mvl::testing::fault_trigger::on_alternative(2));
         },
         MVL_E_REMOTE_PROTOCOL_MISMATCH},
        {"no text", [](mvl::testing::node& n) { n.answer_configuration_with(""); },
         MVL_E_REMOTE_PROTOCOL_MISMATCH},
        {"an error carried",
         [](mvl::testing::node& n) {
             // The code 11 placed in the reply must come back as generic error 11 with a remote
             // origin, unlike the bad ping answer, which is reported with a local origin.
             n.faults().add({mvl::testing::fault_kind::error_result,
                             mvl::testing::fault_trigger::on_alternative(2), 11});
         },
         mvl::api::translate_error(boost::system::error_code(11, boost::system::generic_category()),
                                   MVL_ORIGIN_REMOTE_SYSTEM)},
        {"not JSON", [](mvl::testing::node& n) { n.answer_configuration_with("{not json"); },
         MVL_E_INTERNAL_LOCAL},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        mvl::testing::node& n = r.nodes->node(1);
        c.script(n);
        const mvl_error_t s = mvl_node_config(r.h(), uri.c_str(), &content, &length);
        // A text that is no configuration is a local failure, whichever the parser's code.
        if (c.status == MVL_E_INTERNAL_LOCAL) {
            EXPECT_EQ(MVL_ORIGIN(s), MVL_ORIGIN_LOCAL_SYSTEM) << std::hex << s << " " << r.last_error();
            EXPECT_TRUE(MVL_FAILED(s));
        } else {
            EXPECT_EQ(s, c.status) << r.last_error();
        }
        // Both outputs are shared by all cases and must be reset by every failure, whichever step
        // of the exchange it came from.
        EXPECT_EQ(content, nullptr);
        EXPECT_EQ(length, 0u);
        // The node is shared too, so both the faults and the scripted text are undone; a leftover
        // would decide the next case's result.
        n.faults().clear();
        n.answer_configuration_with(std::nullopt);
    }
    // One character over the limit of 1000. The request count is taken just before the call and
    // must not move, which shows that the length is refused before anything is sent.
    const std::string long_uri(1001, 'h');
    const std::size_t before = r.requests_in();
    EXPECT_EQ(mvl_node_config(r.h(), long_uri.c_str(), &content, &length), MVL_E_ALIAS_TOO_LONG);
    EXPECT_EQ(r.last_error(), "at mvl_node_config: Got too big uri (max 1000 characters)");
    EXPECT_EQ(r.requests_in(), before);
    EXPECT_EQ(mvl_node_config(r.h(), uri.c_str(), nullptr, &length), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(r.last_error(), "at mvl_node_config: Got NULL content output parameter");
}

TEST(BufferSizeOptions, ClientSizeFromFifteenHundredAndTheClusterSizeOnceConnected) {
    mvl::api::testing::opened_handle fresh;
    // Starts at 1 so that the 0 read from a handle that is not connected is known to have been
    // written by the call.
    std::size_t size = 1;
    EXPECT_EQ(mvl_option_get_cluster_max_in_buf_size(fresh.h, &size), MVL_SUCCESS);
    EXPECT_EQ(size, 0u);
    // 1499 and 1500 sit on either side of the lower bound, which is itself accepted.
    EXPECT_EQ(mvl_option_set_client_max_in_buf_size(fresh.h, 1499), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(fresh.object().last_message(),
              "at mvl_option_set_client_max_in_buf_size: The argument is invalid.");
    EXPECT_EQ(mvl_option_set_client_max_in_buf_size(fresh.h, 1500), MVL_SUCCESS);
    EXPECT_EQ(mvl_option_get_client_max_in_buf_size(fresh.h, &size), MVL_SUCCESS);
    EXPECT_EQ(size, 1500u);
    // The option must reach the pool that does the reading, not just be echoed by the getter.
    EXPECT_EQ(fresh.object().broker().async_pool().input_size_limit(), 1500u);
    EXPECT_EQ(mvl_option_get_client_max_in_buf_size(fresh.h, nullptr), MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(fresh.object().last_message(),
              "at mvl_option_get_client_max_in_buf_size: Got NULL max size output parameter");
    EXPECT_EQ(mvl_option_set_client_max_in_buf_size(nullptr, 1500), MVL_E_INVALID_HANDLE);

    ring r;
    EXPECT_EQ(mvl_option_get_cluster_max_in_buf_size(r.h(), &size), MVL_SUCCESS);
    EXPECT_EQ(size, r.nodes->node(0).configuration().local.network.max_in_buffer_size);
    // Keeps the comparison above from passing merely because both sides are zero, the value an
    // unconnected handle reports.
    EXPECT_NE(size, 0u);
}

}  // namespace entry_calls_cluster_test
