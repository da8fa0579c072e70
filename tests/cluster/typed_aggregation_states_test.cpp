// The typed road of the aggregation states against the generic road over the same rows: generated
// buckets of each kind with absent cells, null markers, ties and wrapping sums, cut by ranges that
// hold every row, none, or a few; every code from 0 to 40. Where the typed road answers, its bytes
// are the generic road's; it must answer every code it takes for its kinds, and leave texts,
// columns of two kinds and the codes it does not take to the generic road. A node's answers to
// column aggregations, which keep one pass's summary for the next code over the same rows, are
// the generic road's too: codes asked in several orders, after rows came into a bucket already
// summarised and after a cell of it changed in place.
#include "tests/cluster/typed_aggregation_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "client/wire/aggregation_requests.h"
#include "tests/cluster/aggregation_state_writer.h"
#include "tests/cluster/aggregation_states.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_summaries.h"

namespace typed_aggregation_states_test {

using mvl::timespec;
using mvl::testing::bucket_prefix_of;
using mvl::testing::bucket_rows;
using mvl::testing::column_cells;
using mvl::testing::column_span;
using mvl::testing::shard_column;
using mvl::testing::shard_values;
using mvl::testing::shard_write;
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
                EXPECT_EQ(mvl::testing::typed_road_takes(code),
                          any_kind_codes.contains(code) || number_codes.contains(code));
                if (!typed_answered) {
                    EXPECT_EQ(typed, std::vector<std::uint8_t>{0xEE});
                    continue;
                }
                EXPECT_TRUE(generic_answered);
                EXPECT_EQ(typed, generic);
            }
    }
}

// A node holding table "t" in hour buckets: per write one double, one int64 and one time point
// column, rows `offsets` into the hour.
struct node_fixture {
    static constexpr std::int64_t hour_ms = 3'600'000;
    static constexpr std::int64_t real_column = 1, whole_column = 2, time_column = 3;
    std::unique_ptr<mvl::testing::cluster> ring = mvl::testing::cluster::start(1);
    generator g{95};

