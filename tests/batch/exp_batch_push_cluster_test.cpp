// mvl_exp_batch_push through its C entry against stand-in nodes: every mode reads back as written,
// rows out of order are sorted without touching the caller's arrays, schemas are fetched once or
// twice and handed out, symbol columns and where-duplicate names reach the shards, and conflicts,
// clock skews and dropped connections are pushed again only where no row can be written twice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "client/api.h"
#include "client/requests/symbol_keys.h"
#include "tests/batch/exp_batch_push_testing.h"

namespace exp_batch_push_cluster_test {

using mvl::batch_testing::expected_rows;
using mvl::batch_testing::five_column_table;
using mvl::batch_testing::kept_rows;
using mvl::batch_testing::push_cluster;
using mvl::testing::fault_trigger;

// These message ids serve two purposes below: they select the requests a node's fault strikes, and
// they pick the log entries that requests_of counts. Asynchronous pushes go by a different id,
// 146, written out where the conflict test needs it.
constexpr std::uint16_t table_info_message = 117;
constexpr std::uint16_t shard_push_message = 144;
// Expected in place of a symbol code wherever the caller's string is empty. Being the lowest
// 64-bit value, it can't be confused with the 0 that the lookups below return for a name without
// an entry.
constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

// Derives each row from its second: 3 gives 0.75, 30, the time {3, 7}, "s3" and "b3", so equal
// seconds give equal rows. Rows keep the order given. The shard size decides how many writes
// follow: at 1000 ms the seconds 1 and 2 fall into two shards, while at 10'000 ms the seconds
// below 10 share one, which the tests expecting a single write depend on.
five_column_table table_of(const std::string& name, std::initializer_list<std::int64_t> seconds,
                           std::int64_t shard_ms = 1000) {
    five_column_table t(name);
    t.shard_ms = shard_ms;
    for (const std::int64_t s : seconds)
        t.add_row({s, 0}, static_cast<double>(s) / 4, s * 10, {s, 7}, fmt::format("s{}", s),
                  fmt::format("b{}", s));
    t.seal();
    return t;
}

// Pushes several tables in one call. The records hold pointers into the five_column_table objects,
// so those must outlive the call. With schemas left null the caller asks for no schemas back.
mvl_error_t push(push_cluster& c, mvl_exp_batch_push_mode_t mode, std::vector<five_column_table*> tables,
                 const mvl_exp_batch_push_table_schema** schemas = nullptr) {
    std::vector<mvl_exp_batch_push_table> records;
    for (five_column_table* t : tables) {
        // Sealing has to come before the next line, because the record is a copy and takes
        // whatever state the table has at that moment.
        t->seal();
        records.push_back(t->table);
    }
    return mvl_exp_batch_push(c.c_handle(), mode, records.data(), schemas, records.size());
}

// Looks through the buckets of every node, so a test needn't work out which node owns a shard. The
// result is ordered by node and bucket, not by time: callers either expect exactly one write or
// sort what they derive from it. The entries are copies, so a later push doesn't change a vector
// already returned.
std::vector<mvl::testing::shard_write> writes_of(push_cluster& c, const std::string& table) {
    std::vector<mvl::testing::shard_write> all;
    for (std::size_t n = 0; n < c.nodes->size(); ++n)
        for (const std::string& bucket : c.nodes->node(n).shards().buckets())
            for (const auto& w : c.nodes->node(n).shards().bucket(bucket))
                if (w.table == table) all.push_back(w);
    return all;
}

TEST(ExpBatchPushEntry, EveryModeReadsBackAsWritten) {
    push_cluster c(3);
    const mvl_exp_batch_push_mode_t modes[] = {MVL_EXP_BATCH_PUSH_TRANSACTIONAL, MVL_EXP_BATCH_PUSH_TRUNCATE,
                                               MVL_EXP_BATCH_PUSH_FAST, MVL_EXP_BATCH_PUSH_ASYNC};
    for (const auto mode : modes) {
        // Each mode gets a table of its own, so rows read back for one mode can't come from
        // another.
        const std::string name = fmt::format("mode{}", static_cast<int>(mode));
        // Six unsorted rows over five shards of 1 s. Second 3 occurs twice with equal values, and
        // both rows must come back.
        five_column_table t = table_of(name, {9, 3, 5, 1, 7, 3});
        // A truncating push also needs the time ranges it replaces. This one, from 0 s to 10 s,
        // covers the rows, which lie between 1 s and 9 s.
        if (mode == MVL_EXP_BATCH_PUSH_TRUNCATE) t.ranges = {{{0, 0}, {10, 0}}};
        c.seed_five_columns(t);
        ASSERT_EQ(push(c, mode, {&t}), MVL_SUCCESS) << name << ": " << c.h->last_message();
        EXPECT_EQ(kept_rows(*c.nodes, name), expected_rows(t)) << name;
        EXPECT_EQ(t.timestamps[0].tv_sec, 9) << name << ": the caller's rows stay as they were";
    }
}

TEST(ExpBatchPushEntry, RowsOutOfOrderArePushedSortedAndTheCallersArraysStayUnchanged) {
    push_cluster c(3);
    // With shards of 10 s the four rows make one write, so the order inside that write shows the
    // sorting directly.
    five_column_table late = table_of("late", {3, 1, 2, 1}, 10'000);
    five_column_table sorted = table_of("sorted", {1, 1, 2}, 10'000);
    c.seed_five_columns(late);
    c.seed_five_columns(sorted);
    // Both tables travel in the same call, one already in order and one not, so sorting one must
    // not disturb the other.
    ASSERT_EQ(push(c, MVL_EXP_BATCH_PUSH_FAST, {&sorted, &late}), MVL_SUCCESS) << c.h->last_message();

    const auto writes = writes_of(c, "late");
    ASSERT_EQ(writes.size(), 1u);
    // Offsets are nanoseconds from the start of the shard, here 0 s, so the row at 3 s has offset
    // 3'000'000'000. The caller's order 3, 1, 2, 1 has become 1, 1, 2, 3.
    EXPECT_EQ(writes[0].offsets,
              (std::vector<std::int64_t>{1'000'000'000, 1'000'000'000, 2'000'000'000, 3'000'000'000}));
    // The two rows at 1 s keep their order: the second row of the caller, then the fourth.
    EXPECT_EQ(std::get<std::vector<std::string>>(writes[0].columns[3].values),
              (std::vector<std::string>{"s1", "s1", "s2", "s3"}));
    // The values must move together with their timestamps. Position 1 is the integer column, which
    // the caller holds as 30, 10, 20, 10.
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(writes[0].columns[1].values),
              (std::vector<std::int64_t>{10, 10, 20, 30}));
    // Checked after the push, on the same arrays the records pointed to: an in-place sort would
    // show up here.
    std::vector<std::int64_t> seconds;
    for (const auto& ts : late.timestamps) seconds.push_back(ts.tv_sec);
    EXPECT_EQ(seconds, (std::vector<std::int64_t>{3, 1, 2, 1}));
    EXPECT_EQ(late.ints, (std::vector<std::int64_t>{30, 10, 20, 10}));
    EXPECT_EQ(kept_rows(*c.nodes, "sorted"), expected_rows(sorted));
}

TEST(ExpBatchPushEntry, SchemasAreFetchedTwiceHandedOutAndThenFetchedOnce) {
    push_cluster c(3);
    five_column_table t = table_of("t", {1, 2});
    five_column_table u = table_of("u", {3});
    // A shard size different from that of t lets the checks below tell which schema belongs to
    // which table.
    u.shard_ms = 60'000;
    c.seed_five_columns(t);
    c.seed_five_columns(u);

    // Not asked for: fetched twice, nothing registered.
    ASSERT_EQ(push(c, MVL_EXP_BATCH_PUSH_FAST, {&t, &u}), MVL_SUCCESS) << c.h->last_message();
    // Two tables times two fetches. The count runs over the life of the cluster, which is why the
    // later checks expect 8 and then 10 rather than starting again.
    EXPECT_EQ(c.requests_of(table_info_message), 4u);
    EXPECT_EQ(c.h->objects().key_count(), 0u);

    // Asked for: fetched twice, handed out.
    const mvl_exp_batch_push_table_schema* schemas = nullptr;
    // The schema argument works in both directions: a pointer to null asks for schemas to be
    // handed out, a pointer to earlier schemas offers them for reuse.
    ASSERT_EQ(push(c, MVL_EXP_BATCH_PUSH_FAST, {&t, &u}, &schemas), MVL_SUCCESS);
    EXPECT_EQ(c.requests_of(table_info_message), 8u);
    ASSERT_NE(schemas, nullptr);
    // One registered object for two tables, so the caller has a single thing to release.
    EXPECT_EQ(c.h->objects().key_count(), 1u);
    const auto report = c.h->objects().leak_report();
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [](const std::string& line) {
                                return line.find("mvl_exp_batch_push table_schemas") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(schemas[0].shard_size, 1000);
    EXPECT_EQ(schemas[1].shard_size, 60'000);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(schemas[1].columns[k].column_type, t.columns[k].data_type) << k;
        // Stored index 0 belongs to $timestamp, which is not among the schema's columns. The first
        // column, k = 0, therefore has index 1.
        EXPECT_EQ(schemas[1].columns[k].index, k + 1) << k;
        EXPECT_EQ(schemas[1].columns[k].symtable.length, 0u) << k;
    }
    EXPECT_EQ(schemas[1].columns, schemas[0].columns + 5);  // one buffer of column records

    // Handed back: fetched once.
    const mvl_exp_batch_push_table_schema* again = schemas;
    // Works on a copy of the pointer, so the next check can show that the push kept the same
    // object instead of handing out a new one. Two tables fetched once each raise the count from 8
    // to 10.
    ASSERT_EQ(push(c, MVL_EXP_BATCH_PUSH_FAST, {&t, &u}, &again), MVL_SUCCESS);
    EXPECT_EQ(again, schemas);
    EXPECT_EQ(c.requests_of(table_info_message), 10u);
    EXPECT_EQ(c.h->objects().key_count(), 1u);
    // This one release covers the schemas of both tables and their column records: the key count
    // drops from 1 to 0.
    mvl_release(c.c_handle(), schemas);
    EXPECT_EQ(c.h->objects().key_count(), 0u);

    // A failed push leaves the pointer null and registers nothing.
    five_column_table missing = table_of("missing", {1});
    const mvl_exp_batch_push_table_schema* none = nullptr;
    // The table "missing" was never seeded, so its lookup fails. The valid table t is in the same
    // call, and the row check below shows that none of its rows were written either.
    EXPECT_EQ(push(c, MVL_EXP_BATCH_PUSH_FAST, {&t, &missing}, &none), MVL_E_ALIAS_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(c.h->objects().key_count(), 0u);
    // Three pushes of t have succeeded by now, so its two rows are each kept three times, six in
    // all. The failed push would add to that if it had stored anything.
    EXPECT_EQ(kept_rows(*c.nodes, "t"), [&] {
        auto rows = expected_rows(t);
        auto three = rows;
        // Inserts from the separate vector rows, because inserting a vector's own range into
        // itself is not allowed. The sort afterwards matches the sorted order of the kept rows.
        for (int i = 0; i < 2; ++i) three.insert(three.end(), rows.begin(), rows.end());
        std::sort(three.begin(), three.end());
        return three;
    }());
}

TEST(ExpBatchPushEntry, SymbolColumnsGetTheirCodesAndEmptyStringsTheNullCode) {
    push_cluster c(3);
    // Two tables with a symbol column at the same stored index, in the same symbol table.
    for (const char* name : {"p", "q"})
        c.seed_table(name, 10'000, {{"$timestamp", 3, ""}, {"sym", 5, "names"}});
    const mvl_timespec_t p_times[] = {{1, 0}, {2, 0}, {3, 0}};
    const mvl_string_t p_values[] = {{"x", 1}, {"", 0}, {"x", 1}};
    const mvl_timespec_t q_times[] = {{2, 0}, {1, 0}};  // out of order: pushed as x, y
    const mvl_string_t q_values[] = {{"y", 1}, {"x", 1}};
    const mvl_exp_batch_push_column p_column{{"sym", 3}, MVL_TS_COLUMN_STRING, p_values};
    const mvl_exp_batch_push_column q_column{{"sym", 3}, MVL_TS_COLUMN_STRING, q_values};
    mvl_exp_batch_push_table tables[2] = {};
    tables[0].name = {"p", 1};
    tables[0].row_count = 3;
    tables[0].column_count = 1;
    tables[0].timestamps = p_times;
    tables[0].columns = &p_column;
    // Copies the whole record and then replaces what differs. The column count of 1 is carried
    // over from the first table.
    tables[1] = tables[0];
    tables[1].name = {"q", 1};
    tables[1].row_count = 2;
    tables[1].timestamps = q_times;
    tables[1].columns = &q_column;
    const mvl_exp_batch_push_table_schema* schemas = nullptr;
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_TRANSACTIONAL, tables, &schemas, 2),
              MVL_SUCCESS)
        << c.h->last_message();
    ASSERT_NE(schemas, nullptr);
    // The caller declares the column as a string column, but the schema reports the stored type,
    // which is what tells a push to translate strings into codes.
    ASSERT_EQ(schemas[0].columns[0].column_type, MVL_TS_COLUMN_SYMBOL);
    EXPECT_EQ(std::string(schemas[0].columns[0].symtable.data, schemas[0].columns[0].symtable.length),
              "names");

    // Reads the code from the entry the nodes keep under the symbol table's prefix followed by the
    // name. A missing entry fails the test and yields 0, so the remaining checks still run.
    const auto code_of = [&](const std::string& name) {
        const auto e = c.nodes->entry(mvl::client::symbol_sym_prefix("names") + name);
        EXPECT_TRUE(e) << name;
        return e ? e->value : 0;
    };
    const std::int64_t x = code_of("x");
    const std::int64_t y = code_of("y");
    EXPECT_NE(x, y);
    const auto codes_of = [&](const std::string& table) {
        const auto writes = writes_of(c, table);
        EXPECT_EQ(writes.size(), 1u) << table;
        return writes.empty() ? std::vector<std::int64_t>{}
                              : std::get<std::vector<std::int64_t>>(writes[0].columns.at(0).values);
    };
    // Both tables use the symbol table "names", so x must have the same code in each. In p, the
    // empty string between the two x rows becomes the null code and keeps its place.
    EXPECT_EQ(codes_of("p"), (std::vector<std::int64_t>{x, null_code, x}));
    EXPECT_EQ(codes_of("q"), (std::vector<std::int64_t>{x, y}));

    // Handed back, the schemas name the symbol table and no fetch is needed for it.
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, tables, &schemas, 2), MVL_SUCCESS)
        << c.h->last_message();
    // The second push was given the existing schemas, so a single release is enough for both
    // pushes.
    mvl_release(c.c_handle(), schemas);
}

// Each row's code as the nodes stored it, by time in nanoseconds, for one stored column index.
std::vector<std::pair<std::int64_t, std::int64_t>> stored_codes(push_cluster& c, const std::string& table,
                                                                std::int64_t index) {
    // Pairs each stored code with its absolute time: a write whose shard starts at 2000 ms with an
    // offset of 500'000'000 gives 2'500'000'000 ns. This makes rows of different shards comparable
    // with the caller's.
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const auto& w : writes_of(c, table))
        for (const auto& column : w.columns) {
            // Columns are matched by their stored index, not by their position in the write.
            if (column.index != index) continue;
            const auto& codes = std::get<std::vector<std::int64_t>>(column.values);
            EXPECT_EQ(codes.size(), w.offsets.size()) << table;
            for (std::size_t r = 0; r < codes.size() && r < w.offsets.size(); ++r)
                out.emplace_back(w.shard_start_ms * 1'000'000 + w.offsets[r], codes[r]);
        }
    // Writes arrive in node and bucket order, so only sorting by time gives a sequence that can be
    // compared with the pushed rows.
    std::sort(out.begin(), out.end());
    return out;
}

