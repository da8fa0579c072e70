// The typed road of the aggregation states against the generic road over the same rows: generated
// buckets of each kind with absent cells, null markers, ties and wrapping sums, cut by ranges that
// hold every row, none, or a few; every code from 0 to 40. Where the typed road answers, its bytes
// are the generic road's; it must answer every code it takes for its kinds, and leave texts,
// columns of two kinds and the codes it does not take to the generic road.
#include "tests/cluster/typed_aggregation_states.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "tests/cluster/aggregation_states.h"

namespace typed_aggregation_states_test {

using mvl::timespec;
using mvl::testing::bucket_rows;
using mvl::testing::column_cells;
using mvl::testing::column_span;
using mvl::testing::shard_values;
using mvl::testing::stored_row;
using mvl::testing::truncate_piece;

constexpr std::int64_t column = 7;

// A small generator that gives the same rows on every build.
struct generator {
    std::uint64_t state;
    std::uint64_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 17;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

enum class kind { int64, real, time, text };

shard_values values_of(kind k, std::size_t n, generator& g) {
    switch (k) {
        case kind::int64: {
            std::vector<std::int64_t> v(n);
            for (auto& x : v) {
                const std::uint64_t pick = g.below(10);
                x = pick == 0 ? std::numeric_limits<std::int64_t>::min()
                    : pick == 1
                        ? std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(g.below(3))
                    : pick == 2 ? std::numeric_limits<std::int64_t>::min() + 1
                                : static_cast<std::int64_t>(g.below(21)) - 10;
            }
            return v;
        }
        case kind::real: {
            std::vector<double> v(n);
            for (auto& x : v) {
                const std::uint64_t pick = g.below(10);
                x = pick == 0   ? std::numeric_limits<double>::quiet_NaN()
                    : pick == 1 ? -0.0
                    : pick == 2 ? 1e300
                                : (static_cast<double>(g.below(41)) - 20) * 0.25;
            }
            return v;
        }
        case kind::time: {
            std::vector<timespec> v(n);
            for (auto& x : v)
                x = g.below(8) == 0 ? timespec::null()
                                    : timespec{static_cast<std::int64_t>(g.below(7)) - 3,
                                               static_cast<std::int64_t>(g.below(3)) * 400'000'000};
            return v;
        }
        case kind::text: {
            std::vector<std::string> v(n);
            for (auto& x : v)
                if (g.below(5) != 0) x.append(1, static_cast<char>('a' + g.below(3)));
            return v;
        }
    }
    return {};
}

// A bucket of `n` rows at times 100 s + 0..(n/2) s (pairs of rows share a time), the column of
// the given kind, some rows absent from it (their null marker in place).
std::shared_ptr<bucket_rows> bucket_of(kind k, std::size_t n, generator& g) {
    auto b = std::make_shared<bucket_rows>();
    for (std::size_t i = 0; i < n; ++i) b->times.push_back({100 + static_cast<std::int64_t>(i / 2), 0});
    column_cells cells;
    cells.values = values_of(k, n, g);
    cells.present.resize(n);
    for (auto& p : cells.present) p = g.below(6) == 0 ? 0 : 1;
    b->columns.emplace(column, std::move(cells));
    return b;
}

// The generic road's rows: the present cells of each span in span order.
std::vector<stored_row> rows_of(const std::vector<column_span>& spans) {
    std::vector<stored_row> rows;
    for (const column_span& s : spans)
        std::visit(
            [&](const auto& values) {
                for (std::size_t k = s.first; k < s.last; ++k)
                    if (s.cells->present[k] != 0) rows.push_back({s.times[k], values[k]});
            },
            s.cells->values);
    return rows;
}

std::vector<column_span> spans_of(const std::vector<std::shared_ptr<bucket_rows>>& buckets,
                                  const truncate_piece& r) {
    std::vector<column_span> out;
    for (const auto& b : buckets) {
        const auto [first, last] = b->span_of(r);
        out.push_back({b->times.data(), &b->columns.at(column), first, last});
    }
    return out;
}

// The codes the typed road takes: every kind it reads, and numbers only.
const std::set<std::uint8_t> any_kind_codes = {0, 1, 2, 3, 8, 16, 17};
const std::set<std::uint8_t> number_codes = {4, 5, 7, 9, 10, 11, 18, 32};

struct layout {
    const char* name;
    std::vector<kind> buckets;  // one kind per bucket, in shard order
    std::size_t rows;           // per bucket
};

TEST(TypedAggregationStates, AnswersAsTheGenericRoadOverTheSameRows) {
    const std::vector<layout> layouts = {
        {"one int64 bucket", {kind::int64}, 40},
        {"three int64 buckets", {kind::int64, kind::int64, kind::int64}, 25},
        {"double buckets", {kind::real, kind::real}, 33},
        {"time point buckets", {kind::time, kind::time, kind::time}, 20},
        {"a text bucket", {kind::text}, 20},
        {"int64 then double", {kind::int64, kind::real}, 10},
        {"empty buckets", {kind::real, kind::real}, 0},
        {"one row", {kind::int64}, 1},
    };
    // Whole, before every row, after every row, empty (begin = end), a few rows inside, a tie cut.
    const std::vector<truncate_piece> ranges = {
        {{0, 0}, {1000, 0}},  {{0, 0}, {50, 0}},    {{500, 0}, {600, 0}},
        {{105, 0}, {105, 0}}, {{103, 0}, {107, 0}}, {{110, 500'000'000}, {111, 0}},
    };
    generator g{2026};
    for (const layout& l : layouts) {
        std::vector<std::shared_ptr<bucket_rows>> buckets;
        for (const kind k : l.buckets) buckets.push_back(bucket_of(k, l.rows, g));
        const bool one_kind =
            std::all_of(l.buckets.begin(), l.buckets.end(), [&](kind k) { return k == l.buckets.front(); });
        const kind k = l.buckets.front();
        for (const truncate_piece& r : ranges)
            for (std::uint8_t code = 0; code <= 40; ++code) {
                SCOPED_TRACE(testing::Message() << l.name << ", range from " << r.begin.seconds << " to "
                                                << r.end.seconds << ", code " << int{code});
                const std::vector<column_span> spans = spans_of(buckets, r);
                std::vector<std::uint8_t> typed = {0xEE}, generic = {0xEE};  // bytes before stay
                const bool typed_answered = mvl::testing::put_typed_aggregation_state(typed, code, spans);
                const bool generic_answered =
                    mvl::testing::put_aggregation_state(generic, code, rows_of(spans));
                const bool taken =
                    one_kind && k != kind::text &&
                    (any_kind_codes.contains(code) || (k != kind::time && number_codes.contains(code)));
                EXPECT_EQ(typed_answered, taken);
                if (!typed_answered) {
                    EXPECT_EQ(typed, std::vector<std::uint8_t>{0xEE});
                    continue;
                }
                EXPECT_TRUE(generic_answered);
                EXPECT_EQ(typed, generic);
            }
    }
}

TEST(TypedAggregationStates, LeavesAColumnWithoutSpansToTheGenericRoad) {
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(mvl::testing::put_typed_aggregation_state(out, 8, {}));
    EXPECT_TRUE(out.empty());
}

}  // namespace typed_aggregation_states_test
