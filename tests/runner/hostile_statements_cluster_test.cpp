// Statements whose short text asks for a great deal of work, through mvl_query on three stand-in
// nodes and a worker's 256 KiB stack: many tables (listed, or ten thousand through FIND) under a
// condition of thousands of terms, or a PIVOT over thousands of values. Each ends with its refusal
// and message before any table is described or fetched, or, below the bounds, with the rows it
// asks for; either way under 1 GiB of heap at its peak (tests/support/heap_peak.h; the stand-in
// nodes share the process, so their share counts too).
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "query/execution/pivot_step.h"
#include "query/planning/statement_bounds.h"
#include "query/tree/small_stack_testing.h"
#include "runtime/memory/buffer.h"
#include "tests/cluster/standin_tables.h"
#include "tests/runner/statement_run_testing.h"
#include "tests/support/heap_peak.h"

namespace hostile_statements_cluster_test {

using mvl::entries::testing::entry_ring;

constexpr std::size_t tagged_tables = 10'000;
// A statement's own time-out: ten thousand tables' work takes up to a minute in the sanitizer build
// on a loaded machine, and the test is about the rows and refusals, not the time.
constexpr int statement_timeout_ms = 240'000;
constexpr std::uint16_t table_info_message = 117;
constexpr std::uint16_t select_message = 134;
constexpr std::uint16_t update_message = 138;
constexpr std::uint16_t delete_message = 139;

std::string table_name(std::size_t i) {
    return "h" + std::to_string(i);
}

// Ten thousand empty tables tagged "m", seeded in the nodes directly, and one more, "rows",
// tagged too, that holds v = 0 .. 9 at 0 .. 9 o'clock.
void seed(entry_ring& r) {
    mvl::testing::stored_table table;
    table.shard_size_ms = 86'400'000;
    table.columns.push_back({"v", 2, {}});
    for (std::size_t i = 0; i < tagged_tables; ++i) {
        mvl::testing::seed_table(*r.cluster, table_name(i), table);
        r.cluster->attach_tag(table_name(i), "m");
    }
    std::string insert = "INSERT INTO rows ($timestamp, v) VALUES ";
    for (int h = 0; h < 10; ++h)
        insert += (h == 0 ? "" : ", ") + std::string("(2020-01-01T0") + std::to_string(h) + ":00:00, " +
                  std::to_string(h) + ")";
    for (const std::string& text : {std::string("CREATE TABLE rows (v INT64)"), insert})
        ASSERT_EQ(mvl::query::testing::query(r, text).status, MVL_SUCCESS) << text;
    r.cluster->attach_tag("rows", "m");
}

// v = 1 OR v = 3 OR ... over `terms` odd values.
std::string odd_values(std::size_t terms) {
    std::string text;
    for (std::size_t k = 0; k < terms; ++k)
        text.append(k == 0 ? "" : " OR ").append("v = " + std::to_string(2 * k + 1));
    return text;
}

std::string listed_tables(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : ", ").append(table_name(i));
    return text;
}

// The nodes of odd_values(terms): each term an equality of two operands, joined by terms - 1 ORs.
std::uint64_t odd_value_nodes(std::size_t terms) {
    return 3 * terms + (terms - 1);
}

std::string refusal(std::uint64_t nodes, std::uint64_t tables) {
    return "The condition of " + std::to_string(nodes) + " nodes over " + std::to_string(tables) +
           " tables comes to " + std::to_string(nodes * tables) + " condition nodes, more than the " +
           std::to_string(mvl::query::max_statement_condition_nodes) +
           " a statement may carry; shorten the condition or name fewer tables.";
}

std::size_t table_requests(entry_ring& r) {
    return r.received(table_info_message) + r.received(select_message) + r.received(update_message) +
           r.received(delete_message);
}

// What one statement may hold at once, its answer included, however hostile its text.
constexpr std::int64_t heap_ceiling = std::int64_t{1} << 30;

