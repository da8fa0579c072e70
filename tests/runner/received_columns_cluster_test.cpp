// The rows three stand-in nodes send for a SELECT, decoded into the statement's columns with each
// received chunk freed as soon as it is copied: every row written comes back once, in time order,
// with its nulls and its strings, on the plain road, the WHERE road and through ORDER BY ... LIMIT,
// for one table and for two.
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "query/runner/query_context.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/runner/statement_run_testing.h"

namespace received_columns_cluster_test {

using mvl::entries::testing::entry_ring;
using mvl::query::testing::query;
using mvl::query::testing::ran;

// Midnight of 3 May 2021 in seconds since the epoch: dividing one duration by another gives a
// plain number, here 18750 days times 86400, which is 1620000000.
const std::int64_t day0 =
    std::chrono::sys_days{std::chrono::year{2021} / 5 / 3}.time_since_epoch() / std::chrono::seconds(1);

// Gives whole seconds in UTC, in the form the statements take as a literal. Result rows also print
// nine decimals, which row_text() appends itself.
std::string time_text(std::int64_t seconds) {
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}", std::chrono::sys_seconds{std::chrono::seconds(seconds)});
}

// The one source for both the INSERT text and the expected rows. An empty optional is written as
// NULL; qty has no null form.
struct written_row {
    std::int64_t t = 0;
    std::optional<double> price;
    std::int64_t qty = 0;
    std::optional<std::string> note;
};

// Rows over about eleven hours (many shards on every node), some prices and notes null.
std::vector<written_row> rows_of(std::size_t n, std::int64_t start, std::int64_t step, std::size_t salt) {
    // Everything is computed from the row number and the salt, so each run writes the same data,
    // and a different salt moves the nulls to other rows.
    std::vector<written_row> rows;
    for (std::size_t r = 0; r < n; ++r) {
        written_row w;
        w.t = start + static_cast<std::int64_t>(r) * step;
        // Null where (r + salt) % 11 is 3: with salt 0 these are rows 3, 14, 25 and so on. The
        // other prices are multiples of 0.25 up to 25, which a double holds exactly, so printing
        // and parsing them changes nothing. Row 1 gives 37 * 0.25 = 9.25.
        if ((r + salt) % 11 != 3) w.price = static_cast<double>((r * 37 + salt) % 101) * 0.25;
        // 13 and 50 share no factor, so the values 0 to 49 each occur once in every 50 rows. The
        // 400 rows of ticks therefore hold each quantity eight times, which gives ORDER BY qty
        // real ties to settle.
        w.qty = static_cast<std::int64_t>((r * 13 + salt) % 50);
        if ((r + salt) % 9 != 4) w.note = fmt::format("n{}", (r + salt) % 7);
        rows.push_back(std::move(w));
    }
    return rows;
}

// Must match the way query() prints a row, character for character. Row 1 of ticks, 97 seconds
// after midnight, becomes "2021-05-03T00:01:37.000000000 | d:9.25 | 13 | 'n1'".
std::string row_text(const written_row& w) {
    return fmt::format("{}.000000000 | {} | {} | {}", time_text(w.t),
                       w.price ? fmt::format("d:{}", *w.price) : "NULL", w.qty,
                       w.note ? fmt::format("'{}'", *w.note) : "NULL");
}

