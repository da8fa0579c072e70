// SELECT through mvl_query on three stand-in nodes against a model of the rows the test wrote:
// days of rows of every column type, with nulls, shared times and shard boundaries. Each read
// runs twice: as written (the nodes' own reads and aggregations) and with a WHERE that keeps
// every row (the per-shard fetch); both must give what the model computes.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/entries/entry_ring_testing.h"
#include "tests/support/result_text.h"

namespace {

using mvl::entries::testing::entry_ring;
using namespace std::chrono_literals;

constexpr std::int64_t ns_per_s = 1'000'000'000;

struct model_row {
    std::int64_t t = 0;  // nanoseconds since the epoch
    std::int64_t k = 0;
    std::optional<double> d;
    std::optional<std::int64_t> i;
    std::optional<std::string> s;
    std::string y;
    std::optional<std::string> b;
    std::optional<std::int64_t> ts;
};

std::string time_text(std::int64_t ns) {
    const std::chrono::sys_seconds at{std::chrono::seconds(ns / ns_per_s)};
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:09}", at, ns % ns_per_s);
}

std::string literal_time(std::int64_t ns) {
    return time_text(ns);
}

const std::int64_t day0 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::sys_days{std::chrono::year{2021} / 3 / 1}.time_since_epoch())
                              .count();

// Rows 43 s apart over six days, every tenth sharing the time of the one before it.
std::vector<model_row> model_rows(std::size_t n) {
    static const char* const symbols[] = {"AA", "BB", "CC"};
    std::vector<model_row> rows;
    std::int64_t t = day0;
    for (std::size_t r = 0; r < n; ++r) {
        if (r % 10 != 9)
            t = day0 + static_cast<std::int64_t>(r) * 43 * ns_per_s + static_cast<std::int64_t>(r % 7) * 1000;
        model_row m;
        m.t = t;
        m.k = static_cast<std::int64_t>(r % 4);
        if (r % 11 != 0) m.d = static_cast<double>(static_cast<std::int64_t>(r * 37 % 1000)) * 0.25 - 50;
        if (r % 13 != 0) m.i = static_cast<std::int64_t>(r * 7919 % 100000) - 5000;
        if (r % 9 != 0) m.s = fmt::format("s{}", r % 17);
        m.y = symbols[r % 3];
        if (r % 5 != 0) m.b = fmt::format("b{}", r % 6);
        if (r % 8 != 0) m.ts = t + 1000 * ns_per_s;
        rows.push_back(std::move(m));
    }
    return rows;
}

std::string insert_values(const model_row& m) {
    const auto text = [](const std::optional<std::string>& v) {
        return v ? "'" + *v + "'" : std::string("NULL");
    };
    return fmt::format("({}, {}, {}, {}, {}, '{}', {}, {})", literal_time(m.t), m.k,
                       m.d ? fmt::format("{}", *m.d) : "NULL", m.i ? std::to_string(*m.i) : "NULL", text(m.s),
                       m.y, text(m.b), m.ts ? literal_time(*m.ts) : "NULL");
}

struct ran {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::vector<std::string> rows;
};

ran run(entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    ran out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr) {
        if (result->message != nullptr) out.message.assign(result->message, result->message_length);
        out.rows = mvl::testing::row_texts(*result);
        mvl_release(r.opened.h, result);
    }
    return out;
}

class StandinModel : public testing::Test {
protected:
    static constexpr std::size_t row_count = 12'000;

    void SetUp() override {
        ASSERT_EQ(run(ring,
                      "CREATE TABLE m (k INT64, d DOUBLE, i INT64, s STRING, y SYMBOL(msyms), b BLOB, ts "
                      "TIMESTAMP) SHARD_SIZE = 6h")
                      .status,
                  MVL_SUCCESS);
        for (std::size_t first = 0; first < rows.size(); first += 400) {
            std::string text = "INSERT INTO m ($timestamp, k, d, i, s, y, b, ts) VALUES ";
            for (std::size_t r = first; r < std::min(rows.size(), first + 400); ++r)
                text.append(r == first ? "" : ", ").append(insert_values(rows[r]));
            const ran inserted = run(ring, text);
            ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
        }
    }

    // The statement on both roads: as written, and with a WHERE keeping every row.
    void expect_both_roads(const std::string& select, const std::string& rest,
                           std::vector<std::string> expected, bool any_order = false) {
        for (const std::string& where : {std::string(), std::string(" WHERE k >= 0")}) {
            const std::string text = select + where + rest;
            SCOPED_TRACE(text);
            ran got = run(ring, text);
            ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
            if (any_order) {
                std::sort(got.rows.begin(), got.rows.end());
                std::sort(expected.begin(), expected.end());
            }
            EXPECT_EQ(got.rows.size(), expected.size());
            // Small results whole; long ones from their first difference.
            if (got.rows.size() <= 24 && got.rows != expected)
                ADD_FAILURE() << "got:\n"
                              << fmt::format("{}", fmt::join(got.rows, "\n")) << "\nexpected:\n"
                              << fmt::format("{}", fmt::join(expected, "\n"));
            else
                for (std::size_t i = 0; i < std::min(got.rows.size(), expected.size()); ++i)
                    if (got.rows[i] != expected[i]) {
                        ADD_FAILURE()
                            << "row " << i << ": got " << got.rows[i] << ", expected " << expected[i];
                        break;
                    }
        }
    }