    void write(std::int64_t hour, std::size_t rows) {
        shard_write w;
        w.message_id = 144;
        w.table = "t";
        w.bucket = bucket_prefix_of("t") + std::to_string(hour * hour_ms);
        w.shard_size_ms = hour_ms;
        w.shard_start_ms = hour * hour_ms;
        for (std::size_t i = 0; i < rows; ++i)
            w.offsets.push_back(static_cast<std::int64_t>(g.below(3600)) * 1'000'000'000);
        std::sort(w.offsets.begin(), w.offsets.end());
        for (const auto& [index, k] :
             {std::pair{real_column, kind::real}, std::pair{whole_column, kind::int64},
              std::pair{time_column, kind::time}}) {
            shard_column c;
            c.index = index;
            c.values = values_of(k, rows, g);
            w.columns.push_back(std::move(c));
        }
        ring->node(0).shards().keep(std::move(w));
    }

    // The node's answer to a column aggregation request as the client builds it.
    std::vector<std::uint8_t> ask(std::int64_t column,
                                  const std::vector<mvl::client::range_aggregation>& asked) {
        const auto built =
            mvl::client::build_aggregate_request({std::uint16_t{121}, "t", hour_ms, column, asked});
        EXPECT_FALSE(built.error);
        std::vector<std::uint8_t> body = mvl::client::payload_bytes(built);
        body.erase(body.begin(), body.begin() + 3);  // the id and the flag
        mvl::testing::carrier_call c;
        c.message_id = 121;
        c.fields = mvl::serialization::input_stream(body.data(), body.size());
        const mvl::testing::carrier_answer a = ring->node(0).handlers().find(c.message_id)(c);
        EXPECT_FALSE(a.error) << a.error.message();
        return a.content;
    }

    // The generic road's answer over the rows the node holds now.
    std::vector<std::uint8_t> expected(std::int64_t column,
                                       const std::vector<mvl::client::range_aggregation>& asked) {
        std::vector<std::uint8_t> out;
        mvl::testing::state_writer{out}.varint(asked.size());
        const auto buckets = ring->node(0).shards().table_rows("t");
        for (const mvl::client::range_aggregation& a : asked) {
            std::vector<column_span> spans;
            for (const auto& b : buckets) {
                const auto [first, last] = b->span_of({a.range.begin, a.range.end});
                spans.push_back({b->times.data(), &b->columns.at(column), first, last});
            }
            EXPECT_TRUE(
                mvl::testing::put_aggregation_state(out, static_cast<std::uint8_t>(a.type), rows_of(spans)));
        }
        return out;
    }
};

TEST(TypedAggregationStates, ANodeAnswersEveryCodeAsTheGenericRoadAfterItsRowsChange) {
    using mvl::aggregation_type;
    node_fixture f;
    f.write(0, 300);
    f.write(1, 200);
    // Both hours, each hour, a cut of the first, one before every row.
    const std::vector<truncate_piece> ranges = {{{0, 0}, {7200, 0}},
                                                {{0, 0}, {3600, 0}},
                                                {{3600, 0}, {7200, 0}},
                                                {{600, 0}, {1800, 0}},
                                                {{-60, 0}, {0, 0}}};
    // The codes the typed road takes, and one it leaves to the generic road among them.
    const std::vector<std::uint8_t> any_kind = {8, 2, 3, 0, 1, 16, 17, 22};
    const std::vector<std::uint8_t> numbers = {8, 2, 3, 4, 9, 0, 1, 16, 17, 32, 10, 7, 18, 5, 11, 12};
    // Per range every code, per code every range, and both backwards.
    const auto requests = [&](const std::vector<std::uint8_t>& codes) {
        std::vector<std::vector<mvl::client::range_aggregation>> out(4);
        for (const truncate_piece& r : ranges)
            for (const std::uint8_t c : codes) out[0].push_back({{r.begin, r.end}, aggregation_type{c}});
        for (const std::uint8_t c : codes)
            for (const truncate_piece& r : ranges) out[1].push_back({{r.begin, r.end}, aggregation_type{c}});
        out[2].assign(out[0].rbegin(), out[0].rend());
        out[3].assign(out[1].rbegin(), out[1].rend());
        return out;
    };
    const auto all_answered = [&](const char* when) {
        for (const auto& [column, codes] :
             {std::pair{node_fixture::real_column, numbers}, std::pair{node_fixture::whole_column, numbers},
              std::pair{node_fixture::time_column, any_kind}}) {
            const auto asked = requests(codes);
            for (std::size_t i = 0; i < asked.size(); ++i) {
                SCOPED_TRACE(testing::Message() << when << ", column " << column << ", order " << i);
                EXPECT_EQ(f.ask(column, asked[i]), f.expected(column, asked[i]));
            }
        }
    };
    all_answered("first rows");
    const std::vector<mvl::client::range_aggregation> whole_first_hour = {
        {{{0, 0}, {3600, 0}}, aggregation_type::count},
        {{{0, 0}, {3600, 0}}, aggregation_type::min},
        {{{0, 0}, {3600, 0}}, aggregation_type::sum}};
    const std::vector<std::uint8_t> before = f.ask(node_fixture::real_column, whole_first_hour);
    // More rows into the first hour, which the node has summarised.
    f.write(0, 50);
    EXPECT_NE(f.ask(node_fixture::real_column, whole_first_hour), before);
    all_answered("rows added");
    // A cell changed where it lies: the same rows, another value.
    const std::vector<std::uint8_t> unchanged = f.ask(node_fixture::real_column, whole_first_hour);
    f.ring->node(0).shards().change_rows("t", [](bucket_rows& b) {
        if (b.shard_start_ms != 0) return;
        std::get<std::vector<double>>(b.columns.at(node_fixture::real_column).values)[10] = -12345.5;
        b.columns.at(node_fixture::real_column).present[10] = 1;
        std::get<std::vector<std::int64_t>>(b.columns.at(node_fixture::whole_column).values)[10] = 777;
        b.columns.at(node_fixture::whole_column).present[10] = 1;
    });
    EXPECT_NE(f.ask(node_fixture::real_column, whole_first_hour), unchanged);
    all_answered("a cell changed");
}

TEST(TypedAggregationStates, ColumnSummariesStayWithinTheirBounds) {
    generator g{7};
    std::vector<std::shared_ptr<const bucket_rows>> snapshots;
    for (int i = 0; i < 3; ++i) snapshots.push_back(bucket_of(kind::real, 12, g));
    mvl::testing::column_summaries kept(2, 3);
    const auto ask = [&](const std::string& table, std::size_t bucket, std::size_t last) {
        const std::vector<column_span> spans = {
            {snapshots[bucket]->times.data(), &snapshots[bucket]->columns.at(column), 0, last}};
        const auto summary = kept.summary_of(table, snapshots, spans, 9);
        std::vector<std::uint8_t> typed, generic;
        EXPECT_TRUE(summary != nullptr && mvl::testing::put_summarised_state(typed, 9, *summary));
        EXPECT_TRUE(mvl::testing::put_aggregation_state(generic, 9, rows_of(spans)));
        EXPECT_EQ(typed, generic);
        return summary;
    };
    const auto once = ask("a", 0, 12);
    EXPECT_EQ(ask("a", 0, 12), once);  // kept: the same summary again
    ask("a", 1, 12);
    ask("a", 2, 12);
    EXPECT_EQ(kept.size(), 3u);
    ask("a", 0, 6);  // past three the table's summaries go
    EXPECT_EQ(kept.size(), 1u);
    ask("b", 0, 12);
    ask("c", 0, 12);  // past two tables the least used goes
    EXPECT_EQ(kept.size(), 2u);
    const auto again = ask("a", 0, 12);
    EXPECT_NE(again, once);
    EXPECT_EQ(ask("a", 0, 12), again);
    // Other snapshots for a table drop what was kept of the old ones.
    snapshots.pop_back();
    EXPECT_NE(ask("a", 0, 12), again);
    EXPECT_EQ(kept.size(), 2u);
}

TEST(TypedAggregationStates, LeavesAColumnWithoutSpansToTheGenericRoad) {
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(mvl::testing::put_typed_aggregation_state(out, 8, {}));
    EXPECT_TRUE(out.empty());
}

}  // namespace typed_aggregation_states_test
