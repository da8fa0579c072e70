// Symbol tables against stand-in nodes: the index and the two loads, the creation of new codes
// with its transaction, concurrent creators, and the handle's cache with its refresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/network/loopback_node_testing.h"
#include "client/requests/symbol_cache.h"
#include "client/requests/symbol_creation.h"
#include "client/requests/symbol_name_map.h"
#include "client/requests/symbol_reads.h"
#include "tests/requests/connected_cluster_testing.h"

namespace symbol_tables_cluster_test {

using namespace mvl::client;
using mvl::network::testing::log_capture;
using mvl::testing::connected_cluster;
using mvl::testing::direction;
using mvl::testing::fault_trigger;

// These ids are matched against the nodes' logged frames in count_in and used as fault triggers,
// so they must equal the ids the client puts on its carrier messages.
constexpr std::uint16_t get_message = 1;
constexpr std::uint16_t transaction_step_message = 8;
constexpr std::uint16_t blob_put_message = 30;
constexpr std::uint16_t integer_put_message = 70;
constexpr std::uint16_t integer_add_message = 72;

// Looks straight into the store of the node that owns the alias, without a client request, so
// checks made with it do not disturb the request counts. The result is empty when the alias does
// not exist.
std::optional<mvl::testing::stored_entry> entry(connected_cluster& c, const std::string& alias) {
    return c.nodes->node(c.owner(alias)).store().find(alias);
}

// A committed table: the index and every name's two entries.
void seed_table(connected_cluster& c, const std::string& table, std::int64_t index,
                const std::map<std::int64_t, std::string>& names) {
    // The index is taken as given and not derived from the names. A test can therefore seed holes,
    // such as index 3 with code 1 as its sole name.
    c.seed_integer(symbol_index_key(table), index);
    for (const auto& [code, name] : names) {
        c.seed_integer(symbol_sym_prefix(table) + name, code);
        c.seed_blob(symbol_code_prefix(table) + std::to_string(code), name);
    }
}

// Frames the nodes read that carry the carrier message, and how many of those messages.
struct message_count {
    // The two counts differ when messages are batched: fifty gets in one frame add 1 to `frames`
    // and 50 to `messages`. The tests use the first to check batching and the second to check that
    // nothing is asked for needlessly.
    std::size_t frames = 0;
    std::size_t messages = 0;
};
message_count count_in(connected_cluster& c, std::uint16_t id) {
    message_count n;
    for (std::size_t i = 0; i < c.nodes->size(); ++i)
        for (const auto& e : c.nodes->node(i).log().entries(direction::in)) {
            // A frame lists the id of each message it carries, so a batch repeats the same id. A
            // frame without the id adds nothing to either count.
            const auto k =
                static_cast<std::size_t>(std::count(e.message_ids.begin(), e.message_ids.end(), id));
            n.messages += k;
            n.frames += k != 0 ? 1 : 0;
        }
    return n;
}

// Called right before the step to be measured, so that count_in does not include the traffic of
// connecting, seeding or earlier calls.
void clear_logs(connected_cluster& c) {
    for (std::size_t i = 0; i < c.nodes->size(); ++i) c.nodes->node(i).log().clear();
}

// Every name of the table has one code, its code entry names it back, and no code is shared.
void expect_consistent(connected_cluster& c, const std::string& table, const symbol_code_map& codes) {
    // Collects the codes met so far; an insert that finds its code already there means two names
    // were given the same one.
    std::set<std::int64_t> seen;
    for (const auto& [name, code] : codes) {
        const auto sym = entry(c, symbol_sym_prefix(table) + name);
        // A failed ASSERT leaves this helper and not the calling test, which goes on with its next
        // check. It is needed here because the next line dereferences the entry.
        ASSERT_TRUE(sym) << name;
        EXPECT_EQ(sym->value, code) << name;
        const auto back = entry(c, symbol_code_prefix(table) + std::to_string(code));
        ASSERT_TRUE(back) << code;
        EXPECT_EQ(std::string(back->content.begin(), back->content.end()), name);
        EXPECT_TRUE(seen.insert(code).second) << "code " << code << " given twice";
    }
}

// The range is half open: names_from(0, 3) gives n0, n1 and n2. Calls with the same stem and
// overlapping ranges share names, which the tests use to mix known names with new ones.
symbol_name_set names_from(int first, int end, const std::string& stem = "n") {
    symbol_name_set names;
    for (int i = first; i < end; ++i) names.insert(stem + std::to_string(i));
    return names;
}

TEST(SymbolReads, IndexMustBeAThirtyTwoBitCount) {
    connected_cluster c(3);
    // A table without an index is reported as not found and not as an empty table, which is how a
    // creator can tell that the index has yet to be made.
    EXPECT_EQ(read_symbol_index(c.handle(), "none").second, MVL_E_ALIAS_NOT_FOUND);
    struct row {
        std::int64_t stored;
        mvl_error_t status;
        std::uint32_t count;
    };
    // 4'294'967'295 is the largest value of 32 unsigned bits and still passes. One more would wrap
    // to 0 if it were merely cast, and -1 would become the largest count, so both must be reported
    // as corruption with a count of 0.
    const row rows[] = {{0, MVL_SUCCESS, 0},
                        {4'294'967'295, MVL_SUCCESS, 4'294'967'295u},
                        {4'294'967'296, MVL_E_DATA_CORRUPTION, 0},
                        {-1, MVL_E_DATA_CORRUPTION, 0}};
    for (const row& r : rows) {
        c.seed_integer(symbol_index_key("T"), r.stored);
        // A new capture for each row keeps the message of one row from satisfying the check of the
        // next.
        log_capture logs;
        const auto [count, status] = read_symbol_index(c.handle(), "T");
        EXPECT_EQ(status, r.status) << r.stored;
        EXPECT_EQ(count, r.count) << r.stored;
        EXPECT_EQ(logs.contains("Got invalid symbol table index"), r.status != MVL_SUCCESS) << r.stored;
    }
}

TEST(SymbolReads, LoadsSplitFoundFromMissing) {
    connected_cluster c(3);
    seed_table(c, "T", 2, {{0, "zero"}, {1, "one"}});
    // Code 1 starts with a name that differs from the stored "one", so the result shows whether
    // the load overwrites what the caller already has.
    symbol_name_map names{{1, "kept"}};
    symbol_code_set missing_codes;
    // A code without an entry does not fail the call: 5 is put into `missing_codes` and the status
    // is still success. The lookup by name below treats "two" the same way.
    ASSERT_EQ(load_symbol_names(c.handle(), "T", {0, 1, 5}, names, missing_codes), MVL_SUCCESS);
    EXPECT_EQ(names, (symbol_name_map{{0, "zero"}, {1, "kept"}}));  // an existing key keeps its value
    EXPECT_EQ(missing_codes, symbol_code_set{5});

    symbol_code_map codes;
    symbol_name_set missing_names;
    ASSERT_EQ(lookup_symbol_codes(c.handle(), "T", {"zero", "one", "two"}, codes, missing_names),
              MVL_SUCCESS);
    EXPECT_EQ(codes, (symbol_code_map{{"zero", 0}, {"one", 1}}));
    EXPECT_EQ(missing_names, symbol_name_set{"two"});
}

TEST(SymbolReads, NamesWithNulAreRefusedBeforeSending) {
    connected_cluster c(3);
    const std::size_t before = c.requests_in();
    log_capture logs;
    symbol_code_map codes;
    symbol_name_set missing;
    // The length has to be passed, because a string built from a plain literal would end at the
    // NUL. The valid name "ok" in the same set is not looked up either: one bad name refuses the
    // whole batch.
    EXPECT_EQ(lookup_symbol_codes(c.handle(), "T", {"ok", std::string("a\0b", 3)}, codes, missing),
              MVL_E_INVALID_ARGUMENT);
    EXPECT_TRUE(logs.contains("Null characters are forbidden in symbol names: see 'a\\0b'"));
    EXPECT_EQ(lookup_symbol_codes(c.handle(), "T", {std::string("\xFF\t\0", 3)}, codes, missing),
              MVL_E_INVALID_ARGUMENT);
    // Characters that cannot be printed are logged as a backslash and their decimal value as a
    // signed char: \xFF becomes -1, the tab becomes 9 and the NUL becomes 0.
    EXPECT_TRUE(logs.contains("see '\\-1\\9\\0'"));
    EXPECT_EQ(c.requests_in(), before);
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(missing.empty());
}

// Reads the state through its update function by handing back the value it was given, so taking
// the reading leaves the shuffle as it was.
std::uint64_t shuffle_state(mvl::api::handle& h) {
    std::uint64_t seen = 0;
    h.update_shuffle_state([&](std::uint64_t s) {
        seen = s;
        return s;
    });
    return seen;
}

TEST(SymbolReads, OnlyBatchesOnSeveralNodesAdvanceTheShuffle) {
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
        connected_cluster c(nodes);
        const std::uint64_t before = shuffle_state(c.handle());
        symbol_code_map codes;
        symbol_name_set missing;
        // The table is empty, so all fifty names end up in `missing` with a success status. What
        // matters is that so many names give the batch something to spread over three nodes.
        ASSERT_EQ(lookup_symbol_codes(c.handle(), "T", names_from(0, 50), codes, missing), MVL_SUCCESS);
        EXPECT_EQ(missing.size(), 50u);
        // With a single node there is no choice of order to make, and the state must stay the
        // same; with three it must have moved.
        EXPECT_EQ(shuffle_state(c.handle()) != before, nodes > 1) << nodes << " nodes";
    }
}

TEST(SymbolCreation, FirstUseMakesTheIndexAndCodesFromZero) {
    connected_cluster c(3);
    const symbol_name_set names{"a", "b", "c"};
    symbol_code_map codes;
    ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", names, codes), MVL_SUCCESS);
    ASSERT_EQ(codes.size(), 3u);
    std::set<std::int64_t> got;
    // The names are a set and which of them gets which code is not fixed, so the codes are
    // compared as a set.
    for (const auto& [name, code] : codes) got.insert(code);
    EXPECT_EQ(got, (std::set<std::int64_t>{0, 1, 2}));
    // The index holds the next free code, which is also the number of codes handed out so far:
    // after 0, 1 and 2 it stands at 3.
    EXPECT_EQ(entry(c, symbol_index_key("T"))->value, 3);
    expect_consistent(c, "T", codes);

    // Known names cost no codes; new ones follow the index.
    symbol_code_map more;
    // "a" is found by the lookup and keeps its code, so a single code is reserved: "d" gets 3 and
    // the index moves from 3 to 4.
    ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", {"a", "d"}, more), MVL_SUCCESS);
    EXPECT_EQ(more.at("a"), codes.at("a"));
    EXPECT_EQ(more.at("d"), 3);
    EXPECT_EQ(entry(c, symbol_index_key("T"))->value, 4);
}

TEST(SymbolCreation, ANameMadeMeanwhileKeepsTheOtherCode) {
    connected_cluster c(3);
    seed_table(c, "T", 8, {{7, "x"}});
    symbol_code_map created;
    symbol_name_set conflicts;
    // create_symbols is called directly, with no lookup before it, so "x" is treated as new
    // although its entry exists. That is the state a creator is in when another one has made the
    // name in between.
    ASSERT_EQ(create_symbols(c.handle(), "T", {"x", "y"}, created, conflicts), MVL_SUCCESS);
    EXPECT_EQ(conflicts, symbol_name_set{"x"});
    ASSERT_EQ(created.size(), 1u);
    // Two codes are reserved from index 8, namely 8 and 9, and either may fall to "y"; hence the
    // lower bound instead of an exact value.
    EXPECT_GE(created.at("y"), 8);
    EXPECT_EQ(entry(c, symbol_sym_prefix("T") + "x")->value, 7);
    EXPECT_EQ(entry(c, symbol_index_key("T"))->value, 10);  // x's reserved code stays unused
}

TEST(SymbolCreation, OneNodeCommitsInOneStepSeveralPrecommit) {
    for (const std::size_t nodes : {std::size_t{1}, std::size_t{3}}) {
        connected_cluster c(nodes);
        symbol_code_map codes;
        ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", names_from(0, 30), codes), MVL_SUCCESS);
        std::set<std::uint8_t> steps;
        for (std::size_t i = 0; i < nodes; ++i)
            for (const auto& s : c.nodes->node(i).store().transaction_steps()) steps.insert(s.operation);
        // With one node operation 4 is the sole step recorded, while three nodes record 1 and 2.
        // The set drops repeats, so this checks which steps occur and not how often or in what
        // order.
        const std::set<std::uint8_t> expected =
            nodes == 1 ? std::set<std::uint8_t>{4} : std::set<std::uint8_t>{1, 2};
        EXPECT_EQ(steps, expected) << nodes << " nodes";
        expect_consistent(c, "T", codes);
    }
}

// A commit refused for a while is sent again until it passes: the creation succeeds and leaves
// nothing of its transaction behind on the node.
TEST(SymbolCreation, ACommitRefusedForAWhileIsSentAgain) {
    connected_cluster c(1);
    // The trigger is armed for two transaction step messages, so the creation can succeed only if
    // the client sends the step a third time.
    c.nodes->node(0).faults().conflict(fault_trigger::on_message(transaction_step_message, 2));
    symbol_code_map codes;
    ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", names_from(0, 30), codes), MVL_SUCCESS);
    // An unused fault would let the test pass without a retry having taken place, so the count of
    // armed faults must have dropped to zero.
    EXPECT_EQ(c.nodes->node(0).faults().armed(), 0u) << "both refusals were met";
    std::vector<std::uint8_t> steps;
    for (const auto& s : c.nodes->node(0).store().transaction_steps()) steps.push_back(s.operation);
    EXPECT_FALSE(steps.empty());
    // The retries must not fall back to other operations: the node has recorded nothing but the
    // one-step commit.
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](std::uint8_t op) { return op == 4; }));
    expect_consistent(c, "T", codes);
    symbol_code_map again;
    // Names n20 to n29 exist and n30 to n39 are new. The call has to read entries written by the
    // first transaction, so anything that transaction left open on them would get in its way.
    ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", names_from(20, 40), again), MVL_SUCCESS);
    expect_consistent(c, "T", again);
}