// Many rows, few names: each row takes its name's code whether the rows point at a few strings
// or each holds its own copy, two columns of one table in two symbol tables, and a second table
// sharing a stored index and a symbol table with the first.
TEST(ExpBatchPushEntry, ManyRowsOfFewNamesEachTakeTheirNamesCode) {
    struct push_case {
        const char* name;
        std::size_t nodes;
        mvl_exp_batch_push_mode_t mode;
        bool own_copies;
    };
    const push_case cases[] = {
        {"shared strings, 1 node", 1, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, false},
        {"own copies, 1 node", 1, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, true},
        {"shared strings, 3 nodes", 3, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, false},
        {"own copies, 3 nodes, fast", 3, MVL_EXP_BATCH_PUSH_FAST, true},
    };
    constexpr std::size_t p_rows = 3'000;
    constexpr std::size_t q_rows = 700;
    // The name of row r of a column: one of `distinct`, every `null_every`-th row null.
    const auto name_of = [](const char* prefix, std::size_t r, std::size_t distinct, std::size_t null_every) {
        // Row 0 is null for any null_every. The factor 7 shares no divisor with the 37, 5 or 41
        // names used below, so the rows step through all of them instead of repeating a few: with
        // 37 names, r = 6 gives 42 % 37 = 5.
        return r % null_every == 0 ? std::string() : fmt::format("{}{}", prefix, (r * 7) % distinct);
    };
    for (const push_case& pc : cases) {
        SCOPED_TRACE(pc.name);
        push_cluster c(pc.nodes);
        // Columns a and b use different symbol tables, while q's column a shares both the stored
        // index and the symbol table of p's. Codes mixed up between columns or tables would show
        // in the comparisons below.
        c.seed_table("p", 1'000, {{"$timestamp", 3, ""}, {"a", 5, "names"}, {"b", 5, "others"}});
        c.seed_table("q", 1'000, {{"$timestamp", 3, ""}, {"a", 5, "names"}});
        // Every name's bytes: one string per name, or a copy per row.
        std::vector<std::string> shared;
        std::vector<std::string> copies;
        // The rows keep pointers into these strings, and a growing vector would move them and
        // leave the pointers dangling. The 6'700 reserved places cover every row of the three
        // columns, even if none were null.
        copies.reserve(2 * p_rows + q_rows);
        const auto row_text = [&](const std::string& name) -> mvl_string_t {
            // Null rows are passed with a null pointer as well as length 0, so the helpers that
            // read rows back must not build a string from data alone.
            if (name.empty()) return {nullptr, 0};
            if (pc.own_copies) {
                const std::string& held = copies.emplace_back(name);
                return {held.data(), held.size()};
            }
            auto at = std::find(shared.begin(), shared.end(), name);
            if (at == shared.end()) at = shared.insert(shared.end(), name);
            return {at->data(), at->size()};
        };
        // Reserved before the first call of row_text, for the same reason as copies. At most 46
        // distinct names occur: 41 beginning with n and 5 beginning with m.
        shared.reserve(128);
        std::vector<mvl_timespec_t> p_times(p_rows), q_times(q_rows);
        std::vector<mvl_string_t> pa(p_rows), pb(p_rows), qa(q_rows);
        for (std::size_t r = 0; r < p_rows; ++r) {
            // Rows 10 ms apart: r = 150 is 1500 ms, or {1, 500'000'000}. The 3'000 rows thus fill
            // 30 shards of 1 s with 100 rows each.
            const auto ms = static_cast<std::int64_t>(r) * 10;
            p_times[r] = {ms / 1000, (ms % 1000) * 1'000'000};
            pa[r] = row_text(name_of("n", r, 37, 11));
            pb[r] = row_text(name_of("m", r, 5, 7));
        }
        for (std::size_t r = 0; r < q_rows; ++r) {
            // A step of 13 ms from 5 ms on puts the last of the 700 rows at 9'092 ms, so q spans
            // ten shards with a spacing unlike p's.
            const auto ms = static_cast<std::int64_t>(r) * 13 + 5;
            q_times[r] = {ms / 1000, (ms % 1000) * 1'000'000};
            // The shift by 3 gives q another sequence of names than p, and its 41 names take in
            // the 37 of p plus n37 to n40.
            qa[r] = row_text(name_of("n", r + 3, 41, 9));
        }
        const mvl_exp_batch_push_column p_columns[] = {{{"a", 1}, MVL_TS_COLUMN_STRING, pa.data()},
                                                       {{"b", 1}, MVL_TS_COLUMN_STRING, pb.data()}};
        const mvl_exp_batch_push_column q_column{{"a", 1}, MVL_TS_COLUMN_STRING, qa.data()};
        mvl_exp_batch_push_table tables[2] = {};
        tables[0].name = {"p", 1};
        tables[0].row_count = p_rows;
        tables[0].column_count = 2;
        tables[0].timestamps = p_times.data();
        tables[0].columns = p_columns;
        tables[1].name = {"q", 1};
        tables[1].row_count = q_rows;
        tables[1].column_count = 1;
        tables[1].timestamps = q_times.data();
        tables[1].columns = &q_column;
        ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), pc.mode, tables, nullptr, 2), MVL_SUCCESS)
            << c.h->last_message();

        // An empty name has no entry to look up, so it is answered with the null code before the
        // lookup.
        const auto code_of = [&](const std::string& symtable, const std::string& name) {
            if (name.empty()) return null_code;
            const auto e = c.nodes->entry(mvl::client::symbol_sym_prefix(symtable) + name);
            EXPECT_TRUE(e) << symtable << ": " << name;
            return e ? e->value : 0;
        };
        // Lists the rows in the caller's order without sorting. That matches the sorted result of
        // stored_codes only because the times of both tables rise strictly from row to row.
        const auto expected = [&](const std::vector<mvl_timespec_t>& times,
                                  const std::vector<mvl_string_t>& rows, const std::string& symtable) {
            std::vector<std::pair<std::int64_t, std::int64_t>> out;
            for (std::size_t r = 0; r < rows.size(); ++r)
                out.emplace_back(times[r].tv_sec * 1'000'000'000 + times[r].tv_nsec,
                                 code_of(symtable, std::string(rows[r].data == nullptr ? "" : rows[r].data,
                                                               rows[r].length)));
            return out;
        };
        EXPECT_EQ(stored_codes(c, "p", 1), expected(p_times, pa, "names"));
        EXPECT_EQ(stored_codes(c, "p", 2), expected(p_times, pb, "others"));
        EXPECT_EQ(stored_codes(c, "q", 1), expected(q_times, qa, "names"));
        // Every distinct name got a code of its own in its table.
        std::set<std::int64_t> names_codes;
        // Names n0 to n36 occur in both tables and n37 to n40 only in q. Fewer than 41 values in
        // the set would mean that two names share a code.
        for (std::size_t k = 0; k < 41; ++k) names_codes.insert(code_of("names", fmt::format("n{}", k)));
        EXPECT_EQ(names_codes.size(), 41u);
    }
}