class ReceivedColumns : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mvl_option_set_timeout(ring.opened.h, 20000), MVL_SUCCESS);
        for (const auto& [name, rows] : {std::pair{"ticks", &ticks}, std::pair{"book", &book}}) {
            // Shards of one hour spread the rows: ticks ends 38703 s after midnight and touches 11
            // shards, book ends at 31469 s and touches 9.
            const ran created = query(
                ring,
                fmt::format("CREATE TABLE {} (price DOUBLE, qty INT64, note STRING) SHARD_SIZE = 1h", name));
            ASSERT_EQ(created.status, MVL_SUCCESS) << created.message;
            // At most 150 rows go into one INSERT, so ticks takes three statements of 150, 150 and
            // 100 rows and book takes one.
            for (std::size_t first = 0; first < rows->size(); first += 150) {
                std::string text = fmt::format("INSERT INTO {} ($timestamp, price, qty, note) VALUES ", name);
                for (std::size_t r = first; r < std::min(rows->size(), first + 150); ++r) {
                    const written_row& w = (*rows)[r];
                    text.append(r == first ? "" : ", ")
                        .append(fmt::format("({}, {}, {}, {})", time_text(w.t),
                                            w.price ? fmt::format("{}", *w.price) : "NULL", w.qty,
                                            w.note ? fmt::format("'{}'", *w.note) : "NULL"));
                }
                const ran inserted = query(ring, text);
                ASSERT_EQ(inserted.status, MVL_SUCCESS) << inserted.message;
            }
        }
    }

    const std::vector<written_row> ticks = rows_of(400, day0, 97, 0);
    // The start 30 seconds later, the other step and the salt 5 give book times, values and nulls
    // of its own, so rows that end up in the wrong table's columns are noticed.
    const std::vector<written_row> book = rows_of(150, day0 + 30, 211, 5);
    // One day from midnight covers both tables completely, so a row that is absent from a result
    // was lost and not merely out of range.
    const std::string range = fmt::format(" IN RANGE({}, +1d)", time_text(day0));
    entry_ring ring{3};
};

TEST_F(ReceivedColumns, EveryRowComesBackInOrderOnEveryRoad) {
    using keep = std::function<bool(const written_row&)>;
    // A statement together with the same selection done in plain C++: the filter, the order, the
    // offset and the limit are applied to the written rows and must lead to the lines the
    // statement returns.
    struct road {
        std::string text;
        keep kept;
        bool by_qty_desc = false;
        std::size_t offset = 0;
        std::size_t limit = 0;  // 0: every kept row
    };
    const keep all = [](const written_row&) { return true; };
    const std::string items = "SELECT $timestamp, price, qty, note FROM ";
    const road roads[] = {
        {items + "ticks" + range, all},
        {items + "book" + range, all},
        {items + "ticks" + range + " WHERE qty > 20", [](const written_row& w) { return w.qty > 20; }},
        {items + "ticks" + range + " WHERE price > 10",
         [](const written_row& w) { return w.price && *w.price > 10; }},
        {items + "ticks" + range + " ORDER BY qty DESC LIMIT 7", all, true, 0, 7},
        {items + "ticks" + range + " WHERE qty < 45 ORDER BY qty DESC LIMIT 9 OFFSET 4",
         [](const written_row& w) { return w.qty < 45; }, true, 4, 9},
        {items + "book" + range + " ORDER BY qty DESC LIMIT 5 OFFSET 148", all, true, 148, 5},
    };
    for (const road& r : roads) {
        SCOPED_TRACE(r.text);
        // The table is recognized from the statement's own text, so a road over another table
        // would be compared with ticks unless this choice is extended.
        const std::vector<written_row>& written =
            r.text.find("FROM book") != std::string::npos ? book : ticks;
        std::vector<written_row> expected;
        // Copying keeps the time order of the written rows, which is the expected order of every
        // road without ORDER BY.
        std::copy_if(written.begin(), written.end(), std::back_inserter(expected), r.kept);
        // The sort must be stable, because rows of equal qty are expected in time order. With
        // LIMIT 7 all seven rows have qty 49: rows 23, 73, 123 and so on up to 323. With qty < 45,
        // OFFSET 4 and LIMIT 9 the result is the last four rows of 44 followed by the first five
        // of 43.
        if (r.by_qty_desc)
            std::stable_sort(expected.begin(), expected.end(),
                             [](const written_row& a, const written_row& b) { return a.qty > b.qty; });
        // Both ends are clamped to the rows there are. OFFSET 148 LIMIT 5 on the 150 rows of book
        // leaves rows 148 and 149 of the sorted list, two lines instead of five.
        const std::size_t first = std::min(r.offset, expected.size());
        const std::size_t last = r.limit == 0 ? expected.size() : std::min(expected.size(), first + r.limit);
        std::vector<std::string> lines;
        for (std::size_t i = first; i < last; ++i) lines.push_back(row_text(expected[i]));

        ASSERT_FALSE(lines.empty());  // every road keeps rows: an empty match would prove nothing
        const ran got = query(ring, r.text);
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
        EXPECT_EQ(got.rows, lines);
    }
}