TEST(SymbolCreation, AFailedBatchOrPrecommitRollsBack) {
    struct row {
        const char* what;
        std::uint16_t failing_message;
    };
    // Each row breaks the creation at a different stage: writing the code entries, writing the
    // name entries, or the precommit after both. The outcome expected below is the same for all
    // three, except for the log line.
    const row rows[] = {{"code-entry put", blob_put_message},
                        {"sym put", integer_put_message},
                        {"precommit", transaction_step_message}};
    for (const row& r : rows) {
        connected_cluster c(3);
        const symbol_name_set names = names_from(0, 30);
        // Fail the first frame of that message on the node owning a sym entry.
        const std::size_t victim = c.owner(symbol_sym_prefix("T") + "n0");
        // The fault sits on one node while the other two may have accepted their writes, so the
        // checks that follow also cover entries which had to be undone on healthy nodes.
        c.nodes->node(victim).faults().error_result(22, fault_trigger::on_message(r.failing_message));
        log_capture logs(mvl::log::level::warning);
        symbol_code_map codes;
        EXPECT_TRUE(MVL_FAILED(get_or_create_symbol_codes(c.handle(), "T", names, codes))) << r.what;
        for (const std::string& name : names)
            EXPECT_FALSE(entry(c, symbol_sym_prefix("T") + name)) << r.what << " " << name;
        for (std::int64_t code = 0; code < 30; ++code)
            EXPECT_FALSE(entry(c, symbol_code_prefix("T") + std::to_string(code))) << r.what << " " << code;
        // The index is advanced outside the transaction and is not rolled back. The thirty codes
        // become a permanent hole, which rules out that a code is ever given to two names.
        EXPECT_EQ(entry(c, symbol_index_key("T"))->value, 30) << r.what;  // the codes stay reserved
        EXPECT_EQ(logs.contains("transaction could not be precommitted"),
                  r.failing_message == transaction_step_message)
            << r.what;
        // A later creation goes through with fresh codes.
        ASSERT_EQ(get_or_create_symbol_codes(c.handle(), "T", names, codes), MVL_SUCCESS) << r.what;
        // The second attempt reserves from index 30. A code below that would mean that the failed
        // attempt left values in `codes` or that reserved codes were used again.
        for (const auto& [name, code] : codes) EXPECT_GE(code, 30) << r.what;
        expect_consistent(c, "T", codes);
    }
}