TEST(ExpBatchPushEntry, ASymbolColumnNullInEveryRowStoresNullCodesAndAsksForNoNames) {
    // Nothing to look up in the symbol table: the rows still go, every one with the null code.
    for (const auto mode : {MVL_EXP_BATCH_PUSH_TRANSACTIONAL, MVL_EXP_BATCH_PUSH_FAST}) {
        push_cluster c(3);
        c.seed_table("n", 10'000, {{"$timestamp", 3, ""}, {"sym", 5, "names"}});
        const mvl_timespec_t times[] = {{3, 0}, {1, 0}, {2, 0}};
        // Two forms of an empty string, one with a valid pointer and one with null. Both have
        // length 0 and must end up as the null code.
        const mvl_string_t values[] = {{"", 0}, {nullptr, 0}, {"", 0}};
        const mvl_exp_batch_push_column column{{"sym", 3}, MVL_TS_COLUMN_STRING, values};
        mvl_exp_batch_push_table table{};
        table.name = {"n", 1};
        table.row_count = 3;
        table.column_count = 1;
        table.timestamps = times;
        table.columns = &column;
        ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), mode, &table, nullptr, 1), MVL_SUCCESS)
            << static_cast<int>(mode) << ": " << c.h->last_message();
        const auto writes = writes_of(c, "n");
        ASSERT_EQ(writes.size(), 1u) << static_cast<int>(mode);
        EXPECT_EQ(std::get<std::vector<std::int64_t>>(writes[0].columns.at(0).values),
                  (std::vector<std::int64_t>{null_code, null_code, null_code}))
            << static_cast<int>(mode);
        // The index entry of the symbol table must still be absent after the push, which shows
        // that no name reached the table.
        EXPECT_FALSE(c.nodes->entry(mvl::client::symbol_index_key("names"))) << "no codes were reserved";
    }
}