// The statement on a worker's stack; the most heap the process held meanwhile stays under the
// ceiling.
mvl::query::testing::ran run_bounded(entry_ring& r, const std::string& text) {
    mvl::query::testing::ran out;
    const mvl::test_support::heap_peak peak;
    mvl::query::testing::run_on_stack(mvl::query::testing::parse_stack_sizes[1],
                                      [&] { out = mvl::query::testing::query(r, text); });
    const std::int64_t held = peak.bytes();
    EXPECT_LT(held, heap_ceiling) << "peak heap of " << text.substr(0, 120);
    // In the XML report (--gtest_output=xml), for a look at how near each statement comes.
    ::testing::Test::RecordProperty("peak heap " + text.substr(0, 120), std::to_string(held));
    return out;
}

// Keeps the compiler from leaving out a block that nothing reads.
void keep(void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

// The counter the ceiling is read from sees every allocator the statements use, on any thread,
// and takes freed blocks off.
TEST(HeapPeak, CountsTheBlocksOfEveryAllocatorWhileTheyLive) {
    // GCC's ThreadSanitizer runs no allocation hook for aligned_alloc, where large blocks come
    // from; the hostile statements, which read the counter, run in the other two builds.
    if (MVL_THREAD_SANITIZER) GTEST_SKIP() << "ThreadSanitizer does not report aligned blocks to the hooks";
    constexpr std::size_t block = std::size_t{64} << 20;
    const auto by_new = [] {
        const auto p = std::make_unique<char[]>(block);
        keep(p.get());
    };
    const struct {
        const char* name;
        std::function<void()> allocate;
        std::int64_t at_least;
        std::int64_t below;
    } rows[] = {
        {"operator new", by_new, block, 2 * block},
        {"malloc",
         [] {
             void* p = std::malloc(block);
             keep(p);
             std::free(p);
         },
         block, 2 * block},
        {"scalable allocator",
         [] {
             std::vector<char, tbb::scalable_allocator<char>> v(block);
             keep(v.data());
         },
         block, 2 * block},
        {"mvl::buffer",
         [] {
             mvl::buffer b(block);
             keep(b.data());
         },
         block, 2 * block},
        {"another thread", [&] { std::thread(by_new).join(); }, block, 2 * block},
        {"two at once",
         [] {
             const auto a = std::make_unique<char[]>(block);
             const auto b = std::make_unique<char[]>(block);
             keep(a.get());
             keep(b.get());
         },
         2 * block, 3 * block},
        {"one after the other",
         [&] {
             by_new();
             by_new();
         },
         block, 2 * block},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const mvl::test_support::heap_peak peak;
        row.allocate();
        EXPECT_GE(peak.bytes(), row.at_least);
        EXPECT_LT(peak.bytes(), row.below);
    }
}

TEST(HostileStatements, ConditionsOverManyTablesAreRefusedBeforeAnyTableIsAsked) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, statement_timeout_ms), MVL_SUCCESS);
    seed(r);
    if (HasFatalFailure()) return;
    const std::string day = " IN RANGE(2020-01-01, +1d)";
    const std::size_t all = tagged_tables + 1;
    const struct {
        std::string name;
        std::string text;
        std::string message;  // empty: the statement runs
    } rows[] = {
        {"SELECT over FIND", "SELECT v FROM FIND(TAG='m')" + day + " WHERE " + odd_values(3'000),
         refusal(odd_value_nodes(3'000), all)},
        {"SELECT over listed tables",
         "SELECT v FROM " + listed_tables(2'000) + day + " WHERE " + odd_values(1'000),
         refusal(odd_value_nodes(1'000), 2'000)},
        {"DELETE over FIND", "DELETE FROM FIND(TAG='m')" + day + " WHERE " + odd_values(3'000),
         refusal(odd_value_nodes(3'000), all)},
        {"UPDATE over listed tables",
         "UPDATE " + listed_tables(2'000) + " SET v = 0" + day + " WHERE " + odd_values(1'000),
         refusal(odd_value_nodes(1'000), 2'000)},
        {"SELECT below the bound", "SELECT v FROM FIND(TAG='m')" + day + " WHERE " + odd_values(90), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = table_requests(r);
        const mvl::query::testing::ran out = run_bounded(r, row.text);
        if (!row.message.empty()) {
            EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(out.message, row.message);
            EXPECT_TRUE(out.rows.empty());
            EXPECT_EQ(table_requests(r), before);
            continue;
        }
        ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
        // The odd values of "rows" the condition names; the empty tables add none.
        std::vector<std::string> expected;
        for (int v = 1; v < 10; v += 2) expected.push_back(std::to_string(v));
        std::vector<std::string> got;
        for (const std::string& line : out.rows) got.push_back(line.substr(line.rfind(' ') + 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << ::testing::PrintToString(out.rows);
        EXPECT_GT(table_requests(r), before);
    }
}

// `count` FIND sources of the tagged tables, each finding every one of them.
std::string repeated_finds(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : ",").append("FIND(TAG='m')");
    return text;
}

TEST(HostileStatements, TableReferencesOfFindSourcesAreBoundedBeforeAnyTableIsAsked) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, statement_timeout_ms), MVL_SUCCESS);
    seed(r);
    if (HasFatalFailure()) return;
    const std::size_t all = tagged_tables + 1;
    // The most FIND sources of every tagged table the bound takes, and one more.
    const std::size_t most = mvl::query::max_table_references / all;
    const std::string refused =
        "The FIND sources of the statement come to more than " +
        std::to_string(mvl::query::max_table_references) +
        " table references (each FIND's tables counted); use fewer or narrower FIND sources.";
    const struct {
        std::size_t finds;
        std::string message;  // empty: the statement runs
    } rows[] = {{most + 1, refused}, {6'000, refused}, {most, ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.finds) + " FIND sources");
        const std::size_t before = table_requests(r);
        const std::string text =
            "SELECT v FROM " + repeated_finds(row.finds) + " IN RANGE(2020-01-01, +1d) WHERE v = 3 OR v = 8";
        const mvl::query::testing::ran out = run_bounded(r, text);
        if (!row.message.empty()) {
            EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(out.message, row.message);
            EXPECT_TRUE(out.rows.empty());
            EXPECT_EQ(table_requests(r), before);
            continue;
        }
        ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
        // Every table once however many sources find it: the two rows of "rows" the condition keeps.
        std::vector<std::string> got;
        for (const std::string& line : out.rows) got.push_back(line.substr(line.rfind(' ') + 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<std::string>{"3", "8"})) << ::testing::PrintToString(out.rows);
    }
}

// The requests the nodes received, by message id.
std::map<std::uint16_t, std::size_t> requests_by_id(entry_ring& r) {
    std::map<std::uint16_t, std::size_t> out;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        for (const auto& [id, n] : r.cluster->node(i).log().requests_by_id()) out[id] += n;
    return out;
}

// How many of each message id `after` holds beyond `before`.
std::map<std::uint16_t, std::size_t> added(const std::map<std::uint16_t, std::size_t>& before,
                                           const std::map<std::uint16_t, std::size_t>& after) {
    std::map<std::uint16_t, std::size_t> out;
    for (const auto& [id, n] : after)
        if (const auto it = before.find(id); it == before.end() || it->second < n)
            out[id] = n - (it == before.end() ? 0 : it->second);
    return out;
}

TEST(HostileStatements, GroupByBucketsAreCappedOverEveryTable) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, statement_timeout_ms), MVL_SUCCESS);
    seed(r);
    if (HasFatalFailure()) return;
    const auto refused = [](std::size_t tables) {
        return "The GROUP BY step cuts the time ranges of " + std::to_string(tables) +
               " tables into more than 1000000 buckets in all; widen the step, narrow the time range or name "
               "fewer tables.";
    };
    // A day in seconds is 86,400 buckets a table: twelve tables pass the cap, ten thousand do not.
    const struct {
        std::string from;
        std::string step;
        std::string message;  // empty: the statement runs
    } rows[] = {
        {"FIND(TAG='m')", "1s", refused(tagged_tables + 1)},
        {"rows, " + listed_tables(12), "1s", refused(13)},
        {"rows, " + listed_tables(10), "1s", ""},
        {"FIND(TAG='m')", "1h", ""},
    };
    // The requests a statement over these tables sends before it fetches any row.
    const std::string planned = "SELECT v FROM FIND(TAG='m') IN RANGE(2020-01-01, +1d) WHERE v = 100";
    const auto before_plan = requests_by_id(r);
    ASSERT_EQ(mvl::query::testing::query(r, planned).status, MVL_SUCCESS);
    std::map<std::uint16_t, std::size_t> planning = added(before_plan, requests_by_id(r));
    planning.erase(select_message);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.from.substr(0, 20) + " by " + row.step);
        const auto before = requests_by_id(r);
        const std::string text =
            "SELECT count(v) FROM " + row.from + " IN RANGE(2020-01-01, +1d) GROUP BY " + row.step;
        const mvl::query::testing::ran out = run_bounded(r, text);
        if (!row.message.empty()) {
            EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(out.message, row.message);
            EXPECT_TRUE(out.rows.empty());
            // Only what planning asks for: no table's rows or groups were asked.
            for (const auto& [id, n] : added(before, requests_by_id(r)))
                EXPECT_TRUE(planning.contains(id)) << id;
            continue;
        }
        ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
        // The ten rows of "rows" counted once each, one an hour; the empty tables add no count.
        std::uint64_t counted = 0;
        for (const std::string& line : out.rows) {
            const std::string cell = line.substr(line.rfind(' ') + 1);  // a count reads "#N"
            ASSERT_TRUE(cell.starts_with('#')) << line;
            counted += std::stoull(cell.substr(1));
        }
        EXPECT_EQ(counted, 10u) << ::testing::PrintToString(
            std::vector(out.rows.begin(), out.rows.begin() + std::min<std::size_t>(out.rows.size(), 30)));
    }
}

// Integers the FIND conditions read, tagged "vals" and some with a table's name: 3 and 7 under
// "rows", 8 under h5, 5 under no table.
struct tagged_value {
    const char* alias;
    std::int64_t value;
    const char* table;  // empty: no table's tag
};
constexpr tagged_value tagged_values[] = {
    {"n3", 3, "rows"}, {"n7", 7, "rows"}, {"n8", 8, "h5"}, {"n5", 5, ""}};

void tag_values(entry_ring& r) {
    for (const tagged_value& e : tagged_values) {
        mvl::testing::stored_entry entry;
        entry.type = mvl::testing::entry_types::integer;
        entry.value = e.value;
        r.cluster->put_entry(e.alias, std::move(entry));
        r.cluster->attach_tag(e.alias, "vals");
        if (*e.table != '\0') r.cluster->attach_tag(e.alias, e.table);
    }
}

// The values tagged with `table`'s name (or, `tagged` false, those that are not).
std::set<std::int64_t> values_of(std::string_view table, bool tagged) {
    std::set<std::int64_t> out;
    for (const tagged_value& e : tagged_values)
        if ((table == e.table) == tagged) out.insert(e.value);
    return out;
}

TEST(HostileStatements, TableTagsOfFindConditionsAreFiledWithoutAReadPerTable) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, statement_timeout_ms), MVL_SUCCESS);
    seed(r);
    tag_values(r);
    if (HasFatalFailure()) return;
    constexpr std::uint16_t entry_read = 1;
    const std::string day = " IN RANGE(2020-01-01, +1d)";
    const std::string delete_all = "DELETE FROM FIND(TAG='m')" + day + " WHERE v IN ";
    // Every tagged table is an entry tagged "m" alone: NOT TAG=$table files each under all of them.
    const std::uint64_t every_pair = (tagged_tables + 1) * (tagged_tables + 1);
    const std::string refused =
        "The $table tags of the statement's FIND conditions file " + std::to_string(every_pair) +
        " found entries under its tables (an entry once per table it joins), more than the " +
        std::to_string(mvl::query::max_table_find_entries) +
        " a statement may read; narrow the FIND or name fewer tables.";
    // Each table's rows are tested against the values filed under that table alone; only "rows"
    // holds rows, v = 0 .. 9, so the SELECT gives those of its v that its own values keep.
    const std::set<std::int64_t> own = values_of("rows", true);
    const std::set<std::int64_t> not_own = values_of("rows", false);
    const std::string select_all = "SELECT v FROM FIND(TAG='m')" + day + " WHERE ";
    const struct {
        std::string text;
        std::function<bool(std::int64_t)> keeps;
    } selects[] = {
        {select_all + "v IN FIND(TAG='vals' AND TAG=$table)",
         [&](std::int64_t v) { return own.contains(v); }},
        {select_all + "v IN FIND(TAG='vals' AND NOT TAG=$table)",
         [&](std::int64_t v) { return not_own.contains(v); }},
        {select_all + "v IN FIND(TAG='vals' AND TAG=$table) AND v > 3",
         [&](std::int64_t v) { return own.contains(v) && v > 3; }},
        {select_all + "v IN FIND(TAG='vals' AND NOT TAG=$table) OR v = 9",
         [&](std::int64_t v) { return not_own.contains(v) || v == 9; }},
    };
    for (const auto& row : selects) {
        SCOPED_TRACE(row.text);
        const mvl::query::testing::ran out = run_bounded(r, row.text);
        ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
        std::vector<std::string> expected;
        for (std::int64_t v = 0; v < 10; ++v)
            if (row.keeps(v)) expected.push_back(std::to_string(v));
        std::vector<std::string> got;
        for (const std::string& line : out.rows) got.push_back(line.substr(line.rfind(' ') + 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << ::testing::PrintToString(out.rows);
    }
    // In order, each on what the rows before it left of "rows" (v = 0 .. 9).
    const struct {
        std::string text;
        std::vector<std::string> left;  // the v of "rows" after it
        std::string message;            // empty: the statement runs
    } rows[] = {
        // "rows" takes the values tagged with its name, 3 and 7.
        {delete_all + "FIND(TAG='vals' AND TAG=$table)", {"0", "1", "2", "4", "5", "6", "8", "9"}, ""},
        // Every table but "rows" and h5 takes all four, 40,001 filings: "rows" takes 5 and 8.
        {delete_all + "FIND(TAG='vals' AND NOT TAG=$table)", {"0", "1", "2", "4", "6", "9"}, ""},
        {delete_all + "FIND(TAG='m' AND NOT TAG=$table)", {"0", "1", "2", "4", "6", "9"}, refused},
        {"SELECT v FROM FIND(TAG='m')" + day + " WHERE v IN FIND(TAG='m' AND NOT TAG=$table)",
         {"0", "1", "2", "4", "6", "9"},
         refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto before = requests_by_id(r);
        const mvl::query::testing::ran out = run_bounded(r, row.text);
        const auto sent = added(before, requests_by_id(r));
        const auto count_of = [&](std::uint16_t id) { return sent.contains(id) ? sent.at(id) : 0; };
        if (!row.message.empty()) {
            EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
            EXPECT_EQ(out.message, row.message);
            EXPECT_TRUE(out.rows.empty());
            // Refused once the tags are known: no value read, no row asked for or removed.
            for (const std::uint16_t id : {entry_read, select_message, delete_message})
                EXPECT_EQ(count_of(id), 0u) << id;
        } else {
            ASSERT_EQ(out.status, MVL_SUCCESS) << out.message.substr(0, 300);
            // The four "vals" entries read once, whatever the tables they are filed under.
            EXPECT_EQ(count_of(entry_read), 4u);
        }
        const mvl::query::testing::ran left = mvl::query::testing::query(r, "SELECT v FROM rows" + day);
        ASSERT_EQ(left.status, MVL_SUCCESS) << left.message;
        std::vector<std::string> got;
        for (const std::string& line : left.rows) got.push_back(line.substr(line.rfind(' ') + 1));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, row.left) << ::testing::PrintToString(left.rows);
    }
}

// A row of a table to pivot: at i nanoseconds past midnight, k = i % values, v = rows - i, w = 1.
struct pivot_row {
    std::size_t i;
    std::int64_t k;
    std::int64_t v;
};

std::vector<pivot_row> pivot_rows(std::size_t rows, std::size_t values) {
    std::vector<pivot_row> out;
    for (std::size_t i = 0; i < rows; ++i)
        out.push_back({i, static_cast<std::int64_t>(i % values), static_cast<std::int64_t>(rows - i)});
    return out;
}

void pivot_table(entry_ring& r, const std::string& name, const std::vector<pivot_row>& rows) {
    ASSERT_EQ(mvl::query::testing::query(r, "CREATE TABLE " + name + " (k INT64, v INT64, w INT64)").status,
              MVL_SUCCESS);
    for (std::size_t first = 0; first < rows.size(); first += 2'000) {
        std::string insert = "INSERT INTO " + name + " ($timestamp, k, v, w) VALUES ";
        for (std::size_t at = first; at < std::min(rows.size(), first + 2'000); ++at)
            insert.append(at == first ? "" : ",")
                .append(
                    fmt::format("(2020-01-01T00:00:00.{:09},{},{},1)", rows[at].i, rows[at].k, rows[at].v));
        ASSERT_EQ(mvl::query::testing::query(r, insert).status, MVL_SUCCESS);
    }
}

// The line of a pivoted row: a value's v and w at its own value's place, NULL at every other.
std::string pivoted_line(const pivot_row& row, std::int64_t values) {
    std::string line;
    for (std::int64_t k = 0; k < values; ++k)
        line.append(k == 0 ? "" : " | ").append(k == row.k ? fmt::format("{} | 1", row.v) : "NULL | NULL");
    return line;
}

TEST(HostileStatements, PivotedColumnsAreCappedBeforeAnyIsBuilt) {
    entry_ring r(3);
    ASSERT_EQ(mvl_option_set_timeout(r.opened.h, statement_timeout_ms), MVL_SUCCESS);
    // Two pivoted columns a value: one value past half the cap is past it. Table q holds three
    // rows of each of its values, at times apart.
    const std::size_t values = mvl::query::max_pivot_columns / 2 + 1;
    const std::vector<pivot_row> many = pivot_rows(values, values);
    const std::vector<pivot_row> thrice = pivot_rows(3'000, 1'000);
    pivot_table(r, "p", many);
    pivot_table(r, "q", thrice);
    if (HasFatalFailure()) return;
    const std::string refused = "The PIVOT makes more than " + std::to_string(mvl::query::max_pivot_columns) +
                                " columns (its values times the pivoted columns); narrow the time range or "
                                "the condition.";
    const struct {
        std::string from;
        std::int64_t below;  // the condition keeps the values k < below; 0: refused
    } rows[] = {{"p", 0}, {"q", 3}, {"q", 1'000}};
    // As it comes, sorted by a pivoted column, and the first three of that order.
    const std::string shapes[] = {"", " ORDER BY v", " ORDER BY v LIMIT 3"};
    for (const auto& row : rows) {
        const std::string where = row.below == 0 ? "" : " WHERE k < " + std::to_string(row.below);
        const std::string text =
            "SELECT k, v, w FROM " + row.from + " IN RANGE(2020-01-01, +1d)" + where + " PIVOT ON k";
        SCOPED_TRACE(text);
        std::vector<mvl::query::testing::ran> outs;
        for (const std::string& shape : shapes) outs.push_back(run_bounded(r, text + shape));
        if (row.below == 0) {
            for (const auto& out : outs) {
                EXPECT_EQ(out.status, MVL_E_INVALID_QUERY);
                EXPECT_EQ(out.message, refused);
                EXPECT_TRUE(out.rows.empty());
            }
            continue;
        }
        for (const auto& out : outs) ASSERT_EQ(out.status, MVL_SUCCESS) << out.message;
        // ORDER BY a pivoted column sorts by the smallest of its new columns that is not NULL: here
        // a row's own v, which falls as time goes on. The sort is stable.
        std::vector<pivot_row> kept;
        std::copy_if(thrice.begin(), thrice.end(), std::back_inserter(kept),
                     [&](const pivot_row& p) { return p.k < row.below; });
        std::multiset<std::string> every;
        for (const pivot_row& p : kept) every.insert(pivoted_line(p, row.below));
        std::stable_sort(kept.begin(), kept.end(),
                         [](const pivot_row& a, const pivot_row& b) { return a.v < b.v; });
        std::vector<std::string> sorted;
        for (const pivot_row& p : kept) sorted.push_back(pivoted_line(p, row.below));
        EXPECT_EQ(std::multiset(outs[0].rows.begin(), outs[0].rows.end()), every);
        EXPECT_EQ(outs[1].rows, sorted);
        // The sort is not the time order, so three rows cut before it would show.
        ASSERT_GE(sorted.size(), 3u);
        EXPECT_EQ(outs[2].rows, std::vector(sorted.begin(), sorted.begin() + 3));
    }
}

}  // namespace hostile_statements_cluster_test
