// mvl_query against stand-in nodes: the result a caller reads for parse failures, failed and
// successful statements; CREATE TABLE and INSERT INTO end to end; the retry of a conflict.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "client/requests/symbol_keys.h"
#include "query/grammar/parse_query.h"
#include "tests/entries/entry_ring_testing.h"

namespace run_query_cluster_test {

using mvl::entries::testing::entry_ring;

// Sends statements through mvl_query and judges them by the status, result and message the caller
// gets, by the traffic the nodes logged, and by the entries and columns they hold afterwards. Logs
// add up over statements, so a test that counts traffic clears them just before the statement it
// measures. Faults are likewise armed on a node ahead of the statement that is to meet them.
// Stored data is read straight from the nodes and not through a SELECT, so these checks do not
// lean on the read path.
constexpr std::uint16_t create_table_message = 110;
constexpr std::uint16_t entry_operation = 8;
constexpr std::uint8_t timestamp_alternative = 1;

struct ran {
    mvl_error_t status = MVL_SUCCESS;
    mvl_query_result_t* result = nullptr;
    // Gives the empty string both for no result and for a result without text, so a test that
    // cares about the difference must look at the pointer too. The text is copied by its length,
    // and the copy outlives the result.
    std::string message() const {
        return result == nullptr || result->message == nullptr
                   ? ""
                   : std::string(result->message, result->message_length);
    }
};

ran query(entry_ring& r, const std::string& text) {
    ran out;
    // Starting from a pointer that is not null lets a later check for nullptr prove that the call
    // stored null and did not just leave the variable alone. The address must not be read.
    out.result = reinterpret_cast<mvl_query_result_t*>(1);  // overwritten by every call
    out.status = mvl_query(r.opened.h, text.c_str(), &out.result);
    return out;
}

// Counts incoming frames over all nodes by the index of the message variant. An entry without a
// message is skipped before its index is read. The number is not a message number such as
// received() takes.
std::size_t frames_of(entry_ring& r, std::uint8_t alternative) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < r.cluster->size(); ++i)
        for (const auto& e : r.cluster->node(i).log().entries(mvl::testing::direction::in))
            n += e.message && e.message->index() == alternative ? 1 : 0;
    return n;
}

// Empties only the logs: tables, stored rows and armed faults stay for the next statement.
void clear_logs(entry_ring& r) {
    for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).log().clear();
}

