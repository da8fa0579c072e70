// SELECTs with a WHERE over three stand-in nodes keep the rows the test computes from the rows it
// wrote: doubles, integers and texts holding null markers, rows written apart that leave cells
// absent, shards of more than 64 rows, ranges that cut shards or hold no row, with and without LIMIT.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "client/api.h"
#include "tests/road/one_column_push.h"
#include "tests/road/sql_ring.h"

namespace mvl::road_testing::where_rows_cluster_test {
namespace {

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::size_t rows_written = 260;       // two a second: shards of 80, 80, 80 and 20 rows
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();

// Row i at base + i / 2 seconds. The even rows carry every column; the odd ones, written apart,
// only id and price, so their size and sym cells are absent.
struct written_row {
    mvl_timespec_t time;
    std::int64_t id;
    double price;       // NaN: null
    std::int64_t size;  // int64_null: null or absent
    std::string sym;    // empty: null or absent
    mvl_timespec_t at;  // both fields MVL_TIMESTAMP_NULL_SECONDS: null or absent
};

std::vector<written_row> rows_of_test() {
    static const char* const symbols[] = {"a", "b", "c", ""};
    std::vector<written_row> out;
    for (std::size_t i = 0; i < rows_written; ++i) {
        written_row r;
        r.time = {base_s + static_cast<std::int64_t>(i / 2), static_cast<std::int64_t>(i % 2) * 500'000'000};
        r.id = static_cast<std::int64_t>(i);
        r.price = i % 11 == 3 ? std::nan("") : 10.0 + static_cast<double>((i * 37) % 101) * 0.5;
        const bool whole = i % 2 == 0;
        r.size = !whole || i % 7 == 2 ? int64_null : static_cast<std::int64_t>((i * 13) % 17) - 8;
        r.sym = whole ? symbols[(i * 5) % 4] : "";
        r.at = whole && i % 5 != 1 ? mvl_timespec_t{r.time.tv_sec + 7, 250'000'000}
                                   : mvl_timespec_t{MVL_TIMESTAMP_NULL_SECONDS, MVL_TIMESTAMP_NULL_SECONDS};
        out.push_back(std::move(r));
    }
    return out;
}

struct where_case {
    const char* condition;
    std::function<bool(const written_row&)> keeps;  // never true for a null cell
};

bool price_above(const written_row& r, double floor) {
    return !std::isnan(r.price) && r.price > floor;
}
bool size_above(const written_row& r, std::int64_t floor) {
    return r.size != int64_null && r.size > floor;
}

const std::vector<where_case>& cases() {
    static const std::vector<where_case> all = {
        {"price > 40", [](const written_row& r) { return price_above(r, 40); }},
        {"size > 0", [](const written_row& r) { return size_above(r, 0); }},
        {"sym = 'b'", [](const written_row& r) { return r.sym == "b"; }},
        {"price > 30 AND size > 0",
         [](const written_row& r) { return price_above(r, 30) && size_above(r, 0); }},
        {"price < 20 OR sym = 'c'",
         [](const written_row& r) { return (!std::isnan(r.price) && r.price < 20) || r.sym == "c"; }},
        {"size > 100", [](const written_row& r) { return size_above(r, 100); }},
        {"price > 0", [](const written_row& r) { return price_above(r, 0); }},
        {"sym = 'a' AND price > 25", [](const written_row& r) { return r.sym == "a" && price_above(r, 25); }},
    };
    return all;
}

struct time_range {
    const char* text;
    std::int64_t begin_ns, end_ns;  // past base
};

const time_range ranges[] = {
    {" IN RANGE(2021-01-01, +200s)", 0, 200'000'000'000},
    // Cuts the first shard and the second one past its 64th row.
    {" IN RANGE(2021-01-01T00:00:13, +60s)", 13'000'000'000, 73'000'000'000},
    // From the first shard's 65th row.
    {" IN RANGE(2021-01-01T00:00:32, +32s)", 32'000'000'000, 64'000'000'000},
    // Before every row.
    {" IN RANGE(2020-01-01, +60s)", -366LL * 86'400'000'000'000,
     -366LL * 86'400'000'000'000 + 60'000'000'000},
};

// A null cell may come as the null cell or as its type's null marker.
bool same_cells(const written_row& w, const mvl_query_cell_t* row) {
    const mvl_query_cell_t& price = row[2];
    const bool price_same = std::isnan(w.price)
                                ? price.type == MVL_QUERY_CELL_NULL || (price.type == MVL_QUERY_CELL_DOUBLE &&
                                                                        std::isnan(price.value.double_value))
                                : price.type == MVL_QUERY_CELL_DOUBLE && price.value.double_value == w.price;
    const mvl_query_cell_t& sym = row[3];
    const bool sym_same =
        w.sym.empty()
            ? sym.type == MVL_QUERY_CELL_NULL ||
                  (sym.type == MVL_QUERY_CELL_STRING && sym.value.bytes.length == 0)
            : sym.type == MVL_QUERY_CELL_STRING && std::string(static_cast<const char*>(sym.value.bytes.data),
                                                               sym.value.bytes.length) == w.sym;
    const mvl_query_cell_t& at = row[4];
    const bool at_null = w.at.tv_sec == MVL_TIMESTAMP_NULL_SECONDS;
    const bool at_same =
        at_null ? at.type == MVL_QUERY_CELL_NULL || (at.type == MVL_QUERY_CELL_TIMESTAMP &&
                                                     at.value.timestamp.tv_sec == MVL_TIMESTAMP_NULL_SECONDS)
                : at.type == MVL_QUERY_CELL_TIMESTAMP && at.value.timestamp.tv_sec == w.at.tv_sec &&
                      at.value.timestamp.tv_nsec == w.at.tv_nsec;
    return price_same && sym_same && at_same;
}

std::int64_t past_base(const mvl_timespec_t& t) {
    return (t.tv_sec - base_s) * 1'000'000'000 + t.tv_nsec;
}

struct ring : sql_ring {
    std::vector<written_row> written = rows_of_test();

    ring() : sql_ring(3, 1'000) {
        mvl_query_result_t* result = nullptr;
        EXPECT_EQ(mvl_query(h,
                            "CREATE TABLE t (price DOUBLE, size INT64, sym STRING, id INT64, at TIMESTAMP) "
                            "SHARD_SIZE = 40s",
                            &result),
                  MVL_SUCCESS);
        mvl_release(h, result);
        for (std::size_t part = 0; part < 2; ++part) push(part);
    }

    // The even rows with every column (part 0) or the odd ones with id and price (part 1).
    void push(std::size_t part) {
        std::vector<mvl_timespec_t> times;
        std::vector<double> prices;
        std::vector<std::int64_t> sizes, ids;
        std::vector<mvl_string_t> symbols;
        std::vector<mvl_timespec_t> ats;
        for (const written_row& r : written) {
            if (static_cast<std::size_t>(r.id % 2) != part) continue;
            times.push_back(r.time);
            prices.push_back(r.price);
            sizes.push_back(r.size);
            ids.push_back(r.id);
            symbols.push_back({r.sym.data(), r.sym.size()});
            ats.push_back(r.at);
        }
        std::array<mvl_exp_batch_push_column, 5> columns{};
        columns[0] = {{"id", 2}, MVL_TS_COLUMN_INT64, ids.data()};
        columns[1] = {{"price", 5}, MVL_TS_COLUMN_DOUBLE, prices.data()};
        columns[2] = {{"size", 4}, MVL_TS_COLUMN_INT64, sizes.data()};
        columns[3] = {{"sym", 3}, MVL_TS_COLUMN_STRING, symbols.data()};
        columns[4] = {{"at", 2}, MVL_TS_COLUMN_TIMESTAMP, ats.data()};
        EXPECT_EQ(push_columns(h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "t",
                               std::span(columns.data(), part == 0 ? columns.size() : 2), times),
                  MVL_SUCCESS);
    }

    // The ids the statement gives, in its row order; every row's other cells must be the written
    // row's time, price, sym and at.
    std::vector<std::int64_t> ids_of(const std::string& text, std::string& differences) {
        mvl_query_result_t* result = nullptr;
        std::vector<std::int64_t> ids;
        if (mvl_query(h, text.c_str(), &result) != MVL_SUCCESS || result == nullptr) {
            differences = "failed";
            mvl_release(h, result);
            return ids;
        }
        for (std::size_t r = 0; r < result->row_count && differences.empty(); ++r) {
            const mvl_query_cell_t* row = result->rows[r];
            if (result->column_count != 5 || row[0].type != MVL_QUERY_CELL_TIMESTAMP ||
                row[1].type != MVL_QUERY_CELL_INT64) {
                differences = fmt::format("row {} has other cells", r);
                break;
            }
            const std::int64_t id = row[1].value.int64_value;
            if (id < 0 || id >= static_cast<std::int64_t>(written.size()) ||
                row[0].value.timestamp.tv_sec != written[static_cast<std::size_t>(id)].time.tv_sec ||
                row[0].value.timestamp.tv_nsec != written[static_cast<std::size_t>(id)].time.tv_nsec)
                differences = fmt::format("row {} is not a written row", r);
            else if (!same_cells(written[static_cast<std::size_t>(id)], row))
                differences = fmt::format("row {} (id {}) holds other values", r, id);
            ids.push_back(id);
        }
        mvl_release(h, result);
        return ids;
    }
};

TEST(WhereRows, RowsAreTheOnesTheConditionKeepsInEveryRangeWithAndWithoutLimit) {
    ring r;
    for (const where_case& c : cases()) {
        for (const time_range& range : ranges) {
            std::vector<std::int64_t> kept;
            for (const written_row& w : r.written) {
                const std::int64_t at = past_base(w.time);
                if (at >= range.begin_ns && at < range.end_ns && c.keeps(w)) kept.push_back(w.id);
            }
            for (const std::size_t limit : {std::size_t{0}, std::size_t{3}, std::size_t{70}}) {
                const std::string text =
                    fmt::format("SELECT $timestamp, id, price, sym, at FROM t{} WHERE {}{}", range.text,
                                c.condition, limit == 0 ? "" : fmt::format(" LIMIT {}", limit));
                SCOPED_TRACE(text);
                std::vector<std::int64_t> want = kept;
                if (limit != 0 && want.size() > limit) want.resize(limit);
                std::string differences;
                const std::vector<std::int64_t> got = r.ids_of(text, differences);
                EXPECT_EQ(differences, "");
                EXPECT_EQ(got, want);
            }
        }
    }
}

}  // namespace
}  // namespace mvl::road_testing::where_rows_cluster_test