TEST(ExpBatchPushEntry, WhereDuplicateNamesBecomeStoredIndexes) {
    push_cluster c(1);
    five_column_table t = table_of("t", {1, 2}, 10'000);
    c.seed_five_columns(t);
    // The stored indexes are $timestamp 0, d 1, i 2, m 3, s 4 and b 5. The result below is {4, 2}:
    // s and i in the order given, with $timestamp left out both times it is named.
    const mvl_string_t names[] = {{"s", 1}, {"$timestamp", 10}, {"i", 1}, {"$timestamp", 10}};
    t.table.options = MVL_EXP_BATCH_PUSH_OPTION_WHERE_DUPLICATE;
    t.table.where_duplicate = names;
    t.table.where_duplicate_count = 4;
    // Calls the C entry directly, because the options were set by hand on t.table and the push
    // helper would seal the table again first.
    ASSERT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, &t.table, nullptr, 1), MVL_SUCCESS)
        << c.h->last_message();
    const auto writes = writes_of(c, "t");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].where_duplicate, (std::vector<std::int64_t>{4, 2}));

    const mvl_string_t unknown[] = {{"nope", 4}};
    // The error message locates the name by table and by position in this list, so both indexes
    // are 0 here.
    t.table.where_duplicate = unknown;
    t.table.where_duplicate_count = 1;
    EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), MVL_EXP_BATCH_PUSH_FAST, &t.table, nullptr, 1),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_EQ(c.h->last_message(),
              "at mvl_exp_batch_push: Unknown column name at table[0].where_duplicate[0] (name='nope')");
}