TEST(RunQuery, ResultsOfParseFailuresFailuresAndSuccesses) {
    entry_ring r(1);
    {
        const std::string text = "SELECT x FROM t LIMIT -1";
        // The text is also parsed directly, so that the message from mvl_query can be compared
        // with the parser's own and no wording is fixed here. For this text parse_query returns
        // true and fills the message, so true must not be read as success.
        mvl::query::ast::parsed_statement statement;
        std::string grammar_message;
        ASSERT_TRUE(
            mvl::query::parse_query(text.data(), text.data() + text.size(), statement, grammar_message));
        const ran q = query(r, text);
        EXPECT_EQ(q.status, MVL_E_INVALID_QUERY);
        ASSERT_NE(q.result, nullptr);
        EXPECT_EQ(q.result->column_count, 0u);
        EXPECT_EQ(q.result->columns, nullptr);
        EXPECT_EQ(q.result->row_count, 0u);
        EXPECT_EQ(q.result->rows, nullptr);
        EXPECT_FALSE(grammar_message.empty());
        EXPECT_EQ(q.message(), grammar_message);
        // The message lies behind the result pointer, so the release comes after the last look at
        // it.
        mvl_release(r.opened.h, q.result);
    }
    {
        // Three messages recorded by one failing step, joined in order.
        const ran q = query(r, "CREATE TABLE t (b INT64, c INT64, a INT64, b INT64, a INT64, c INT64)");
        EXPECT_EQ(q.status, MVL_E_INVALID_QUERY);
        // The lines follow the column names and not the positions: 'a' comes first although the
        // pair of 'b' starts further left. Positions count from 1.
        EXPECT_EQ(q.message(),
                  "The 3rd and 5th columns are the same ('a').\n"
                  "The 1st and 4th columns are the same ('b').\n"
                  "The 2nd and 6th columns are the same ('c').");
        mvl_release(r.opened.h, q.result);
    }
    {
        const ran created = query(r, "CREATE TABLE t (a INT64)");
        EXPECT_EQ(created.status, MVL_SUCCESS);
        EXPECT_EQ(created.result, nullptr);
        // A failure without message: its status and no result.
        const ran again = query(r, "CREATE TABLE t (a INT64)");
        EXPECT_EQ(again.status, MVL_E_ALIAS_ALREADY_EXISTS);
        EXPECT_EQ(again.result, nullptr);
    }
    {
        // The market statements' arguments are checked before anything is sent, and so is the
        // engine (NASDAQ has none).
        const std::string head = "ORDERBOOK FULL (ENGINE=COINBASE, PRODUCT='A-B', QUERY=(SELECT * FROM t)) ";
        // Differs from head only in the engine, so a different status can come only from that. The
        // 60s step over one day makes 1440 samples, far below the limit, while the 1ns step used
        // with head makes 86400000000000.
        const std::string nasdaq = "ORDERBOOK FULL (ENGINE=NASDAQ, PRODUCT='A-B', QUERY=(SELECT * FROM t)) ";
        const struct {
            std::string text;
            mvl_error_t status;
            std::string message;
        } rows[] = {
            {nasdaq + "AT 2021-01-01", MVL_E_NOT_IMPLEMENTED, ""},
            {nasdaq + "IN RANGE(2021-01-01, 2021-01-02, 60s)", MVL_E_NOT_IMPLEMENTED, ""},
            {head + "IN RANGE(2021-01-01, 2021-01-02, 1ns)", MVL_E_INVALID_ARGUMENT,
             "The step of the ORDERBOOK range makes more than 1000000 samples."},
            {"SLIPPAGE((" + nasdaq + "AT 2021-01-01), BUY, 1)", MVL_E_NOT_IMPLEMENTED, ""},
            {"SLIPPAGE((" + head + "AT 2021-01-01), BUY, 0)", MVL_E_INVALID_ARGUMENT,
             "The SLIPPAGE quantity must be a finite number above 0, not 0."},
        };
        for (const auto& row : rows) {
            clear_logs(r);
            const ran market = query(r, row.text);
            EXPECT_EQ(market.status, row.status) << row.text;
            EXPECT_EQ(market.message(), row.message) << row.text;
            // 8 and 9 are variant indexes here; entry_operation is also 8 but belongs to the
            // message numbers.
            EXPECT_EQ(frames_of(r, 8) + frames_of(r, 9), 0u) << row.text;
            mvl_release(r.opened.h, market.result);
        }
    }
    // A result left unreleased is named in the handle's leak report.
    const ran kept = query(r, "SELECT x FROM t LIMIT -1");
    ASSERT_NE(kept.result, nullptr);
    const auto report = r.h().objects().leak_report();
    std::string all;
    for (const auto& line : report) all += line + "\n";
    EXPECT_NE(all.find("query result"), std::string::npos) << all;
    // The results above were released, so the one tracked key is the result kept here. A forgotten
    // release earlier in the test would show up in this count.
    EXPECT_EQ(r.h().objects().key_count(), 1u);
}

