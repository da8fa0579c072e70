/*
 * Exercises the in-place callable and the query record built around it, without an event loop or a
 * socket. The first tests build completion_function directly and watch copies, moves and
 * destruction through a counting capture. The later ones build queries with make_query, fire the
 * invoke_completion forms by hand and compare what arrives. Completions therefore run inline on
 * the test's own thread, which is why they can capture locals by reference. The last test covers
 * error_detail and its trip through a promise.
 */
#include "client/network/async_query.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "runtime/errors/layer_categories.h"

namespace {

using mvl::completion_function;
using mvl::operation_result;

// Counts what the manager does to a target.
struct census {
    int copies = 0;
    int moves = 0;
    int destroyed = 0;
};
// Holds a plain pointer to its census, so the census must outlive each copy, including those
// stored inside a completion_function. The constructor taking a census counts nothing, which is
// why the final sum in the test adds 1 for it.
struct counted {
    census* c;
    explicit counted(census* c_) : c(c_) {}
    counted(const counted& o) : c(o.c) { ++c->copies; }
    counted(counted&& o) noexcept : c(o.c) { ++c->moves; }
    ~counted() { ++c->destroyed; }
};

// Both ways of being empty, default construction and nullptr, must throw on a call rather than
// jump through a null invoker.
TEST(InplaceFunction, EmptyThrowsBadFunctionCall) {
    completion_function empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(operation_result()), std::bad_function_call);
    completion_function from_null = nullptr;
    EXPECT_THROW(from_null(operation_result()), std::bad_function_call);
}

TEST(InplaceFunction, CopyMoveAndDestroyGoThroughTheManagerOnce) {
    // Declared outside the block below, so it is still there when the callables in that block are
    // destroyed and can be read afterwards.
    census c;
    {
        completion_function f([k = counted(&c)](operation_result) { return boost::system::error_code(); });
        // Taken as a baseline because moving the lambda into the storage already destroys a
        // temporary; the later check counts from here.
        const int after_construction_destroyed = c.destroyed;  // the temporary lambda
        completion_function copy_of(f);
        EXPECT_EQ(c.copies, 1);
        completion_function moved(std::move(copy_of));
        EXPECT_GE(c.moves, 1);
        moved.reset();
        EXPECT_FALSE(moved);
        EXPECT_THROW(moved(operation_result()), std::bad_function_call);
        EXPECT_EQ(c.destroyed,
                  after_construction_destroyed + 1);  // the reset one; the moved-from copy lives on
        completion_function assigned;
        // Assigning from an lvalue has to copy the target a second time, leaving f usable: copies
        // goes from 1 to 2.
        assigned = f;
        EXPECT_EQ(c.copies, 2);
    }
    // Every constructed target was destroyed exactly once.
    EXPECT_EQ(c.destroyed, 1 + c.copies + c.moves);
}

TEST(InplaceFunction, PassesTheResultByValueAndReturnsTheCallablesCode) {
    const auto payload = std::make_shared<mvl::buffer>(4);
    long seen_uses = 0;
    completion_function f([&](operation_result r) {
        // Read inside the call, while the argument is alive; outside it the extra references would
        // already be gone.
        seen_uses = r.payload.use_count();
        return mvl::network::make_error(mvl::network::network_error::closed_by_peer);
    });
    // From here payload and result own the buffer, a count of 2. Passing result by value adds at
    // least a third owner during the call, and the count must be back at 2 afterwards, or the call
    // has leaked a reference.
    operation_result result(payload);
    EXPECT_EQ(f(result), mvl::network::make_error(mvl::network::network_error::closed_by_peer));
    EXPECT_GE(seen_uses, 3) << "the payload pointer is copied for the call";
    EXPECT_EQ(payload.use_count(), 2);
}

TEST(InplaceFunction, HoldsCapturesUpToItsCapacity) {
    struct big {
        unsigned char bytes[392];
    };
    big b{};
    // Index 391 is the last of the 392 bytes, so a target cut short in the storage would lose
    // exactly this value.
    b.bytes[391] = 7;
    // Exactly the capacity: the whole target lives in the storage.
    completion_function f([b](operation_result) {
        return boost::system::error_code(b.bytes[391], boost::system::generic_category());
    });
    EXPECT_EQ(f(operation_result()).value(), 7);
}

TEST(AsyncQuery, WithoutACompletionEverythingIsDroppedSilently) {
    const auto q =
        mvl::make_query(mvl::protocol::message(mvl::chord::chord_request_ping{}), {}, nullptr, nullptr);
    // The form taking a result answers a default code here, not the error passed in: with no
    // completion, the return value does not tell that an error was dropped.
    EXPECT_FALSE(mvl::network::invoke_completion(
        *q, operation_result(mvl::chord::make_error(mvl::chord::chord_error::unexpected_reply))));
    mvl::network::invoke_completion(*q, mvl::chord::make_error(mvl::chord::chord_error::unexpected_reply));
    mvl::network::invoke_completion(*q);
}

TEST(AsyncQuery, InvokeFormsDeliverErrorsSuccessAndResults) {
    std::vector<std::string> calls;
    const auto completion = mvl::make_completion([&](operation_result r) {
        // The error is looked at first, then the payload, so a result carrying neither is recorded
        // as "success".
        calls.push_back(r.error ? r.error.message() : (r.payload ? "payload" : "success"));
        return r.error;
    });
    const auto q = mvl::make_query(mvl::protocol::message(), {}, completion, mvl::make_reply_slot());
    const auto err = mvl::network::make_error(mvl::network::network_error::timed_out);
    EXPECT_EQ(mvl::network::invoke_completion(*q, operation_result(err)), err);
    mvl::network::invoke_completion(*q, err);
    mvl::network::invoke_completion(*q);
    EXPECT_FALSE(mvl::network::invoke_completion(*q, operation_result(std::make_shared<mvl::buffer>(1))));
    EXPECT_EQ(calls, (std::vector<std::string>{err.message(), err.message(), "success", "payload"}));
}