TEST(ExpBatchPushEntry, ArgumentsAreCheckedBeforeAnythingIsSent) {
    push_cluster c(3);
    five_column_table t = table_of("t", {1});
    five_column_table twice = table_of("t", {2});
    // Two separate tables with different rows but the same name, which is what makes the call
    // invalid.
    const mvl_exp_batch_push_table pair[] = {t.table, twice.table};
    struct row {
        const char* what;
        std::uint32_t mode;
        const mvl_exp_batch_push_table* tables;
        std::size_t count;
        mvl_error_t status;
        const char* message;
    };
    // The order of the rows matters. The second call succeeds right after a failed one and expects
    // an empty message, so it also shows that a success clears the previous error. The unknown
    // mode is refused even with a count of 0, so the mode is checked before an empty push is
    // accepted.
    const row rows[] = {
        {"null tables with rows", 0, nullptr, 1, MVL_E_INVALID_ARGUMENT,
         "at mvl_exp_batch_push: Got NULL tables with size > 0"},
        {"null tables and count 0", 0, nullptr, 0, MVL_SUCCESS, ""},
        {"unknown mode with count 0", 7, nullptr, 0, MVL_E_INVALID_ARGUMENT,
         "at mvl_exp_batch_push: Unknown batch push mode (7)"},
        {"a table twice", 2, pair, 2, MVL_E_INVALID_ARGUMENT,
         "at mvl_exp_batch_push: Duplicated table name at tables[1].name (got 't' twice)"},
    };
    for (const auto& r : rows) {
        // Connecting may already have left requests in the logs, so the count is compared with its
        // value before the call and not with 0.
        const std::size_t before = c.requests_in();
        EXPECT_EQ(mvl_exp_batch_push(c.c_handle(), static_cast<mvl_exp_batch_push_mode_t>(r.mode), r.tables,
                                     nullptr, r.count),
                  r.status)
            << r.what;
        EXPECT_EQ(c.h->last_message(), r.message) << r.what;
        EXPECT_EQ(c.requests_in(), before) << r.what << ": nothing sent";
    }
    EXPECT_EQ(mvl_exp_batch_push(nullptr, MVL_EXP_BATCH_PUSH_FAST, &t.table, nullptr, 1),
              MVL_E_INVALID_HANDLE);
}