TEST(RunQuery, CreateTable) {
    entry_ring r(3);
    struct row {
        const char* text;
        mvl_error_t status;
        std::string message;
        bool sends;
    };
    // The order matters because all rows share one ring: the refusals come while t does not exist,
    // then t is created, and the last row meets the existing table and succeeds. Where two columns
    // are reserved, only the first is named.
    const row rows[] = {
        {"CREATE TABLE t (a INT64, b DOUBLE, a BLOB)", MVL_E_INVALID_QUERY,
         "The 1st and 3rd columns are the same ('a').", false},
        {"CREATE TABLE \"$t\" (a INT64)", MVL_E_RESERVED_ALIAS, "Got reserved table name '$t'.", false},
        {"CREATE TABLE t (\"$c\" INT64, \"$d\" INT64)", MVL_E_RESERVED_ALIAS, "Got reserved column '$c'.",
         false},
        {"CREATE TABLE t (s SYMBOL(\"$sy\"))", MVL_E_RESERVED_ALIAS, "Got reserved column '$sy'.", false},
        {"CREATE TABLE t (a INT64, s SYMBOL(sy))", MVL_SUCCESS, "", true},
        {"CREATE TABLE IF NOT EXISTS t (a INT64)", MVL_SUCCESS, "", true},
    };
    for (const row& w : rows) {
        clear_logs(r);
        const ran q = query(r, w.text);
        EXPECT_EQ(q.status, w.status) << w.text;
        EXPECT_EQ(q.message(), w.message) << w.text;
        // Compares only whether the message arrived at all, so the number of nodes or repeats does
        // not matter.
        EXPECT_EQ(r.received(create_table_message) > 0, w.sends) << w.text;
        // Without tags there is no transaction: no timestamp, no transaction step.
        EXPECT_EQ(frames_of(r, timestamp_alternative), 0u) << w.text;
        EXPECT_EQ(r.received(entry_operation), 0u) << w.text;
        mvl_release(r.opened.h, q.result);
    }
    ASSERT_TRUE(r.cluster->entry("t"));

    clear_logs(r);
    const ran tagged = query(r, "CREATE TABLE IF NOT EXISTS u (a INT64) WITH TAGS = ['x', 'y']");
    EXPECT_EQ(tagged.status, MVL_SUCCESS);
    EXPECT_EQ(tagged.result, nullptr);
    EXPECT_TRUE(r.cluster->entry("u"));
    // Each tag has its own entry, whose name holds the tag and then the table.
    EXPECT_TRUE(r.cluster->entry("..tag.'x'.'u'.tag"));
    EXPECT_TRUE(r.cluster->entry("..tag.'y'.'u'.tag"));
    // One timestamp request serves both tags, so they are attached in a single transaction.
    EXPECT_EQ(frames_of(r, timestamp_alternative), 1u);
    EXPECT_GT(r.received(entry_operation), 0u);
    // Over an existing table the tags go to it.
    const ran again = query(r, "CREATE TABLE IF NOT EXISTS t (a INT64) WITH TAGS = ['z']");
    EXPECT_EQ(again.status, MVL_SUCCESS);
    EXPECT_TRUE(r.cluster->entry("..tag.'z'.'t'.tag"));
}

// Each column's values as the nodes keep them, by (shard start, offset), as text.
std::map<std::string, std::vector<std::string>> kept_columns(entry_ring& r, const std::string& table) {
    // The inner map sorts by shard start and then offset, which gives time order whatever node a
    // value came from. A cell written twice is kept once, so this function cannot reveal
    // duplicates; stored_values does that. Rows that a test wants to tell apart need different
    // times.
    std::map<std::string, std::map<std::pair<std::int64_t, std::int64_t>, std::string>> by_time;
    const std::string prefix = "..ts." + table + ".bkt.";
    for (std::size_t n = 0; n < r.cluster->size(); ++n)
        for (const std::string& bucket : r.cluster->node(n).shards().buckets()) {
            // Tests for a prefix. The fixed text after the table name keeps a table called tt from
            // matching t.
            if (bucket.rfind(prefix, 0) != 0) continue;
            for (const auto& w : r.cluster->node(n).shards().bucket(bucket))
                for (const auto& c : w.columns)
                    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
                        // Offsets and values run in parallel, so index i means the same row in
                        // both.
                        std::string text = std::visit(
                            [&](const auto& values) -> std::string {
                                using T = typename std::decay_t<decltype(values)>::value_type;
                                if constexpr (std::is_same_v<T, std::int64_t>)
                                    return std::to_string(values[i]);
                                if constexpr (std::is_same_v<T, double>) return fmt::format("{}", values[i]);
                                if constexpr (std::is_same_v<T, std::string>) return values[i];
                                // Nanoseconds are printed without padding: half a second gives
                                // .500000000, but 5 ns would give .5, so the text is not a decimal
                                // fraction.
                                if constexpr (std::is_same_v<T, mvl::timespec>)
                                    return fmt::format("{}.{}", values[i].seconds, values[i].nanoseconds);
                            },
                            c.values);
                        by_time[c.name][{w.shard_start_ms, c.offsets[i]}] = text;
                    }
        }
    // A column that no node holds has no key, so an empty map means nothing was stored, and at()
    // throws for a missing column.
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& [name, values] : by_time)
        for (const auto& [at, text] : values) out[name].push_back(text);
    return out;
}

