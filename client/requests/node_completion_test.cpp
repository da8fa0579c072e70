// A node's answer as the reply handler accepts it, the reply checks behind it, and a completion
// given up by its waiter.
#include "client/requests/node_completion.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "client/api/translate_error.h"
#include "client/network/loopback_node_testing.h"
#include "client/network/received_frame.h"
#include "client/requests/carrier_reply_checks.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/memory/huge_block_cache.h"

namespace {

using namespace mvl;
using boost::system::error_code;
using mvl::network::testing::log_capture;

// The same values as the handler's own origin constants, which sit in an unnamed namespace and
// cannot be reached from here.
constexpr std::uint32_t local = 0xE0000000u;
constexpr std::uint32_t remote = 0xF0000000u;

// Counts its calls and returns a preset answer. It takes no frame, so decode_node_replies picks
// the two-argument call, and it does not claim to check client ids, so the handler compares them
// before calling it.
struct recording_policy {
    int calls = 0;
    error_code answer;
    error_code decode_replies(const client::node_group&, std::span<const chord::chord_carrier_reply>) {
        ++calls;
        return answer;
    }
};

// A default error_code means success, so reply_with({}) is a successful reply for client id 0.
chord::chord_carrier_reply reply_with(error_code e, std::uint64_t client_id = 0) {
    chord::chord_carrier_reply r;
    r.result.error = e;
    r.client_id = client_id;
    return r;
}

// The handler reports its outcome twice, through the promise and as its return value; both are
// kept so that a test can compare them.
struct handled {
    client::error_detail detail;
    error_code returned;
    int policy_calls = 0;
};

// Runs the handler directly on a batch of two requests, without a client or an event loop. A null
// answer leaves the reply holder as the completion created it, as if nothing had been decoded.
handled handle_answer(const protocol::message* answer, error_code exchange_error = {},
                      error_code policy_answer = {}) {
    client::node_group group;
    // The handler takes the expected reply count from entry_names and the expected ids from
    // carrier_requests, so both must describe the same two requests.
    group.entry_names = {"a", "b"};
    group.carrier_requests.resize(2);
    group.carrier_requests[0].client_id = 0;
    group.carrier_requests[1].client_id = 1;
    recording_policy policy;
    policy.answer = policy_answer;
    auto n = client::node_request_batch_completion<recording_policy>::create(nullptr, policy, group);
    if (answer != nullptr) *n->reply = *answer;
    auto future = n->promise.get_future();
    operation_result r(exchange_error);
    handled out;
    out.returned = client::node_reply_handler(*n, r);
    // This would block for good if the handler left the promise unset, since n still holds it.
    out.detail = future.get();
    out.policy_calls = policy.calls;
    return out;
}

// Replies may come in any order: ids 1, 0 sort to 0, 1 and match the requests, while 0, 0 and 0, 7
// do not. A single reply fails on the count, 1 against 2, before ids are compared. The same
// not_found error gets a local status from the policy or a single carrier reply, but a remote one
// from a plain result.
TEST(NodeReplyHandler, AnswersAreAcceptedRowByRow) {
    const error_code not_found = kernel::make_error(kernel::kernel_error::entry_not_found);
    const error_code corrupted = network::make_error(network::network_error::corrupted_data);
    const error_code unexpected = chord::make_error(chord::chord_error::unexpected_reply);
    const error_code reset = boost::asio::error::connection_reset;
    protocol::result failing_result;
    failing_result.error = not_found;
    // An absent answer is different from an empty one: nothing is written to the reply holder.
    const struct {
        const char* name;
        std::optional<protocol::message> answer;
        error_code exchange, policy;
        error_code error;
        mvl_error_t status;
        int policy_calls;
    } rows[] = {
        {"exchange failed", std::nullopt, reset, {}, reset, api::translate_error(reset, local), 0},
        {"two replies",
         protocol::message(std::vector{reply_with({}, 1), reply_with({}, 0)}),
         {},
         {},
         {},
         MVL_SUCCESS,
         1},
        {"two replies, policy fails",
         protocol::message(std::vector{reply_with({}, 0), reply_with({}, 1)}),
         {},
         not_found,
         not_found,
         api::translate_error(not_found, local),
         1},
        // One reply per request: a request named twice leaves another unanswered.
        {"one client id twice",
         protocol::message(std::vector{reply_with({}, 0), reply_with({}, 0)}),
         {},
         {},
         corrupted,
         api::translate_error(corrupted, remote),
         0},
        {"another node's client id",
         protocol::message(std::vector{reply_with({}, 0), reply_with({}, 7)}),
         {},
         {},
         corrupted,
         api::translate_error(corrupted, remote),
         0},
        {"one reply short",
         protocol::message(std::vector{reply_with({})}),
         {},
         {},
         corrupted,
         api::translate_error(corrupted, remote),
         0},
        {"single failing reply",
         protocol::message(reply_with(not_found)),
         {},
         {},
         not_found,
         api::translate_error(not_found, local),
         0},
        {"single success reply",
         protocol::message(reply_with({})),
         {},
         {},
         unexpected,
         MVL_E_INVALID_REPLY,
         0},
        {"failing result",
         protocol::message(failing_result),
         {},
         {},
         not_found,
         api::translate_error(not_found, remote),
         0},
        {"successful result",
         protocol::message(protocol::result{}),
         {},
         {},
         unexpected,
         MVL_E_INVALID_REPLY,
         0},
        {"nothing decoded", std::nullopt, {}, {}, unexpected, MVL_E_INVALID_REPLY, 0},
        {"node info", protocol::message(chord::node_info{}), {}, {}, unexpected, MVL_E_INVALID_REPLY, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const handled h = handle_answer(row.answer ? &*row.answer : nullptr, row.exchange, row.policy);
        EXPECT_EQ(h.returned, row.error);
        EXPECT_EQ(h.detail.error, row.error);
        EXPECT_EQ(h.detail.status, row.status);
        // A count of 0 shows that the answer was settled before the policy could touch its output.
        EXPECT_EQ(h.policy_calls, row.policy_calls);
    }
}

// Covers a message of the wrong kind, a failing result and a successful result. Each block has its
// own capture, so that a line logged by one case is not taken for another's.
TEST(CarrierReplyChecks, UnexpectedAnswersAreLoggedAndBecomeErrors) {
    {
        log_capture logs;
        const auto d = client::check_carrier_reply(protocol::message(chord::node_info{}));
        EXPECT_EQ(d.status, MVL_E_INVALID_REPLY);
        EXPECT_TRUE(logs.contains("4 got an unexpected "));
        EXPECT_TRUE(logs.contains("node_info"));
    }
    {
        log_capture logs;
        protocol::result r;
        r.error = kernel::make_error(kernel::kernel_error::entry_not_found);
        // A negative value and a nonzero size make the expected log line depend on this result's
        // own fields: -3 and 15, not defaults.
        r.value = -3;
        const std::uint8_t content[15] = {};
        r.set_content(content, sizeof content);
        const auto d = client::carrier_result_to_error(r);
        EXPECT_EQ(d.error, r.error);
        EXPECT_EQ(d.status, api::translate_error(r.error, remote));
        EXPECT_TRUE(logs.contains("Error: " + r.error.message() + ", Value: -3, Content size: 15"));
    }
    {
        log_capture logs;
        // A plain result without an error is still refused, because a carrier request is answered
        // by a carrier reply.
        const auto d = client::carrier_result_to_error(protocol::result{});
        EXPECT_EQ(d.status, MVL_E_INVALID_REPLY);
        EXPECT_TRUE(logs.contains("Content size: 0"));
    }
}

// The waiter gave up: the late answer is not handed to the policy, whose owner may be gone.
TEST(NodeReplyHandler, AbandonedCompletionLeavesThePolicyAlone) {
    client::node_group group;
    group.entry_names = {"a"};
    recording_policy policy;
    auto n = client::node_request_batch_completion<recording_policy>::create(nullptr, policy, group);
    auto future = n->promise.get_future();
    log_capture logs;
    // The bound of 0 is raised to the least abort wait, so this takes about 1000 ms. Nothing
    // fulfils the promise meanwhile, so the wait ends by marking the completion abandoned.
    const auto given_up = client::await_aborted(*n, future, 0);
    EXPECT_EQ(given_up.error, network::make_error(network::network_error::timed_out));
    EXPECT_TRUE(logs.contains("gave up waiting for client id 0"));
    *n->reply = protocol::message(std::vector{reply_with({})});
    // The handler tests the abandoned mark before it looks at the reply, so the result is
    // operation_aborted even though a reply is present.
    EXPECT_EQ(client::node_reply_handler(*n, operation_result()), boost::asio::error::operation_aborted);
    EXPECT_EQ(policy.calls, 0);
}

// Keeps the received frame past the decode when told to, as a policy viewing it does.
struct frame_keeping_policy {
    bool keep = false;
    error_code answer;
    std::shared_ptr<mvl::buffer> kept;
    // The third parameter is what makes decode_node_replies hand over the frame; without it the
    // two-argument call would be chosen.
    error_code decode_replies(const client::node_group&, std::span<const chord::chord_carrier_reply>,
                              const std::shared_ptr<mvl::buffer>& frame) {
        // A shared reference: the bytes must outlive the handler's own release of the frame.
        if (keep) kept = frame;
        return answer;
    }
};

// The resident pages among the whole pages of the bytes; bytes no longer mapped count none.
std::size_t resident_pages(const std::uint8_t* data, std::size_t size) {
    // mincore needs a page-aligned start, so the start is rounded up and the end down. With
    // 4096-byte pages, 10000 bytes at address 4352 end at 14352; the whole pages run from 8192 to
    // 12288, which is one page.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    // Without a whole page the unsigned difference below would be zero or wrap to a huge vector
    // size.
    if (last <= first) return 0;
    std::vector<unsigned char> pages((last - first) / page);
    // The call fails if any page in the range is unmapped, so a partly unmapped range counts 0 as
    // well.
    if (::mincore(reinterpret_cast<void*>(first), last - first, pages.data()) != 0) return 0;
    std::size_t n = 0;
    // Only the lowest bit of each byte tells whether the page is resident; the others are reserved
    // and masked out.
    for (const unsigned char p : pages) n += p & 1u;
    return n;
}

// A lower bound that holds for any alignment: 10000 bytes with 4096-byte pages give 2 - 1 = 1. The
// size must be at least one page, or the subtraction wraps.
std::size_t whole_pages(std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size / page - 1;  // the first and last may be shared with the allocator's bytes
}

// Once decoded, a large frame nobody else holds goes back to the system before the waiter wakes;
// one the policy kept stays whole, and a smaller one stays mapped for the next read of its size.
TEST(NodeReplyHandler, DecodedFrameIsGivenBackUnlessThePolicyKeepsIt) {
    const error_code not_found = kernel::make_error(kernel::kernel_error::entry_not_found);
    // The large size lies 3 MiB above the return size and the small one at half of it, so neither
    // row depends on the exact boundary.
    const std::size_t large = network::frame_return_bytes + (std::size_t{3} << 20);
    const std::size_t small = network::frame_return_bytes / 2;
    const struct {
        const char* name;
        std::size_t size;
        bool keep;
        error_code policy_answer;
        bool given_back;
    } rows[] = {
        {"large frame nobody kept", large, false, {}, true},
        {"large frame, the policy failed", large, false, not_found, true},
        {"large frame the policy kept", large, true, {}, false},
        {"frame below the return size", small, false, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Room in the block cache, so that a block given to it stays mapped.
        huge_block_cache::release();
        client::node_group group;
        group.entry_names = {"a", "b"};
        group.carrier_requests.resize(2);
        // The first request keeps its default client id, which has to be 0 to match the first
        // reply.
        group.carrier_requests[1].client_id = 1;
        frame_keeping_policy policy;
        policy.keep = row.keep;
        policy.answer = row.policy_answer;
        auto n = client::node_request_batch_completion<frame_keeping_policy>::create(nullptr, policy, group);
        *n->reply = protocol::message(std::vector{reply_with({}, 0), reply_with({}, 1)});
        auto future = n->promise.get_future();
        std::shared_ptr<mvl::buffer> frame = make_shared_buffer(row.size);
        // Writing every byte makes all pages resident before the handler runs. The pattern is cut
        // to 8 bits: index 36 gives 255 and index 37 gives 262 - 256 = 6.
        for (std::size_t i = 0; i < row.size; ++i) frame->data()[i] = static_cast<std::uint8_t>(i * 7 + 3);
        // Taken before the frame is moved away. Afterwards the address serves only to ask about
        // residency and is not read through, since the block may be gone.
        const std::uint8_t* bytes = frame->data();
        // Moving the frame in leaves the test without a reference, so the policy is the only other
        // possible holder. A failing policy must not change whether the frame is let go.
        EXPECT_EQ(client::node_reply_handler(*n, operation_result(std::move(frame))), row.policy_answer);
        EXPECT_EQ(future.get().error, row.policy_answer);
        // Nothing is left viewing the frame.
        EXPECT_EQ(n->reply->index(), 0u);
        const std::size_t resident = resident_pages(bytes, row.size);
        if (row.given_back) {
            // Not 0: the block is on huge pages, and the kernel's collapsing of them may map a few
            // back in at any moment; a frame kept whole holds every page.
            EXPECT_LT(resident, whole_pages(row.size) / 4);
        } else {
            // At least, not equal: a well-aligned block can have more whole pages than the lower
            // bound.
            EXPECT_GE(resident, whole_pages(row.size));
        }
        if (row.keep) {
            ASSERT_TRUE(policy.kept);
            ASSERT_EQ(policy.kept->size(), row.size);
            // Mismatches are summed and checked once, which avoids one expectation per byte over
            // several megabytes.
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < row.size; ++i)
                wrong += policy.kept->data()[i] != static_cast<std::uint8_t>(i * 7 + 3) ? 1 : 0;
            EXPECT_EQ(wrong, 0u);
        }
    }
}

}  // namespace