TEST(SymbolCreation, RefusesTooManyNamesAndTablesWithDots) {
    connected_cluster c(3);
    const std::size_t before = c.requests_in();
    // The count is checked before any network traffic, so the refusal is a local error and the
    // number of requests does not change.
    const reserved_codes r = reserve_symbol_codes(c.handle(), "T", 1'000'000'001);
    EXPECT_EQ(r.status, MVL_E_INTERNAL_LOCAL);
    EXPECT_EQ(c.requests_in(), before);

    seed_table(c, "a.b", 1, {{0, "old"}});
    symbol_table_ref ref(c.handle(), "a.b");
    // "old" exists, but "new" would have to be created, and creation is refused for a name with a
    // dot. The call fails as a whole and must leave the index at 1.
    EXPECT_EQ(assign_symbol_codes(ref, {"old", "new"}), MVL_E_INVALID_ARGUMENT);
    EXPECT_FALSE(entry(c, symbol_sym_prefix("a.b") + "new"));
    EXPECT_EQ(entry(c, symbol_index_key("a.b"))->value, 1);
    // Reading what exists still works.
    EXPECT_EQ(resolve_symbol_codes(ref, {0}), MVL_SUCCESS);
    EXPECT_EQ(ref.name_of(0), "old");
    // With no unknown name in the set there is nothing to create, so the check on the table name
    // does not apply and the call succeeds.
    EXPECT_EQ(assign_symbol_codes(ref, {"old"}), MVL_SUCCESS);
}

// A second handle on the same nodes.
struct second_handle {
    mvl::api::testing::opened_handle opened;
    // The check is an EXPECT because a fatal assertion returns from its function, which gtest does
    // not allow in a constructor. A failed connect is reported, and the test goes on.
    explicit second_handle(connected_cluster& c) {
        const std::string uri = c.nodes->uri();
        EXPECT_EQ(mvl_connect(opened.h, uri.c_str()), MVL_SUCCESS);
    }
};

TEST(SymbolCreation, TwoHandlesWithOverlappingNamesAgreeOnEveryCode) {
    connected_cluster c(3);
    second_handle other(c);
    // Both start on a table without index, so both may race to create it.
    for (int round = 0; round < 4; ++round) {
        // Each round has its own table name, so each starts without an index and repeats the race
        // to create it.
        const std::string table = "race" + std::to_string(round);
        symbol_code_map first, second;
        // Both start with a failing status, so a thread that never stored its result could not
        // pass for a success.
        mvl_error_t first_status = MVL_E_UNINITIALIZED, second_status = MVL_E_UNINITIALIZED;
        // This thread asks for n0 to n59 and the other for n30 to n89. Thirty names are wanted by
        // both, and the union has 90.
        std::thread a(
            [&] { first_status = get_or_create_symbol_codes(c.handle(), table, names_from(0, 60), first); });
        std::thread b([&] {
            second_status =
                get_or_create_symbol_codes(other.opened.object(), table, names_from(30, 90), second);
        });
        a.join();
        b.join();
        ASSERT_EQ(first_status, MVL_SUCCESS);
        ASSERT_EQ(second_status, MVL_SUCCESS);
        ASSERT_EQ(first.size(), 60u);
        ASSERT_EQ(second.size(), 60u);
        for (const auto& [name, code] : second)
            if (first.contains(name)) {
                EXPECT_EQ(first.at(name), code) << name;
            }
        symbol_code_map all = first;
        all.insert(second.begin(), second.end());
        EXPECT_EQ(all.size(), 90u);
        expect_consistent(c, table, all);
        // The index covers every code handed out.
        for (const auto& [name, code] : all) EXPECT_LT(code, entry(c, symbol_index_key(table))->value);
    }
}

TEST(SymbolCreation, ManyNewNamesCostOneBatchOfEachKind) {
    connected_cluster c(3);
    symbol_table_ref ref(c.handle(), "big");
    const symbol_name_set names = names_from(0, 100'000);
    // The logs are cleared once the handle is connected and the reference exists, so the exact
    // counts below belong to this one call.
    clear_logs(c);
    ASSERT_EQ(assign_symbol_codes(ref, names), MVL_SUCCESS);
    // One frame per node for the lookups, the sym puts and the code puts; one index add and the
    // failed add's put of a new index.
    EXPECT_EQ(count_in(c, get_message).frames, 3u);
    EXPECT_EQ(count_in(c, get_message).messages, 100'000u);
    EXPECT_EQ(count_in(c, integer_put_message).frames, 3u + 1u);
    EXPECT_EQ(count_in(c, integer_put_message).messages, 100'000u + 1u);
    EXPECT_EQ(count_in(c, blob_put_message).frames, 3u);
    EXPECT_EQ(count_in(c, integer_add_message).messages, 1u);
    EXPECT_EQ(entry(c, symbol_index_key("big"))->value, 100'000);
    // The call also fills the handle's cache with what it created, so the last name and the full
    // count can be read back from it.
    EXPECT_EQ(ref.code_of("n99999").has_value(), true);
    EXPECT_EQ(ref.cache().name_count(), 100'000u);
}

TEST(SymbolCache, ResolveLogsCodesTheTableLacks) {
    connected_cluster c(3);
    // The index says three codes were handed out, but code 1 is the sole one with an entry, so
    // asking for code 2 meets a hole.
    seed_table(c, "T", 3, {{1, "one"}});
    symbol_table_ref ref(c.handle(), "T");
    {
        log_capture logs;
        // An unresolved code is logged but does not fail the call. The wording depends on the rest
        // of the request: "some" when at least one code was found, as here, and "any" when none
        // was, as in the next block.
        EXPECT_EQ(resolve_symbol_codes(ref, {1, 2}), MVL_SUCCESS);
        EXPECT_TRUE(logs.contains("Could not resolve some symbol codes from symtable 'T' (first one: '2')"));
        EXPECT_EQ(ref.name_of(1), "one");
        EXPECT_EQ(ref.code_of("one"), 1);
    }
    {
        log_capture logs;
        EXPECT_EQ(resolve_symbol_codes(ref, {2}), MVL_SUCCESS);
        EXPECT_TRUE(logs.contains("Could not resolve any symbol codes from symtable 'T' (first one: '2')"));
    }
    const std::size_t before = c.requests_in();
    // An empty set or one fully covered by the cache must return before the network is used, which
    // the unchanged request count confirms.
    EXPECT_EQ(resolve_symbol_codes(ref, {}), MVL_SUCCESS);
    EXPECT_EQ(resolve_symbol_codes(ref, {1}), MVL_SUCCESS);  // cached already
    EXPECT_EQ(assign_symbol_codes(ref, {}), MVL_SUCCESS);
    EXPECT_EQ(c.requests_in(), before);

    // A second reference shares the handle's node; another handle has its own.
    symbol_table_ref same(c.handle(), "T");
    EXPECT_EQ(same.name_of(1), "one");
    // This handle has no connection, so the empty answer also shows that name_of looks in the
    // cache alone and does not try to load.
    mvl::api::testing::opened_handle unconnected;
    symbol_table_ref elsewhere(unconnected.object(), "T");
    EXPECT_FALSE(elsewhere.name_of(1));
}

TEST(SymbolCache, FindAddsMissingNamesWithoutCreating) {
    connected_cluster c(3);
    seed_table(c, "T", 1, {{0, "zero"}});
    symbol_table_ref ref(c.handle(), "T");
    // The set starts with a name from before, to show that missing names are added to it and that
    // the caller's earlier content is kept.
    symbol_name_set missing{"earlier"};
    EXPECT_EQ(find_symbol_codes(ref, {"zero", "other"}, missing), MVL_SUCCESS);
    EXPECT_EQ(missing, (symbol_name_set{"earlier", "other"}));
    EXPECT_EQ(ref.code_of("zero"), 0);
    // Unlike assign_symbol_codes, the lookup must not write: the missing name gets no entry and
    // the index does not move.
    EXPECT_FALSE(entry(c, symbol_sym_prefix("T") + "other"));
    EXPECT_EQ(entry(c, symbol_index_key("T"))->value, 1);
}

TEST(SymbolCache, RefreshLoadsTheWholeTableInChunksAndRecordsHoles) {
    connected_cluster c(1);
    // Code 3 was reserved by a creation that rolled back.
    seed_table(c, "T", 10,
               {{0, "a"}, {1, "b"}, {2, "c"}, {4, "e"}, {5, "f"}, {6, "g"}, {7, "h"}, {8, "i"}, {9, "j"}});
    symbol_table_ref ref(c.handle(), "T");
    ASSERT_EQ(resolve_symbol_codes(ref, {0}), MVL_SUCCESS);
    clear_logs(c);
    log_capture logs;
    // The codes 1 to 9 are asked for in chunks of 4, 4 and 1. With a single node each chunk is one
    // frame, which gives three frames besides the one for the index.
    ASSERT_EQ(refresh_symbol_table(ref, 4), MVL_SUCCESS);
    EXPECT_TRUE(logs.contains("Could not resolve some symbol codes from symtable 'T' (first one: '3')"));
    // Nine codes to ask for (0 is cached) in chunks of at most four.
    EXPECT_EQ(count_in(c, get_message).frames, 1u + 3u);
    EXPECT_EQ(count_in(c, get_message).messages, 1u + 9u);
    for (std::int64_t code : {0, 1, 2, 4, 9}) EXPECT_TRUE(ref.name_of(code)) << code;
    EXPECT_EQ(ref.code_of("j"), 9);

    // Up to date: only the index is read.
    clear_logs(c);
    // The index is unchanged and code 3 is known to be a hole, so it is not asked for again;
    // otherwise each refresh would repeat the request for it.
    ASSERT_EQ(refresh_symbol_table(ref), MVL_SUCCESS);
    EXPECT_EQ(count_in(c, get_message).messages, 1u);

    // The table grew: only the new code is asked for.
    c.seed_integer(symbol_index_key("T"), 11);
    c.seed_integer(symbol_sym_prefix("T") + "k", 10);
    c.seed_blob(symbol_code_prefix("T") + "10", "k");
    clear_logs(c);
    ASSERT_EQ(refresh_symbol_table(ref), MVL_SUCCESS);
    // One message reads the index, now 11, and one asks for code 10. The known codes and the
    // recorded hole cost nothing.
    EXPECT_EQ(count_in(c, get_message).messages, 2u);
    EXPECT_EQ(ref.code_of("k"), 10);

    // The cache is filled by now, yet a bad index must still be reported instead of being taken
    // for a table that is up to date.
    c.seed_integer(symbol_index_key("T"), -1);
    EXPECT_EQ(refresh_symbol_table(ref), MVL_E_DATA_CORRUPTION);
}

TEST(SymbolCache, ReferencesToTwoTablesOnTwoThreadsNeverDeadlock) {
    connected_cluster c(3);
    std::atomic<int> failures{0};
    // Each thread holds two references at once, and the two threads take them in opposite order.
    // If a reference held a lock on its table for its whole life, each thread could end up waiting
    // for the other.
    const auto work = [&](const std::string& first, const std::string& second, const std::string& stem) {
        symbol_table_ref a(c.handle(), first);
        symbol_table_ref b(c.handle(), second);
        for (int i = 0; i < 10; ++i) {
            // Ten rounds of three names give each stem thirty names, x0 to x29 and y0 to y29. The
            // stems differ, so the threads compete for the tables but not for names.
            const symbol_name_set names = names_from(i * 3, i * 3 + 3, stem);
            if (assign_symbol_codes(a, names) != MVL_SUCCESS) ++failures;
            if (assign_symbol_codes(b, names) != MVL_SUCCESS) ++failures;
            for (const std::string& name : names)
                if (!a.code_of(name) || !b.code_of(name)) ++failures;
        }
    };
    std::thread one(work, "A", "B", "x");
    std::thread two(work, "B", "A", "y");
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    symbol_table_ref a(c.handle(), "A");
    // Both threads assigned their thirty names in "A" through the same handle, so its cache holds
    // 30 + 30 names.
    EXPECT_EQ(a.cache().name_count(), 60u);
}

TEST(SymbolNameMap, OneEntryPerTableAndTheEmptyNameIsNull) {
    connected_cluster c(3);
    seed_table(c, "T", 1, {{0, "zero"}});
    symbol_tables_by_name map;
    // The reference is still used after "U" has been added to the map, so the map must not move
    // its entries when it grows.
    symbol_table_names& t = symbol_table_entry(map, c.handle(), "T");
    t.to_create.insert("new");
    // The address is compared, not just the content: a second call for the same table has to
    // return the entry already there, with the names collected in it so far.
    EXPECT_EQ(&symbol_table_entry(map, c.handle(), "T"), &t);
    EXPECT_EQ(symbol_table_entry(map, c.handle(), "T").to_create.size(), 1u);
    EXPECT_TRUE(symbol_table_entry(map, c.handle(), "U").to_create.empty());
    EXPECT_EQ(map.size(), 2u);

    // The empty name needs neither a table entry nor a load. It must yield the null code, as
    // opposed to no value, which means that the code is not known yet.
    EXPECT_EQ(symbol_code_of(t.ref, ""), null_symbol_code);
    // "zero" exists on the nodes, but nothing has been loaded into the cache. The lookup stays
    // local, so the result is empty until find_symbol_codes has run.
    EXPECT_FALSE(symbol_code_of(t.ref, "zero"));
    symbol_name_set missing;
    ASSERT_EQ(find_symbol_codes(t.ref, {"zero"}, missing), MVL_SUCCESS);
    EXPECT_EQ(symbol_code_of(t.ref, "zero"), 0);
}

}  // namespace symbol_tables_cluster_test