// The table here is the symbol table named in SYMBOL(...), not the table that holds the column. If
// the name has no entry, the returned text can equal no stored code, so the comparison fails and
// says why.
std::string symbol_code(entry_ring& r, const std::string& table, const std::string& name) {
    const std::string alias = mvl::client::symbol_sym_prefix(table) + name;
    const auto e = r.cluster->entry(alias);
    return e ? std::to_string(e->value) : "no code for " + name;
}

TEST(RunQuery, InsertInto) {
    entry_ring r(3);
    ASSERT_EQ(
        query(r, "CREATE TABLE t (d DOUBLE, i INT64, m TIMESTAMP, s STRING, b BLOB, y SYMBOL(syms))").status,
        MVL_SUCCESS);
    struct row {
        const char* text;
        mvl_error_t status;
        std::string message;
    };
    // A bare number in a time column is read as a year: 2021 is taken, while 999 and 10000 fall
    // just outside the four-digit years. Row and column positions in the messages count from 1,
    // and $timestamp counts as a column.
    const row refusals[] = {
        {"INSERT INTO t ($timestamp) VALUES (2021)", MVL_E_INVALID_QUERY,
         "At least one column must be specified (apart from $timestamp)."},
        {"INSERT INTO t ($timestamp, z) VALUES (2021, 1)", MVL_E_COLUMN_NOT_FOUND,
         "Could not find column 'z'."},
        {"INSERT INTO t ($timestamp, i, i) VALUES (2021, 1, 1)", MVL_E_INVALID_QUERY,
         "The 2nd and 3rd columns are the same ('i')."},
        {"INSERT INTO nowhere ($timestamp, i) VALUES (2021, 1)", MVL_E_ALIAS_NOT_FOUND,
         "Could not find table 'nowhere'.\nCould not list table columns."},
        {"INSERT INTO t ($timestamp, i) VALUES (999, 1)", MVL_E_INCOMPATIBLE_TYPE,
         "Invalid value for column '$timestamp' in row 1."},
        {"INSERT INTO t ($timestamp, i) VALUES (10000, 1)", MVL_E_INCOMPATIBLE_TYPE,
         "Invalid value for column '$timestamp' in row 1."},
        {"INSERT INTO t ($timestamp, i) VALUES (2021, 1.5)", MVL_E_INCOMPATIBLE_TYPE,
         "Invalid value for column 'i' in row 1."},
        {"INSERT INTO t ($timestamp, s) VALUES (2021, 1)", MVL_E_INCOMPATIBLE_TYPE,
         "Invalid value for column 's' in row 1."},
        // A column list without $timestamp is refused by name.
        {"INSERT INTO t (i, d) VALUES (2021, 1)", MVL_E_INVALID_QUERY,
         "Missing column '$timestamp': every row needs its time."},
    };
    for (const row& w : refusals) {
        const ran q = query(r, w.text);
        EXPECT_EQ(q.status, w.status) << w.text;
        EXPECT_EQ(q.message(), w.message) << w.text;
        mvl_release(r.opened.h, q.result);
    }
    // All refusals went to the same ring, so one look here shows that none of them left part of a
    // row behind.
    EXPECT_TRUE(kept_columns(r, "t").empty());

    // The columns are listed in another order than in CREATE TABLE, with $timestamp in second
    // place, so values must be matched by name. The rows are at :00, :02 and :01, so they must
    // also be sorted by time.
    const ran inserted = query(r,
                               "INSERT INTO t (d, $timestamp, i, m, s, b, y) VALUES "
                               "(1, 2021, 5, 2020, 'x', 'bb', 'sym1'), "
                               "(1.5, 2021-01-01T00:00:02, NULL, NULL, 'x', NULL, 'sym2'), "
                               "(NULL, 2021-01-01T00:00:01, -3, 2021-01-01T00:00:00.5, NULL, 'c', 'sym1')");
    EXPECT_EQ(inserted.status, MVL_SUCCESS);
    EXPECT_EQ(inserted.result, nullptr);
    const auto kept = kept_columns(r, "t");
    // The codes are looked up after the INSERT, because it is this statement that brings sym1 and
    // sym2 into use.
    const std::string s1 = symbol_code(r, "syms", "sym1");
    const std::string s2 = symbol_code(r, "syms", "sym2");
    // Rows in time order: 2021-01-01T00:00:00, :01, :02.
    const std::string min = std::to_string(std::numeric_limits<std::int64_t>::min());
    const std::string null_time = min + "." + min;
    // The row written last, at :01, stands second. NULL is kept as nan for a double, as the
    // smallest int64 for an integer, as that value in both parts of a time, and as empty text for
    // a string or blob.
    EXPECT_EQ(kept.at("d"), (std::vector<std::string>{"1", "nan", "1.5"}));
    EXPECT_EQ(kept.at("i"), (std::vector<std::string>{"5", "-3", min}));
    EXPECT_EQ(kept.at("m"), (std::vector<std::string>{"1577836800.0", "1609459200.500000000", null_time}));
    EXPECT_EQ(kept.at("s"), (std::vector<std::string>{"x", "", "x"}));
    EXPECT_EQ(kept.at("b"), (std::vector<std::string>{"bb", "c", ""}));
    // sym1 occurs in two rows and must give the same code in both.
    EXPECT_EQ(kept.at("y"), (std::vector<std::string>{s1, s1, s2}));
}