TEST(AsyncQuery, ReplayedQuerySharesMessageKeepAliveAndReplySlot) {
    const auto reply = mvl::make_reply_slot();
    EXPECT_EQ(reply->index(), 0u) << "a fresh reply slot reads as alternative 0";
    auto kept = std::make_shared<int>(5);
    mvl::chord::chord_carrier_request r;
    r.client_id = 42;
    const auto first = mvl::make_query(
        mvl::protocol::message(std::vector<mvl::chord::chord_carrier_request>{r}), {kept},
        mvl::make_completion([](operation_result) { return boost::system::error_code(); }), reply);
    bool replay_saw_reply = false;
    // first is still in use, so its message is copied and its keep-alive pointers are shared. The
    // completion is the one part the replay brings for itself.
    const auto replay =
        mvl::make_query(first->message, first->keep_alive, mvl::make_completion([&](operation_result) {
                            replay_saw_reply = std::holds_alternative<mvl::chord::node_info>(*reply);
                            return boost::system::error_code();
                        }),
                        first->reply);
    EXPECT_EQ(replay->message.index(), 9u);
    EXPECT_EQ(std::get<9>(replay->message).front().client_id, 42u);
    EXPECT_EQ(replay->keep_alive.front(), kept);
    EXPECT_EQ(replay->reply, first->reply);
    // Distinct completions mean that firing the replay's does not run the one belonging to the
    // first attempt.
    EXPECT_NE(replay->completion, first->completion);
    *first->reply = mvl::chord::node_info{};  // what the receive stage of either attempt writes
    mvl::network::invoke_completion(*replay);
    EXPECT_TRUE(replay_saw_reply);
}

// A message handed over is the query's own, its requests not copied; one passed by name is
// copied and stays with its caller.
TEST(AsyncQuery, AMessageHandedOverIsNotCopied) {
    std::vector<mvl::chord::chord_carrier_request> requests(3);
    requests[1].client_id = 7;
    mvl::protocol::message named(requests);
    // The address of the vector's elements is the evidence: moving the message keeps that heap
    // block, while copying it has to allocate another.
    const auto* held = std::get<9>(named).data();
    const auto copied = mvl::make_query(named, {}, nullptr, nullptr);
    EXPECT_NE(std::get<9>(copied->message).data(), held);
    EXPECT_EQ(std::get<9>(named).size(), 3u);
    // named is moved from here on, so its contents are not read again; held is compared only as an
    // address.
    const auto moved = mvl::make_query(std::move(named), {}, nullptr, nullptr);
    EXPECT_EQ(std::get<9>(moved->message).data(), held);
    EXPECT_EQ(std::get<9>(moved->message)[1].client_id, 7u);
}

TEST(AsyncQuery, DeleterLetsGoOfReplyCompletionAndKeepAliveInThatOrder) {
    std::vector<std::string> order;
    struct recorder {
        std::vector<std::string>* order;
        const char* name;
        // Declaring a destructor leaves this type without an implicit move constructor. Each
        // temporary given to make_shared is copied and records its own name when it dies, which is
        // why the list is cleared before the real check.
        ~recorder() { order->push_back(name); }
    };
    {
        auto keep = std::make_shared<recorder>(recorder{&order, "keep-alive"});
        auto token = std::make_shared<recorder>(recorder{&order, "completion"});
        std::shared_ptr<mvl::protocol::message> reply(new mvl::protocol::message(),
                                                      [&](mvl::protocol::message* m) {
                                                          order.push_back("reply");
                                                          delete m;
                                                      });
        const std::uint8_t bytes[3] = {1, 2, 3};
        // Keep-alive, token and reply are all moved in, so the query is their last owner when the
        // block ends and the recorded order is the deleter's alone.
        auto q = mvl::make_query(boost::asio::const_buffer(bytes, 3), {std::move(keep)},
                                 mvl::make_completion([t = std::move(token)](operation_result) {
                                     return boost::system::error_code();
                                 }),
                                 std::move(reply));
        order.clear();  // the temporaries above were moved-from husks
        EXPECT_EQ(q->message.size(), 3u);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"reply", "completion", "keep-alive"}));
}

TEST(ErrorDetail, StatusIsTheTranslationUnderTheChosenOrigin) {
    std::promise<mvl::client::error_detail> promise;
    auto future = promise.get_future();
    promise.set_value(
        mvl::client::error_detail(mvl::chord::make_error(mvl::chord::chord_error::logic_error), 0xE0000000u));
    const auto detail = future.get();
    EXPECT_EQ(detail.status, MVL_E_INTERNAL_REMOTE);
    EXPECT_EQ(mvl::client::error_detail(boost::system::error_code(), 0xF0000000u).status, MVL_SUCCESS);
    EXPECT_EQ(
        mvl::client::error_detail(boost::system::error_code(99, mvl::chord::chord_category()), 0xE0000000u)
            .status,
        MVL_E_INTERNAL_LOCAL);

    // A promise destroyed without a value makes get() throw, so a waiter wakes up with an
    // exception instead of blocking forever.
    std::future<mvl::client::error_detail> orphan;
    {
        std::promise<mvl::client::error_detail> dropped;
        orphan = dropped.get_future();
    }
    EXPECT_THROW(orphan.get(), std::future_error);
}

}  // namespace