// Two tables in one statement: each table's columns hold its own rows, all of them, in time order,
// on the plain road and the WHERE road.
TEST_F(ReceivedColumns, EachTableOfAStatementGetsAllItsRows) {
    const std::pair<std::string, std::function<bool(const written_row&)>> statements[] = {
        {"SELECT price, note FROM ticks, book" + range, [](const written_row&) { return true; }},
        {"SELECT price, note FROM ticks, book" + range + " WHERE qty >= 10",
         [](const written_row& w) { return w.qty >= 10; }},
    };
    for (const auto& [text, kept] : statements) {
        SCOPED_TRACE(text);
        // The statement runs on a context of the test's own, so the decoded columns can be
        // inspected per table before anything is printed as result rows.
        mvl::query::query_context context(&ring.h());
        ASSERT_EQ(mvl::query::testing::run_statement(context, text), MVL_SUCCESS);
        for (const auto& [table, written] : {std::pair{"ticks", &ticks}, std::pair{"book", &book}}) {
            SCOPED_TRACE(table);
            std::vector<std::string> expected_prices;
            std::vector<std::string> expected_notes;
            // The filter applies to each table separately. Every kept row adds one price and one
            // note, null or not, so a column that drops its nulls differs in length as well as in
            // content.
            for (const written_row& w : *written) {
                if (!kept(w)) continue;
                expected_prices.push_back(
                    fmt::format("{} {}", w.t, w.price ? fmt::format("{}", *w.price) : "null"));
                expected_notes.push_back(fmt::format("{} {}", w.t, w.note.value_or("null")));
            }
            ASSERT_FALSE(expected_prices.empty());
            const auto* prices = mvl::query::testing::result_column(context, table, "price");
            const auto* notes = mvl::query::testing::result_column(context, table, "note");
            ASSERT_NE(prices, nullptr);
            ASSERT_NE(notes, nullptr);
            std::vector<std::string> got_prices;
            const auto& price_rows = prices->rows<mvl::query::double_rows>();
            // A null double is held as NaN in the column, and NaN equals nothing, itself included,
            // so it is turned into the word "null" before the lists are compared.
            for (std::size_t i = 0; i < price_rows.values.size(); ++i)
                got_prices.push_back(fmt::format(
                    "{} {}", price_rows.times[i].seconds,
                    std::isnan(price_rows.values[i]) ? "null" : fmt::format("{}", price_rows.values[i])));
            std::vector<std::string> got_notes;
            const auto& note_rows = notes->rows<mvl::query::buffer_rows>();
            // A null note may show as a null pointer or as an empty buffer, and both count as null
            // here. This hides no difference, because every note written has at least two
            // characters, such as "n0".
            for (std::size_t i = 0; i < note_rows.values.size(); ++i) {
                const mvl::shared_buffer& b = note_rows.values[i];
                got_notes.push_back(fmt::format(
                    "{} {}", note_rows.times[i].seconds,
                    b && b->size() > 0 ? std::string(reinterpret_cast<const char*>(b->data()), b->size())
                                       : std::string("null")));
            }
            EXPECT_EQ(got_prices, expected_prices);
            EXPECT_EQ(got_notes, expected_notes);
        }
    }
}

}  // namespace received_columns_cluster_test