TEST(RunQuery, AConflictRunsTheQueryAgainOnAFreshContext) {
    // With a single node, the faults armed on node 0 are sure to meet the requests.
    entry_ring r(1);
    ASSERT_EQ(query(r, "CREATE TABLE t (i INT64)").status, MVL_SUCCESS);
    clear_logs(r);
    constexpr std::uint64_t kernel_conflict = 3;
    r.cluster->node(0).faults().kernel_error(
        kernel_conflict, mvl::testing::fault_trigger::on_alternative(timestamp_alternative));
    const ran q = query(r, "INSERT INTO t ($timestamp, i) VALUES (2021, 7)");
    EXPECT_EQ(q.status, MVL_SUCCESS);
    // The refused attempt's, then the second attempt's and its column fetch's.
    EXPECT_EQ(frames_of(r, timestamp_alternative), 3u);
    EXPECT_EQ(kept_columns(r, "t").at("i"), std::vector<std::string>{"7"});

    // An attempt that failed with messages registered its result; the retry gives it back, so
    // only the last attempt's result (none here) stays tracked.
    constexpr std::uint16_t describe_table = 117;
    r.cluster->node(0).faults().kernel_error(kernel_conflict,
                                             mvl::testing::fault_trigger::on_message(describe_table));
    // A baseline is taken because only the change matters, not how many keys the ring already
    // tracks.
    const std::size_t before = r.h().objects().key_count();
    clear_logs(r);
    // Another year than the first INSERT, so that 8 gets a cell of its own in kept_columns and
    // comes after 7.
    const ran retried = query(r, "INSERT INTO t ($timestamp, i) VALUES (2022, 8)");
    EXPECT_EQ(retried.status, MVL_SUCCESS);
    // The caller sees the outcome of the last attempt alone; nothing of the refused one comes
    // through.
    EXPECT_EQ(retried.result, nullptr);
    // The refused fetch, then the second attempt's fetch and its column fetch.
    EXPECT_EQ(r.received(describe_table), 3u);
    EXPECT_EQ(r.h().objects().key_count(), before);
    EXPECT_EQ(kept_columns(r, "t").at("i"), (std::vector<std::string>{"7", "8"}));
}

