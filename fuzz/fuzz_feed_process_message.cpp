// Arbitrary bytes as one websocket message of the exchange's feed, taken from the hand-off ring
// and turned into rows as the writing thread does: the text parses or is refused with the JSON
// library's error, and the message either appends exactly one row of its layout or throws a
// standard exception with no row appended. The tables are then pushed to a fake cluster, whose
// views must cover every row.
//
// Allocation bound: 1 MiB + 64 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "fuzz/allocation_bound.h"
#include "tools/feed/feed_messages.h"
#include "tools/feed/message_ring.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mvl::feed;
    static feed_configuration configuration;
    static feed_tables tables;
    static bool ready = false;
    if (!ready) {
        tables.orders_buy.init(feed_table_layout::orders, "b", 4);
        tables.orders_sell.init(feed_table_layout::orders, "s", 4);
        tables.trades.init(feed_table_layout::trades, "t", 4);
        tables.ticker.init(feed_table_layout::ticker, "k", 4);
        ready = true;
    }
    static message_ring ring;
    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);

    auto buffer = std::make_unique<message_buffer>();
    if (size != 0) {
        const auto room = buffer->prepare(size);
        std::memcpy(room.data(), data, size);
        buffer->commit(size);
    }
    ring.dispatch(std::move(buffer));
    message_reader reader(configuration, tables);
    const auto rows = [] {
        return tables.orders_buy.rows() + tables.orders_sell.rows() + tables.trades.rows() +
               tables.ticker.rows();
    };
    const std::size_t before = rows();
    bool threw = false;
    try {
        nlohmann::json message;
        if (!ring.take(message)) std::abort();  // the message just dispatched must be there
        reader.process_message(message);
    } catch (const std::exception&) {
        threw = true;
    }
    const std::size_t added = rows() - before;
    if (added > 1 || (threw && added != 0)) {
        std::fprintf(stderr, "a message appended %zu rows (threw: %d)\n", added, threw ? 1 : 0);
        std::abort();
    }
    const feed_push_call check = [](int, const mvl_exp_batch_push_table& t) {
        for (std::size_t c = 0; c < t.column_count; ++c) {
            if (t.columns[c].data == nullptr) std::abort();
            if (t.columns[c].data_type != MVL_TS_COLUMN_STRING) continue;
            const auto* views = static_cast<const mvl_string_t*>(t.columns[c].data);
            for (std::size_t r = 0; r < t.row_count; ++r)
                if (views[r].length != 0 && views[r].data == nullptr) std::abort();
        }
        return MVL_SUCCESS;
    };
    for (feed_batch_table* t : {&tables.orders_buy, &tables.orders_sell, &tables.trades, &tables.ticker})
        t->push(check, 3);
    return 0;
}
