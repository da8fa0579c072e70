/*
 * Feeds hand-written frame logs to the pairing code and checks what comes out against the expected
 * exchanges. Each case is replayed into a fresh request_log, so no connection state carries over
 * to the next. The log goes through exchanges_in_log, whose result is compared slot by slot, and
 * then through totals_of, whose sums are checked against the case and against the log's own
 * round-trip count.
 */
#include "bench/node_exchanges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace node_exchanges_test {

using mvl::bench::exchange;
using mvl::testing::direction;
using mvl::testing::log_entry;
using mvl::testing::request_log;

// One frame as the node logged it: on a connection, a direction and a size; `decoded` false for
// a request frame the node could not read (it answers nothing for it).
struct frame {
    std::size_t connection;
    direction dir;
    std::size_t size;
    bool decoded = true;
};

struct pairing_case {
    std::string name;
    std::vector<frame> frames;
    std::vector<exchange> want;
};

// In the interleaved case requests 10 and 20 take slots 0 and 1; the first reply, 200 on
// connection 2, must land in slot 1, which pairing by arrival order alone would get wrong.
TEST(NodeExchanges, EachRequestIsPairedWithTheReplyOnItsConnection) {
    const std::vector<pairing_case> cases = {
        {"one connection, in order",
         {{1, direction::in, 40}, {1, direction::out, 400}, {1, direction::in, 50}, {1, direction::out, 500}},
         {{40, 400}, {50, 500}}},
        // Two pooled connections answered out of the order the requests came in.
        {"replies of two connections interleaved",
         {{1, direction::in, 10}, {2, direction::in, 20}, {2, direction::out, 200}, {1, direction::out, 100}},
         {{10, 100}, {20, 200}}},
        {"two requests in flight on one connection",
         {{3, direction::in, 11}, {3, direction::in, 12}, {3, direction::out, 110}, {3, direction::out, 120}},
         {{11, 110}, {12, 120}}},
        {"an undecoded request makes no exchange",
         {{1, direction::in, 7, false}, {1, direction::in, 30}, {1, direction::out, 300}},
         {{30, 300}}},
        {"a reply on a connection with no request waiting is no exchange",
         {{5, direction::out, 99}, {1, direction::in, 60}, {1, direction::out, 600}},
         {{60, 600}}},
        {"a request still unanswered has no reply bytes", {{1, direction::in, 70}}, {{70, 0}}},
    };
    for (const pairing_case& c : cases) {
        request_log log;
        for (const frame& f : c.frames) {
            log_entry e;
            e.connection = f.connection;
            e.dir = f.dir;
            e.frame_size = f.size;
            // The pairing looks only at the sign: a negative alternative drops the request, and 9
            // serves here just as a non-negative one.
            e.frame_alternative = f.decoded ? 9 : -1;
            if (!f.decoded) e.note = "bad header";
            log.append(e);
        }
        const mvl::bench::node_exchanges got = mvl::bench::exchanges_in_log(log);
        // Fatal on purpose: the loop below indexes c.want by got's positions, so the sizes must
        // agree first.
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].request_bytes, c.want[i].request_bytes) << c.name << ", exchange " << i;
            EXPECT_EQ(got[i].reply_bytes, c.want[i].reply_bytes) << c.name << ", exchange " << i;
        }
        // The same log stands in for two nodes, so each sum doubles: the first case's 900 reply
        // bytes become 1800.
        const mvl::bench::exchange_totals totals = mvl::bench::totals_of({got, got});
        EXPECT_EQ(totals.exchanges, 2 * c.want.size()) << c.name;
        EXPECT_EQ(totals.exchanges / 2, log.round_trips()) << c.name;
        std::size_t reply_bytes = 0;
        for (const exchange& e : c.want) reply_bytes += e.reply_bytes;
        EXPECT_EQ(totals.reply_bytes, 2 * reply_bytes) << c.name;
    }
}

}  // namespace node_exchanges_test