// The int64 values of column i that the nodes keep for the table, every write counted.
std::vector<std::int64_t> stored_values(entry_ring& r, const std::string& table) {
    std::vector<std::int64_t> out;
    // The lambda is called on the spot and returns one vector with the writes of all nodes. The
    // range-for holds that vector for the whole loop, so the pointers taken into it stay valid.
    for (const auto& w : [&] {
             std::vector<mvl::testing::shard_write> all;
             for (std::size_t n = 0; n < r.cluster->size(); ++n) {
                 const auto mine = r.cluster->node(n).shards().table_writes(table);
                 all.insert(all.end(), mine.begin(), mine.end());
             }
             return all;
         }())
        for (const auto& c : w.columns)
            if (const auto* v = std::get_if<std::vector<std::int64_t>>(&c.values); v && c.name == "i")
                out.insert(out.end(), v->begin(), v->end());
    // Nodes are visited in index order, not by time, so the values are sorted before comparing.
    // Duplicates are kept: a row stored twice makes 31 values where 30 are expected.
    std::sort(out.begin(), out.end());
    return out;
}

// A node answering conflicts to the shard messages of an INSERT: the blocks it refused are known
// not stored and go again, the blocks other nodes stored never do, so each row is stored once;
// when no row was stored the statement is run again and succeeds, each row once.
TEST(RunQuery, AnInsertSendsAgainOnlyWhatWasRefused) {
    constexpr std::int64_t first_second = 1'609'459'200;  // 2021-01-01T00:00:00
    constexpr std::uint16_t table_shard_push = 128;
    std::string values;
    // Row k lies k seconds after the start and holds the value k, so a missing or doubled row can
    // be told from the value alone.
    for (int k = 0; k < 30; ++k) values += fmt::format("{}(2021-01-01T00:00:{:02}, {})", k ? ", " : "", k, k);
    std::vector<std::int64_t> all(30);
    for (int k = 0; k < 30; ++k) all[k] = k;
    {
        entry_ring r(3);
        // Shards of one second give each of the 30 rows its own shard, which spreads them over the
        // nodes.
        ASSERT_EQ(query(r, "CREATE TABLE t (i INT64) SHARD_SIZE = 1s").status, MVL_SUCCESS);
        std::size_t refused_rows = 0;
        for (int k = 0; k < 30; ++k) {
            // The bucket name ends in the shard start in milliseconds, padded to 18 digits: k = 0
            // gives 000001609459200000.
            const std::string bucket = fmt::format("..ts.t.bkt.{:018}", (first_second + k) * 1000);
            // The id is made from the name with its terminating zero, hence size() + 1; without it
            // the owner worked out here would be that of another key.
            refused_rows += r.cluster->owner_of(mvl::chord::make_id(bucket.c_str(), bucket.size() + 1)) == 1;
        }
        // Node 1 must own some of the rows but not all, or the statement would not mix refused
        // blocks with stored ones.
        ASSERT_NE(refused_rows, 0u);
        ASSERT_NE(refused_rows, 30u);
        r.cluster->node(1).faults().conflict(mvl::testing::fault_trigger::on_message(table_shard_push, 3));
        const ran q = query(r, "INSERT INTO t ($timestamp, i) VALUES " + values);
        EXPECT_EQ(q.status, MVL_SUCCESS) << q.message();
        mvl_release(r.opened.h, q.result);
        EXPECT_EQ(stored_values(r, "t"), all) << "every row, once";
    }
    {
        // A fresh ring, so that neither rows nor faults of the first case carry over.
        entry_ring r(3);
        ASSERT_EQ(query(r, "CREATE TABLE t (i INT64) SHARD_SIZE = 1h").status, MVL_SUCCESS);
        // With one-hour shards all 30 rows fall into the shard that starts at the first second, so
        // a single node owns them and its refusal leaves no row stored.
        const std::string bucket = fmt::format("..ts.t.bkt.{:018}", first_second * 1000);
        const std::size_t owner = r.cluster->owner_of(mvl::chord::make_id(bucket.c_str(), bucket.size() + 1));
        r.cluster->node(owner).faults().conflict(
            mvl::testing::fault_trigger::on_message(table_shard_push, 2));
        const ran q = query(r, "INSERT INTO t ($timestamp, i) VALUES " + values);
        EXPECT_EQ(q.status, MVL_SUCCESS);
        EXPECT_EQ(stored_values(r, "t"), all);
    }
}

}  // namespace run_query_cluster_test
