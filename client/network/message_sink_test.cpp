// The message sink: what it keeps, in which order, from many threads at once; and the
// only-check-error policy's hand-over of every reply's messages up to the first failing one.
#include "client/network/message_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "client/network/node_groups.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::client {
namespace {

using strings = std::vector<std::string>;

TEST(MessageSink, KeepsNamedCopiesOnlyWhenActiveAndNotEmpty) {
    const struct {
        const char* what;
        bool active;
        strings messages;
        std::vector<message_entry> kept;
    } cases[] = {
        {"inactive keeps nothing", false, {"compacted"}, {}},
        {"empty list adds nothing", true, {}, {}},
        {"active keeps the pair", true, {"compacted", "slow"}, {{"e1", {"compacted", "slow"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        message_sink sink;
        EXPECT_FALSE(sink.active());  // built inactive
        sink.set_active(c.active);
        sink.add("e1", c.messages);
        EXPECT_EQ(sink.entries(), c.kept);
    }
}

TEST(MessageSink, ActiveSinkKeepsPairsInOrderOfAdding) {
    message_sink sink;
    sink.set_active(true);
    sink.add("a", strings{"one"});
    sink.add("b", strings{});
    sink.add("", strings{"two", "three"});
    sink.add("a", strings{"four"});
    sink.set_active(false);
    sink.add("c", strings{"dropped"});
    EXPECT_EQ(sink.entries(),
              (std::vector<message_entry>{{"a", {"one"}}, {"", {"two", "three"}}, {"a", {"four"}}}));
    EXPECT_EQ(sink.find_max_cardinality(), 100003u);
}

TEST(MessageSink, KeptMessagesOutliveTheReplyTheyCameFrom) {
    message_sink sink;
    sink.set_active(true);
    auto reply = std::make_unique<chord::chord_carrier_reply>();
    reply->entry_name = std::string(64, 'n');  // past the short-string buffer: a heap block
    reply->messages = {std::string(100, 'm')};
    add_reply_messages(&sink, "asked", *reply);
    reply.reset();  // under ASan a view into the reply would now read freed memory
    const auto kept = sink.entries();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].entry_name, std::string(64, 'n'));
    EXPECT_EQ(kept[0].messages, strings{std::string(100, 'm')});

    // A reply read from the wire names no entry: the name asked for stands in.
    chord::chord_carrier_reply unnamed;
    unnamed.messages = {"x"};
    add_reply_messages(&sink, "asked", unnamed);
    add_reply_messages(nullptr, "asked", unnamed);  // no sink: nothing to do
    EXPECT_EQ(sink.entries().back(), (message_entry{"asked", {"x"}}));
}

TEST(MessageSink, SixteenThreadsAddingAtOnceLoseNothing) {
    constexpr int threads = 16;
    constexpr int adds = 500;
    message_sink sink;
    sink.set_active(true);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&sink, t] {
            for (int i = 0; i < adds; ++i) sink.add(std::to_string(t), strings{std::to_string(i)});
        });
    }
    for (auto& w : workers) w.join();
    const auto kept = sink.entries();
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(threads * adds));
    // Each thread's adds appear whole and in its own order.
    std::vector<int> next(threads, 0);
    for (const auto& e : kept) {
        const int t = std::stoi(e.entry_name);
        ASSERT_EQ(e.messages, strings{std::to_string(next[t])});
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(threads, adds));
}

TEST(OnlyCheckErrorPolicy, HandsMessagesOnUpToTheFirstFailingReply) {
    node_group group;
    group.entry_names = {"e0", "e1", "e2"};
    std::vector<chord::chord_carrier_reply> replies(3);
    replies[0].messages = {"m0"};
    replies[1].messages = {"m1"};
    replies[2].messages = {"m2"};
    replies[1].result.error = kernel::make_error(kernel::kernel_error::entry_not_found);
    replies[2].result.error = kernel::make_error(kernel::kernel_error::entry_already_exists);

    message_sink sink;
    sink.set_active(true);
    only_check_error_batch_policy policy{&sink};
    EXPECT_EQ(policy.decode_replies(group, replies), replies[1].result.error);
    EXPECT_EQ(sink.entries(), (std::vector<message_entry>{{"e0", {"m0"}}, {"e1", {"m1"}}}));
}

}  // namespace
}  // namespace mvl::client