// Conflicts and clock skews the owner of the only bucket answers for the first pushes of its
// shard (or the first fetches): repeated until they pass where nothing can be written twice.
TEST(ExpBatchPushEntry, ConflictsAndClockSkewsArePushedAgainOnlyWhereNoRowCanBeWrittenTwice) {
    // The field message names the requests the fault strikes, while shard_pushes is the total of
    // shard pushes expected, refused ones included.
    struct row {
        const char* what;
        mvl_exp_batch_push_mode_t mode;
        std::uint16_t message;
        bool clock_skew;
        mvl_error_t status;
        std::size_t shard_pushes;
    };
    // Each fault strikes twice, so a push hit at the shard stage takes 2 refused attempts and 1
    // accepted, 3 in all. When the fetches are struck instead, no shard push has gone out yet, and
    // only the final one is counted.
    const row rows[] = {
        {"transactional, conflicting shards", MVL_EXP_BATCH_PUSH_TRANSACTIONAL, shard_push_message, false,
         MVL_SUCCESS, 3},
        {"transactional, clock skew", MVL_EXP_BATCH_PUSH_TRANSACTIONAL, shard_push_message, true, MVL_SUCCESS,
         3},
        // Every message refused: nothing stored, so a push without a transaction goes again too.
        {"fast, conflicting shards", MVL_EXP_BATCH_PUSH_FAST, shard_push_message, false, MVL_SUCCESS, 3},
        {"fast, clock skew", MVL_EXP_BATCH_PUSH_FAST, shard_push_message, true, MVL_SUCCESS, 3},
        {"async, conflicting shards", MVL_EXP_BATCH_PUSH_ASYNC, 146, false, MVL_SUCCESS, 3},
        {"fast, conflicting fetches", MVL_EXP_BATCH_PUSH_FAST, table_info_message, false, MVL_SUCCESS, 1},
    };
    for (const auto& r : rows) {
        push_cluster c(3);
        // Seconds 5 and 4 share one shard of 10 s, so each attempt sends exactly one shard push
        // and the count equals the number of attempts.
        five_column_table t = table_of("t", {5, 4}, 10'000);
        c.seed_five_columns(t);
        // The fault is set on every node because the test doesn't work out which one owns the
        // bucket. Only nodes that receive the message are affected.
        for (std::size_t n = 0; n < c.nodes->size(); ++n) {
            auto& faults = c.nodes->node(n).faults();
            r.clock_skew ? faults.clock_skew(fault_trigger::on_message(r.message, 2))
                         : faults.conflict(fault_trigger::on_message(r.message, 2));
        }
        EXPECT_EQ(push(c, r.mode, {&t}), r.status) << r.what;
        const std::uint16_t shard_message = r.mode == MVL_EXP_BATCH_PUSH_ASYNC ? 146 : shard_push_message;
        EXPECT_EQ(c.requests_of(shard_message), r.shard_pushes) << r.what;
        if (r.status == MVL_SUCCESS) {
            EXPECT_EQ(kept_rows(*c.nodes, "t"), expected_rows(t)) << r.what << ": each row once";
        } else {
            EXPECT_TRUE(kept_rows(*c.nodes, "t").empty()) << r.what;
        }
    }
}

TEST(ExpBatchPushEntry, ARetryBudgetOfZeroPushesOnce) {
    push_cluster c(1, mvl::api::handle_settings{.retry_budget_ms = 0});
    five_column_table t = table_of("t", {1});
    c.seed_five_columns(t);
    // The fault is used up by one message. The first push meets it and, with no budget to repeat,
    // returns the conflict to the caller; the second push then finds the node answering normally.
    c.nodes->node(0).faults().conflict(fault_trigger::on_message(shard_push_message, 1));
    EXPECT_EQ(push(c, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, {&t}), MVL_E_CONFLICT);
    EXPECT_EQ(c.requests_of(shard_push_message), 1u);
    EXPECT_EQ(push(c, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, {&t}), MVL_SUCCESS);
}

// Connection failures: a connection dropped on the first table-information fetch, and a shard
// push left unanswered until the time-out. With a reconnection budget a push that sent nothing
// reconnects and goes again. A shard push that timed out is never sent again: a fast one may have
// written rows and is in doubt (0xB200002C); a transactional one is aborted and ends with the
// time-out, nothing stored, instead of holding the caller for another attempt.
TEST(ExpBatchPushEntry, ConnectionFailuresArePushedAgainAfterReconnectingWhereNoRowCanBeWrittenTwice) {
    struct row {
        const char* what;
        std::uint64_t reconnection_ms;
        mvl_exp_batch_push_mode_t mode;
        std::uint16_t message;
        bool drop;  // else silence
        bool succeeds;
        std::size_t requests;  // of that message id
    };
    // A dropped fetch with a reconnection budget costs 3 requests: the dropped one, then two for
    // the repeated push, which fetches the schema twice. The other cases stop at 1, and for the
    // silent shard pushes this holds although they have a reconnection budget of 5'000 ms.
    const row rows[] = {
        {"dropped fetch, reconnecting", 5'000, MVL_EXP_BATCH_PUSH_FAST, table_info_message, true, true, 3},
        {"dropped fetch, no reconnection budget", 0, MVL_EXP_BATCH_PUSH_FAST, table_info_message, true, false,
         1},
        {"silent shard push, transactional", 5'000, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, shard_push_message,
         false, false, 1},
        {"silent shard push, fast", 5'000, MVL_EXP_BATCH_PUSH_FAST, shard_push_message, false, false, 1},
    };
    for (const auto& r : rows) {
        push_cluster c(3, mvl::api::handle_settings{.reconnection_budget_ms = r.reconnection_ms});
        // Shortens the 5'000 ms that push_cluster sets, since the silent cases have to wait out
        // the whole time-out.
        ASSERT_EQ(c.h->set_timeout(1'000), MVL_SUCCESS);
        five_column_table t = table_of("t", {5}, 10'000);
        c.seed_five_columns(t);
        for (std::size_t n = 0; n < c.nodes->size(); ++n) {
            auto& faults = c.nodes->node(n).faults();
            if (r.drop)
                faults.close_on_frame(1, fault_trigger::on_message(r.message, 1));
            else
                faults.silence(fault_trigger::on_message(r.message, 1));
        }
        const mvl_error_t status = push(c, r.mode, {&t});
        // The order of these branches matters: both silent cases concern shard pushes, so the
        // transactional one has to be picked out by its mode before the message id is tested.
        if (r.succeeds) {
            EXPECT_EQ(status, MVL_SUCCESS) << r.what << ": " << c.h->last_message();
            EXPECT_EQ(kept_rows(*c.nodes, "t"), expected_rows(t)) << r.what;
        } else if (r.mode == MVL_EXP_BATCH_PUSH_TRANSACTIONAL) {
            EXPECT_EQ(status, MVL_E_TIMEOUT) << r.what << ": " << c.h->last_message();
            EXPECT_TRUE(kept_rows(*c.nodes, "t").empty()) << r.what;
        } else if (r.message == shard_push_message) {
            // Only the status is checked for this case. Whether rows were stored is exactly what
            // the caller can't know, so the test makes no claim about them.
            EXPECT_EQ(status, MVL_E_TRANSACTION_PARTIAL_FAILURE) << r.what << ": " << c.h->last_message();
        } else {
            // Left for the dropped fetch without a budget. It checks the origin of the error
            // rather than one particular code.
            EXPECT_EQ(MVL_ORIGIN(status), MVL_ORIGIN_CONNECTION) << r.what << ": " << c.h->last_message();
        }
        // The nodes' logs also hold requests that were never answered, so a dropped or silenced
        // request counts, and a forbidden second shard push would be noticed here.
        EXPECT_EQ(c.requests_of(r.message), r.requests) << r.what;
    }
}

}  // namespace exp_batch_push_cluster_test
