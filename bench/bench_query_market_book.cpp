// Cost of the order book against plain references measured in the same run:
// - replaying 10M stored order rows through apply_message (a 100k-row slice of opens, fills and
//   cancels, replayed 100 times) beside the bare unordered_map insert and erase of the same ids
//   ("x_unordered_map"); the book also parses each id's text and keeps both price indexes;
// - serialising and deserialising a book of 200k orders beside a memcpy of the same bytes
//   ("x_memcpy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/best_of.h"
#include "query/market/order_book.h"
#include "query/market/order_book_testing.h"

namespace {

using namespace mvl::finance;

constexpr std::size_t slice_rows = 100'000;
constexpr int slice_replays = 100;

struct replay {
    testing::message_rows rows;
    // The reference's work: true inserts the id, false erases it.
    std::vector<std::pair<order_id, bool>> steps;
};

// Each order is opened, then filled out (size 0) or canceled within the slice, so that every
// replay of the slice leaves the book as it found it (plus removed slots).
replay& slice() {
    static replay r = [] {
        replay out;
        std::mt19937_64 gen(71);
        std::uniform_int_distribution<int> cents(9000, 11000);
        std::vector<std::pair<order_id, const char*>> open;
        std::int64_t sequence = 1;
        const auto close = [&](std::size_t k) {
            const auto [id, table] = open[k];
            open[k] = open.back();
            open.pop_back();
            const bool filled = gen() % 2 == 0;
            out.rows.add({{sequence, 0},
                          table,
                          "done",
                          filled ? "filled" : "canceled",
                          testing::id_text(id),
                          sequence,
                          0,
                          0,
                          0});
            ++sequence;
            out.steps.emplace_back(id, false);
        };
        for (std::uint32_t i = 0; out.rows.result().rows.size() < slice_rows; ++i) {
            if (!open.empty() && (open.size() > 2000 || gen() % 2 == 0)) {
                close(gen() % open.size());
                continue;
            }
            const char* table =
                gen() % 2 == 0 ? "coinbase/btc_usd/orders_buy" : "coinbase/btc_usd/orders_sell";
            const order_id id = testing::test_id(i, 71);
            open.emplace_back(id, table);
            out.rows.add({{sequence, 0},
                          table,
                          "open",
                          "",
                          testing::id_text(id),
                          sequence,
                          cents(gen) / 100.0,
                          1.5,
                          0});
            ++sequence;
            out.steps.emplace_back(id, true);
        }
        while (!open.empty()) close(open.size() - 1);
        return out;
    }();
    return r;
}

void BM_ApplyStoredRows(benchmark::State& state) {
    replay& r = slice();
    const message_columns columns = r.rows.columns();
    // The book reads the flat table's rows, as the order book statement hands them over.
    mvl::query::result_rows rows = r.rows.result().rows;
    const std::int64_t slice_span = rows.back()[0].value.timestamp.tv_sec + 1;
    // Each replay of the slice comes later than the one before, as stored rows do.
    const auto shift_slice_times = [&](std::int64_t by) {
        for (const mvl::query::result_rows::row row : rows) row[0].value.timestamp.tv_sec += by;
    };
    const double reference = mvl::bench::best_seconds_of(3, [&] {
        std::unordered_map<order_id, double, order_id_hash> ids;
        for (int pass = 0; pass < slice_replays; ++pass) {
            for (const auto& [id, insert] : r.steps) {
                if (insert) {
                    ids.emplace(id, 1.5);
                } else {
                    ids.erase(id);
                }
            }
        }
        benchmark::DoNotOptimize(ids.size());
    });
    double book_seconds = 0;
    std::size_t applied = 0;
    for (auto _ : state) {
        order_book book;
        for (int pass = 0; pass < slice_replays; ++pass) {
            const auto start = std::chrono::steady_clock::now();
            applied += book.apply_message(columns, std::as_const(rows).begin(), std::as_const(rows).end());
            book_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            shift_slice_times(slice_span);
        }
        shift_slice_times(-slice_span * slice_replays);
        benchmark::DoNotOptimize(book.order_counts());
    }
    const double per_pass = book_seconds / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows.size() * slice_replays);
    state.counters["applied"] = static_cast<double>(applied / state.iterations());
    state.counters["unordered_map_s"] = reference;
    state.counters["x_unordered_map"] = per_pass / reference;
}
BENCHMARK(BM_ApplyStoredRows)->Unit(benchmark::kMillisecond)->Iterations(2);

order_book& large_book() {
    static order_book book = [] {
        order_book b;
        std::mt19937_64 gen(7);
        for (std::uint32_t i = 0; i < 200'000; ++i) {
            book_side& side = i % 2 ? b.asks : b.bids;
            side.add_order(testing::test_id(i, 7), gen(), static_cast<double>(9000 + gen() % 2000) / 100,
                           static_cast<double>(gen() % 1000) / 8);
        }
        return b;
    }();
    return book;
}

std::vector<std::uint8_t> bytes_of(const order_book& book) {
    std::vector<std::uint8_t> out;
    book.serialize([&](std::span<const std::uint8_t> b) {
        out.assign(b.begin(), b.end());
        return mvl::serialization::error_code{};
    });
    return out;
}

double memcpy_seconds(const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> target(content.size());
    return mvl::bench::best_seconds_of(20, [&] {
        std::memcpy(target.data(), content.data(), content.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    });
}

void BM_Serialize200kOrders(benchmark::State& state) {
    const order_book& book = large_book();
    const std::vector<std::uint8_t> content = bytes_of(book);
    const double reference = memcpy_seconds(content);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t written = 0;
        book.serialize([&](std::span<const std::uint8_t> b) {
            written = b.size();
            return mvl::serialization::error_code{};
        });
        benchmark::DoNotOptimize(written);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bytes"] = static_cast<double>(content.size());
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / reference;
}
BENCHMARK(BM_Serialize200kOrders)->Unit(benchmark::kMillisecond);

void BM_Deserialize200kOrders(benchmark::State& state) {
    const std::vector<std::uint8_t> content = bytes_of(large_book());
    const double reference = memcpy_seconds(content);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        order_book book;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(book.deserialize(content));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bytes"] = static_cast<double>(content.size());
    state.counters["x_memcpy"] = total / static_cast<double>(state.iterations()) / reference;
}
BENCHMARK(BM_Deserialize200kOrders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
