// Decodes arbitrary bytes as an order-book snapshot into a book that already holds an order and
// a history entry. After a success every live order of both sides is in the id index and in the
// price index exactly once, under its own price; after a failure the book is empty. Counts read
// from the bytes may not reserve what the bytes cannot hold.
//
// Allocation bound: 1 MiB + 64 bytes per input byte.
// libFuzzer options: -max_len=65536
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "fuzz/allocation_bound.h"
#include "query/market/order_book.h"
#include "query/market/order_book_testing.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "snapshot decode broke the book: %s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mvl::finance;
    // Built once: a fresh book reserves room for 200000 orders a side, outside any input's bound.
    static order_book book;
    book.clear();
    book.sequence = 1;
    book.bids.add_order(testing::test_id(1), 1, 1.0, 1.0);
    book.record_top({1, 0});
    // A copy of exactly the input's size, so that a read past it is seen.
    const std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size == 0 ? 1 : size]);
    std::copy(data, data + size, copy.get());

    const mvl::fuzz::allocation_bound bound((1u << 20) + 64 * size);
    const auto ec = book.deserialize(std::span<const std::uint8_t>(copy.get(), size));
    if (ec) {
        if (book.sequence != 0 || !book.bids.orders.empty() || !book.asks.orders.empty() ||
            !book.bids.ids.empty() || !book.asks.ids.empty() || !book.bids.prices.empty() ||
            !book.asks.prices.empty() || !book.bid_history.entries.empty() ||
            !book.ask_history.entries.empty())
            fail("a failed decode left content:", ec.message());
        return 0;
    }
    for (const book_side* side : {&book.bids, &book.asks}) {
        const std::string fault = testing::index_fault(*side);
        if (!fault.empty()) fail("indexes:", fault);
    }
    return 0;
}