    const std::vector<model_row> rows = model_rows(row_count);
    // An unaligned range over four days, crossing shard boundaries.
    const std::int64_t from = day0 + (1 * 3600 + 37 * 60 + 13) * ns_per_s;
    const std::int64_t to = day0 + ((4 * 24 + 5) * 3600 + 11 * 60) * ns_per_s;
    const std::string range = fmt::format(" IN RANGE({}, {})", literal_time(from), literal_time(to));
    entry_ring ring{3};
};

std::string cell(const std::optional<double>& v) {
    return v ? fmt::format("d:{}", *v) : "NULL";
}
std::string cell(const std::optional<std::int64_t>& v) {
    return v ? std::to_string(*v) : "NULL";
}
std::string text_cell(const std::optional<std::string>& v) {
    return v ? "'" + *v + "'" : "NULL";
}
std::string blob_cell(const std::optional<std::string>& v) {
    if (!v) return "NULL";
    std::string hex = "x'";
    for (const char c : *v) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return hex + "'";
}

TEST_F(StandinModel, PlainReadsGiveEveryRowOfTheRange) {
    std::vector<std::string> expected;
    for (const model_row& m : rows)
        if (m.t >= from && m.t < to)
            expected.push_back(fmt::format("{} | {} | {} | {} | {} | '{}' | {} | {}", time_text(m.t), m.k,
                                           cell(m.d), cell(m.i), text_cell(m.s), m.y, blob_cell(m.b),
                                           m.ts ? time_text(*m.ts) : "NULL"));
    ASSERT_GT(expected.size(), 7000u);
    expect_both_roads("SELECT $timestamp, k, d, i, s, y, b, ts FROM m" + range, "", expected);
}

// The aggregations of one group of rows, as the result shows them.
struct folded {
    std::uint64_t count_d = 0, count_i = 0, count_s = 0, count_b = 0, count_ts = 0;
    std::optional<double> sum_d, min_d, max_d, first_d, last_d;
    std::optional<std::int64_t> sum_i, min_i, max_i, first_i, last_i, min_ts, max_ts;

    void add(const model_row& m) {
        if (m.d) {
            ++count_d;
            sum_d = sum_d.value_or(0) + *m.d;
            min_d = min_d ? std::min(*min_d, *m.d) : *m.d;
            max_d = max_d ? std::max(*max_d, *m.d) : *m.d;
            if (!first_d) first_d = m.d;
            last_d = m.d;
        }
        if (m.i) {
            ++count_i;
            sum_i = sum_i.value_or(0) + *m.i;
            min_i = min_i ? std::min(*min_i, *m.i) : *m.i;
            max_i = max_i ? std::max(*max_i, *m.i) : *m.i;
            if (!first_i) first_i = m.i;
            last_i = m.i;
        }
        count_s += m.s ? 1 : 0;
        count_b += m.b ? 1 : 0;
        if (m.ts) {
            ++count_ts;
            min_ts = min_ts ? std::min(*min_ts, *m.ts) : *m.ts;
            max_ts = max_ts ? std::max(*max_ts, *m.ts) : *m.ts;
        }
    }
};

TEST_F(StandinModel, AggregationsPerHourFromTheRangesBegin) {
    std::vector<folded> hours(
        static_cast<std::size_t>((to - from + 3600 * ns_per_s - 1) / (3600 * ns_per_s)));
    for (const model_row& m : rows)
        if (m.t >= from && m.t < to) hours[static_cast<std::size_t>((m.t - from) / (3600 * ns_per_s))].add(m);
    std::vector<std::string> expected;
    for (const folded& f : hours)
        expected.push_back(fmt::format(
            "#{} | {} | {} | {} | {} | {} | {} | #{} | {} | {} | {} | {} | {} | #{} | #{} | #{} | {} | {}",
            f.count_d, cell(f.sum_d), cell(f.min_d), cell(f.max_d), cell(f.first_d), cell(f.last_d),
            f.count_d == 0 ? "NULL" : fmt::format("d:{}", *f.sum_d / static_cast<double>(f.count_d)),
            f.count_i, cell(f.sum_i), cell(f.min_i), cell(f.max_i), cell(f.first_i), cell(f.last_i),
            f.count_s, f.count_b, f.count_ts, f.min_ts ? time_text(*f.min_ts) : "NULL",
            f.max_ts ? time_text(*f.max_ts) : "NULL"));
    expect_both_roads(
        "SELECT count(d), sum(d), min(d), max(d), first(d), last(d), avg(d), count(i), sum(i), min(i), "
        "max(i), first(i), last(i), count(s), count(b), count(ts), min(ts), max(ts) FROM m" +
            range,
        " GROUP BY 1h", expected);
}

TEST_F(StandinModel, GroupByAColumnAloneAndWithADuration) {
    std::map<std::int64_t, folded> by_k;
    std::map<std::pair<std::int64_t, std::int64_t>, folded> by_day_and_k;
    for (const model_row& m : rows) {
        if (m.t < from || m.t >= to) continue;
        by_k[m.k].add(m);
        by_day_and_k[{(m.t - from) / (24 * 3600 * ns_per_s), m.k}].add(m);
    }
    std::vector<std::string> expected;
    for (const auto& [k, f] : by_k)
        expected.push_back(fmt::format("{} | #{} | {} | {}", k, f.count_d, cell(f.sum_i), cell(f.max_d)));
    expect_both_roads("SELECT k, count(d), sum(i), max(d) FROM m" + range, " GROUP BY k", expected, true);
    expected.clear();
    for (const auto& [at, f] : by_day_and_k)
        expected.push_back(fmt::format("{} | #{} | {}", at.second, f.count_d, cell(f.max_i)));
    expect_both_roads("SELECT k, count(d), max(i) FROM m" + range, " GROUP BY k, 1d", expected, true);
}

}  // namespace
