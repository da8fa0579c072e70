// Every road that writes, through every way one node of three can misbehave: after the call, what
// its status acknowledges is stored exactly once, what it says was not stored is not, an in-doubt
// status (0xB200002C) may have stored either way but never twice, no node keeps a transaction
// open, and the call ends. A node that freezes or dies for good is no reason to hold the call for
// the retry budget: it gets what it is owed once and ends the transaction by its own time-out;
// the call waits on it no more (no write again, no reconnection's ring walk, no second run).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "client/api.h"
#include "client/api/handle.h"
#include "client/requests/symbol_keys.h"
#include "runtime/names/entry_key.h"
#include "runtime/names/entry_names.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/column_rows.h"
#include "tests/road/one_column_push.h"

namespace mvl::road_testing::write_roads_cluster_test {
namespace {

using mvl::testing::fault_script;
using mvl::testing::fault_trigger;

constexpr std::int64_t base_s = 1'609'459'200;  // 2021-01-01T00:00:00
constexpr std::int64_t shard_s = 10;
constexpr std::int64_t rows_written = 12;  // one a shard: every node holds some
constexpr std::uint16_t step_message = 8;  // precommit, commit, abort
// Above the handle's time-out.
constexpr std::uint64_t late_ms = 1'500;
constexpr std::uint64_t timeout_ms = 1'000;
constexpr std::uint64_t retry_budget_ms = 3'000;
// Past the bound of a call (bounded() below): a call that waits on a node that stopped answering
// for the retry budget does not end.
constexpr std::uint64_t long_retry_budget_ms = 600'000;
// How long a node that stopped answering keeps a transaction it hears nothing more of.
constexpr std::uint64_t node_transaction_timeout_ms = 300;

struct ring {
    std::unique_ptr<mvl::testing::cluster> cluster = mvl::testing::cluster::start(3);
    std::unique_ptr<api::handle> handle;
    mvl_handle_t h;

    explicit ring(std::uint64_t retry_ms = retry_budget_ms)
        : handle(std::make_unique<api::handle>(api::handle_settings{
              .timeout_ms = timeout_ms, .reconnection_budget_ms = 2'000, .retry_budget_ms = retry_ms})),
          h(handle->to_c()) {
        EXPECT_EQ(mvl_connect(h, cluster->uri().c_str()), MVL_SUCCESS);
    }
    ~ring() { handle.reset(); }

    std::size_t owner(const std::string& alias) const { return cluster->owner_of(api::entry_key(alias).id); }
    bool has(const std::string& alias) { return cluster->entry(alias).has_value(); }
    // Transactions some node still holds changes of: entries, staged writes or statements.
    std::size_t open_transactions() {
        std::size_t n = 0;
        for (std::size_t i = 0; i < cluster->size(); ++i) n += cluster->node(i).open_transactions();
        return n;
    }
    // Once the nodes that stopped answering ended theirs by their time-out, or a while after.
    std::size_t open_transactions_once_timed_out() {
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(20 * node_transaction_timeout_ms);
        std::size_t n = open_transactions();
        for (; n != 0 && std::chrono::steady_clock::now() < give_up; n = open_transactions())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return n;
    }
    // Every row of column 0 of the table, on every node.
    std::vector<mvl::testing::stored_row> rows(std::string_view table) {
        std::vector<mvl::testing::stored_row> out;
        for (std::size_t i = 0; i < cluster->size(); ++i)
            for (const auto& bucket : cluster->node(i).shards().table_rows(table))
                for (auto& row : mvl::testing::column_rows(*bucket, 0)) out.push_back(std::move(row));
        return out;
    }
};

mvl_error_t run(mvl_handle_t h, const std::string& statement) {
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(h, statement.c_str(), &result);
    if (result != nullptr) mvl_release(h, result);
    return status;
}

// Row k (1 to rows_written) holds k, at the start of shard k.
std::int64_t second_of(std::int64_t k) {
    return base_s + k * shard_s;
}

std::vector<std::int64_t> written_values() {
    std::vector<std::int64_t> v;
    for (std::int64_t k = 1; k <= rows_written; ++k) v.push_back(k);
    return v;
}

mvl_error_t push_rows(ring& r, mvl_exp_batch_push_mode_t mode) {
    const std::vector<std::int64_t> values = written_values();
    std::vector<mvl_timespec_t> times;
    for (const std::int64_t k : values) times.push_back({second_of(k), 0});
    return push_one_column(r.h, mode, "w", "v", MVL_TS_COLUMN_INT64, values.data(), times);
}

mvl_error_t push_batch_table(ring& r) {
    const mvl_ts_batch_column_t column{"w", "v", 1};
    mvl_ts_batch_handle_t table = nullptr;
    if (const mvl_error_t s = mvl_ts_batch_table_init(r.h, &column, 1, &table); MVL_FAILED(s)) return s;
    for (const std::int64_t k : written_values()) {
        const mvl_timespec_t at{second_of(k), 0};
        std::int64_t* offsets = nullptr;
        std::int64_t* values = nullptr;
        if (const mvl_error_t s = mvl_ts_batch_pin_int64_column(table, 0, 1, &at, &offsets, &values);
            MVL_FAILED(s)) {
            mvl_release(r.h, table);
            return s;
        }
        offsets[0] = 0;
        values[0] = k;
    }
    // A failed push keeps only the blocks a node refused and the caller pushes again; no row may
    // then be stored twice. A first push that stored nothing kept every row, so the second has
    // rows to send; one that may have stored some (0xB200002C) leaves those in doubt whatever
    // the second does.
    const mvl_error_t first = mvl_ts_batch_push(table);
    mvl_error_t status = first;
    if (MVL_FAILED(first)) {
        const mvl_error_t second = mvl_ts_batch_push(table);
        if (first != MVL_E_TRANSACTION_PARTIAL_FAILURE) {
            EXPECT_NE(second, MVL_E_INVALID_ARGUMENT)
                << "a push that stored nothing (" << fmt::format("{:#x}", static_cast<std::uint32_t>(first))
                << ") kept no rows for the next";
            status = second;
        }
    }
    mvl_release(r.h, table);
    return status;
}

std::string time_text(std::int64_t k) {
    const std::int64_t s = k * shard_s;
    return fmt::format("2021-01-01T00:{:02}:{:02}", s / 60, s % 60);
}

std::string insert_statement() {
    std::string text = "INSERT INTO w ($timestamp, v) VALUES ";
    for (const std::int64_t k : written_values())
        text += fmt::format("{}({}, {})", k == 1 ? "" : ", ", time_text(k), k);
    return text;
}

void create_rows_table(ring& r) {
    ASSERT_EQ(run(r.h, "CREATE TABLE w (v INT64) SHARD_SIZE = 10s"), MVL_SUCCESS);
}

void seed_rows(ring& r) {
    create_rows_table(r);
    ASSERT_EQ(run(r.h, insert_statement()), MVL_SUCCESS);
    ASSERT_EQ(r.rows("w").size(), static_cast<std::size_t>(rows_written));
}

// How many times each value's row is stored.
std::map<std::int64_t, int> rows_stored(ring& r) {
    std::map<std::int64_t, int> n;
    for (const std::int64_t k : written_values()) n[k] = 0;
    for (const auto& row : r.rows("w")) ++n[std::get<std::int64_t>(row.value)];
    return n;
}

// Deleting: done once when the row is gone; a row still there twice is -1, so it fits nothing.
std::map<std::int64_t, int> rows_deleted(ring& r) {
    std::map<std::int64_t, int> done;
    for (const auto& [k, n] : rows_stored(r)) done[k] = 1 - n;
    return done;
}

// Setting v to 0: done once when the row of k's time holds 0; a time holding no row or two is -1.
std::map<std::int64_t, int> rows_updated(ring& r) {
    std::map<std::int64_t, std::vector<std::int64_t>> at;
    for (const auto& row : r.rows("w")) at[row.time.seconds].push_back(std::get<std::int64_t>(row.value));
    std::map<std::int64_t, int> done;
    for (const std::int64_t k : written_values()) {
        const auto& values = at[second_of(k)];
        done[k] = values.size() != 1 ? -1 : values[0] == 0 ? 1 : values[0] == k ? 0 : -1;
    }
    return done;
}

// The symbol road: row k holds the new name "n{k}" of symbol table "names".
std::string name_of(std::int64_t k) {
    return fmt::format("n{}", k);
}

mvl_error_t push_symbols(ring& r) {
    std::vector<std::string> names;
    std::vector<mvl_string_t> values;
    std::vector<mvl_timespec_t> times;
    for (const std::int64_t k : written_values()) names.push_back(name_of(k));
    for (const std::int64_t k : written_values()) {
        values.push_back({names[k - 1].data(), names[k - 1].size()});
        times.push_back({second_of(k), 0});
    }
    return push_one_column(r.h, MVL_EXP_BATCH_PUSH_TRANSACTIONAL, "s", "y", MVL_TS_COLUMN_STRING,
                           values.data(), times);
}

// Rows stored under each name's code. A row whose code no name holds, or two names sharing a
// code, counts -1 for every name: no status allows it.
std::map<std::int64_t, int> symbol_rows_stored(ring& r) {
    std::map<std::int64_t, std::int64_t> name_of_code;
    std::map<std::int64_t, int> n;
    bool broken = false;
    for (const std::int64_t k : written_values()) {
        n[k] = 0;
        if (const auto e = r.cluster->entry(client::symbol_sym_prefix("names") + name_of(k)))
            broken |= !name_of_code.emplace(e->value, k).second;
    }
    for (const auto& row : r.rows("s")) {
        const auto it = name_of_code.find(std::get<std::int64_t>(row.value));
        if (it == name_of_code.end()) {
            broken = true;
        } else {
            ++n[it->second];
        }
    }
    if (broken)
        for (auto& [k, count] : n) count = -1;
    return n;
}

void seed_entry(ring& r, const std::string& alias) {
    mvl::testing::stored_entry e;
    e.content = {1, 2, 3};
    r.cluster->put_entry(alias, e);
}

const std::string tag_link = kernel::tag_entry_name("red", "e").alias;

struct road {
    const char* name;
    std::function<void(ring&)> seed;
    // The node faulted and the message that carries its writes there.
    std::function<std::size_t(ring&)> node;
    std::uint16_t write_message;
    // The transaction steps it sends that node when nothing fails: 0, 1 (one-step commit) or 2.
    int steps;
    std::function<mvl_error_t(ring&)> write;
    // Each unit the write changes: how many times the change is stored.
    std::function<std::map<std::int64_t, int>(ring&)> done;
    // Sends again, while the retry budget lasts, what the nodes refuse for a while, one node or
    // all of them (mvl_remove runs once).
    bool retried = true;
};

struct schedule {
    const char* name;
    // Arms the faults on the node, for frames of the road's write message.
    std::function<void(fault_script&, std::uint16_t write)> arm;
    // Per fault armed, the transaction step the road must send for it to be met (1 the first,
    // 2 a later one), or 0 when every road meets it.
    std::vector<int> steps;
    // Armed on every node, not only the road's.
    bool every_node = false;
    // Cleared this long after the call starts (a node refusing for a while), or never (0).
    std::uint64_t lifted_after_ms = 0;
    // The node stops answering for good (it froze or died): it ends what it holds by its own
    // transaction time-out, and the handle's retry budget is one the call must not wait out.
    bool lasting = false;
    // The frame it stops on: the road's write (0) or the first transaction step after it.
    std::uint16_t stops_on = 0;
};

const std::vector<schedule>& schedules() {
    static const std::vector<schedule> all = {
        {"none", [](fault_script&, std::uint16_t) {}, {0}},
        {"silence", [](fault_script& f, std::uint16_t w) { f.silence(fault_trigger::on_message(w)); }, {0}},
        {"close on the frame",
         [](fault_script& f, std::uint16_t w) { f.close_on_frame(1, fault_trigger::on_message(w)); },
         {0}},
        {"late past the time-out",
         [](fault_script& f, std::uint16_t w) { f.delay(late_ms, fault_trigger::on_message(w)); },
         {0}},
        {"conflict", [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w)); }, {0}},
        {"last request only",
         [](fault_script& f, std::uint16_t w) { f.take_last_only(3, fault_trigger::on_message(w)); },
         {0}},
        {"one request answered twice",
         [](fault_script& f, std::uint16_t w) { f.repeat_client_id(fault_trigger::on_message(w)); },
         {0}},
        {"a reply too many",
         [](fault_script& f, std::uint16_t w) { f.reply_count(1, fault_trigger::on_message(w)); },
         {0}},
        {"a reply too few",
         [](fault_script& f, std::uint16_t w) { f.reply_count(-1, fault_trigger::on_message(w)); },
         {0}},
        {"error result",
         [](fault_script& f, std::uint16_t w) { f.error_result(11, fault_trigger::on_message(w)); },
         {0}},
        {"precommit refused", [](fault_script& f, std::uint16_t) { f.refuse_transaction_step(1); }, {1}},
        {"commit refused",
         [](fault_script& f, std::uint16_t) { f.conflict(fault_trigger::on_message_after(step_message, 1)); },
         {2}},
        {"commit ignored",
         [](fault_script& f, std::uint16_t) { f.silence(fault_trigger::on_message_after(step_message, 1)); },
         {2}},
        {"write and abort refused",
         [](fault_script& f, std::uint16_t w) {
             f.conflict(fault_trigger::on_message(w));
             f.refuse_transaction_step(2);
         },
         {0, 1}},
        {"write refused, abort ignored",
         [](fault_script& f, std::uint16_t w) {
             f.conflict(fault_trigger::on_message(w));
             f.ignore_transaction_step(1);
         },
         {0, 1}},
        {"conflict on every node",
         [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w)); },
         {0},
         true},
        {"late past the time-out on every node",
         [](fault_script& f, std::uint16_t w) { f.delay(late_ms, fault_trigger::on_message(w)); },
         {0},
         true},
        {"conflicts for a second",
         [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w, -1)); },
         {},
         false,
         1'000},
        {"refuses every message for half a second",
         [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w, -1)); },
         {},
         false,
         500},
        {"refuses every message for a second and a half",
         [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w, -1)); },
         {},
         false,
         1'500},
        {"conflicts for a second on every node",
         [](fault_script& f, std::uint16_t w) { f.conflict(fault_trigger::on_message(w, -1)); },
         {},
         true,
         1'000},
        {"freezes on the write",
         [](fault_script& f, std::uint16_t w) { f.freeze_from(w); },
         {0},
         false,
         0,
         true},
        {"freezes after the write",
         [](fault_script& f, std::uint16_t) { f.freeze_from(step_message); },
         {1},
         false,
         0,
         true,
         step_message},
        {"closes on the write",
         [](fault_script& f, std::uint16_t w) { f.close_from(w); },
         {0},
         false,
         0,
         true},
        {"closes after the write",
         [](fault_script& f, std::uint16_t) { f.close_from(step_message); },
         {1},
         false,
         0,
         true,
         step_message},
    };
    return all;
}

const std::vector<road>& roads() {
    const auto node_0 = [](ring&) { return std::size_t{0}; };
    const auto push = [](mvl_exp_batch_push_mode_t mode) {
        return [mode](ring& r) { return push_rows(r, mode); };
    };
    static const std::vector<road> all = {
        {"transactional push", create_rows_table, node_0, 144, 2, push(MVL_EXP_BATCH_PUSH_TRANSACTIONAL),
         rows_stored},
        {"fast push", create_rows_table, node_0, 144, 0, push(MVL_EXP_BATCH_PUSH_FAST), rows_stored},
        {"async push", create_rows_table, node_0, 146, 0, push(MVL_EXP_BATCH_PUSH_ASYNC), rows_stored},
        {"batch table", create_rows_table, node_0, 128, 0, push_batch_table, rows_stored},
        {"INSERT INTO", create_rows_table, node_0, 128, 0,
         [](ring& r) { return run(r.h, insert_statement()); }, rows_stored},
        {"DELETE", seed_rows, node_0, 139, 2,
         [](ring& r) { return run(r.h, "DELETE FROM w IN RANGE(2021-01-01, 2021-01-02)"); }, rows_deleted},
        {"UPDATE", seed_rows, node_0, 138, 2,
         [](ring& r) { return run(r.h, "UPDATE w SET v = 0 IN RANGE(2021-01-01, 2021-01-02)"); },
         rows_updated},
        {"symbol creation",
         [](ring& r) {
             ASSERT_EQ(run(r.h, "CREATE TABLE s (y SYMBOL(names)) SHARD_SIZE = 10s"), MVL_SUCCESS);
         },
         [](ring& r) { return r.owner(client::symbol_sym_prefix("names") + name_of(1)); }, 70, 2,
         push_symbols, symbol_rows_stored},
        {"tag attachment", [](ring& r) { seed_entry(r, "e"); }, [](ring& r) { return r.owner(tag_link); }, 91,
         2, [](ring& r) { return mvl_attach_tag(r.h, "e", "red"); },
         [](ring& r) {
             // The link and the tag entry are made together.
             return std::map<std::int64_t, int>{{0, r.has(tag_link) ? 1 : 0}, {1, r.has("red") ? 1 : 0}};
         }},
        {"remove", [](ring& r) { seed_entry(r, "e"); }, [](ring& r) { return r.owner("e"); }, 12, 1,
         [](ring& r) { return mvl_remove(r.h, "e"); },
         [](ring& r) {
             return std::map<std::int64_t, int>{{0, r.has("e") ? 0 : 1}};
         },
         false},
    };
    return all;
}

// What a node read from the frame it stopped answering on: the road's writes, the transaction
// steps by operation (0 when the frame is no longer held), and anything else.
struct read_after_stop {
    int writes = 0;
    std::map<int, int> steps;
    int others = 0;
};

read_after_stop read_after(ring& r, std::size_t node, std::uint16_t write, std::uint16_t stop) {
    read_after_stop out;
    bool stopped = false;
    for (const auto& e : r.cluster->node(node).log().entries(mvl::testing::direction::in)) {
        const auto has = [&](std::uint16_t id) {
            return std::find(e.message_ids.begin(), e.message_ids.end(), id) != e.message_ids.end();
        };
        stopped = stopped || has(stop);
        if (!stopped) continue;
        if (has(write)) {
            ++out.writes;
        } else if (has(step_message)) {
            std::set<int> operations;
            if (const auto* one =
                    e.message ? std::get_if<chord::chord_carrier_request>(&*e.message) : nullptr)
                operations.insert(one->payload_bytes().back());
            if (const auto* many =
                    e.message ? std::get_if<std::vector<chord::chord_carrier_request>>(&*e.message) : nullptr)
                for (const auto& request : *many) operations.insert(request.payload_bytes().back());
            if (operations.empty()) operations.insert(0);
            for (const int op : operations) ++out.steps[op];
        } else {
            ++out.others;
        }
    }
    return out;
}

// The write on a thread of its own: a call that hangs fails the program instead of holding it.
mvl_error_t bounded(const std::function<mvl_error_t()>& write) {
    std::packaged_task<mvl_error_t()> task(write);
    auto ended = task.get_future();
    std::thread t(std::move(task));
    // Far above a call's time-outs (a node that stopped answering costs about two), far below the
    // long retry budget a call must not wait out.
    if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "a write did not end within 120 s\n");
        std::abort();
    }
    t.join();
    return ended.get();
}

// One test per road and schedule: a frozen node costs a call tens of seconds, so the pairs run
// side by side.
class WriteRoad : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(WriteRoad, StoresWhatItsStatusSaysOnceAndEndsItsTransactionsUnderEveryFault) {
    const road& w = roads().at(std::get<0>(GetParam()));
    const schedule& s = schedules().at(std::get<1>(GetParam()));
    SCOPED_TRACE(s.name);
    ring r(s.lasting ? long_retry_budget_ms : retry_budget_ms);
    w.seed(r);
    if (HasFatalFailure()) return;
    const std::size_t faulted = w.node(r);
    auto& faults = r.cluster->node(faulted).faults();
    for (std::size_t i = 0; i < r.cluster->size(); ++i) {
        if (i != faulted && !s.every_node) continue;
        s.arm(r.cluster->node(i).faults(), w.write_message);
        if (s.lasting) r.cluster->node(i).set_transaction_timeout(node_transaction_timeout_ms);
    }
    const std::size_t armed = faults.armed();
    // Each fault the road is bound to meet must be spent (those still armed are the others).
    const auto unmet = static_cast<std::size_t>(
        std::count_if(s.steps.begin(), s.steps.end(), [&](int step) { return step > w.steps; }));

    std::thread lifting;
    std::promise<void> ended;
    if (s.lifted_after_ms != 0)
        lifting = std::thread([&, done = ended.get_future()] {
            done.wait_for(std::chrono::milliseconds(s.lifted_after_ms));
            for (std::size_t i = 0; i < r.cluster->size(); ++i) r.cluster->node(i).faults().clear();
        });
    const auto started = std::chrono::steady_clock::now();
    const mvl_error_t status = bounded([&] { return w.write(r); });
    const auto took = std::chrono::steady_clock::now() - started;
    ended.set_value();
    if (lifting.joinable()) lifting.join();
    fmt::print("{} / {}: {:#x} in {} ms\n", w.name, s.name, static_cast<std::uint32_t>(status),
               std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    std::fflush(stdout);  // a later call that hangs aborts the program
    SCOPED_TRACE(
        fmt::format("status {:#x}: {}", static_cast<std::uint32_t>(status), r.handle->last_message()));
    // A fault that never fired tested nothing.
    if (!s.steps.empty()) {
        EXPECT_LE(s.lasting ? faults.unfired() : faults.armed(), unmet)
            << "node " << faulted << " never met a fault";
    }
    // A node that stopped answering is not waited on again: it never gets a write it may hold
    // once more, each step at most once after the one it missed, and nothing else (a
    // reconnection's ring walk, a rerun of the call).
    if (s.lasting) {
        const read_after_stop after =
            read_after(r, faulted, w.write_message, s.stops_on ? s.stops_on : w.write_message);
        EXPECT_LE(after.writes, 1) << "writes sent again to the node that stopped answering";
        for (const auto& [op, n] : after.steps) EXPECT_LE(n, 2) << "step " << op << " sent " << n << " times";
        EXPECT_EQ(after.others, 0) << "frames sent to the node that stopped answering";
    }
    EXPECT_EQ(s.lasting ? r.open_transactions_once_timed_out() : r.open_transactions(), 0u);
    const auto done = w.done(r);
    ASSERT_FALSE(done.empty());
    for (const auto& [unit, n] : done) {
        if (status == MVL_SUCCESS) {
            EXPECT_EQ(n, 1) << "acknowledged unit " << unit;
        } else if (status == MVL_E_TRANSACTION_PARTIAL_FAILURE) {
            EXPECT_TRUE(n == 0 || n == 1) << "in-doubt unit " << unit << " stored " << n << " times";
        } else {
            EXPECT_EQ(n, 0) << "unit " << unit << " of a write that stored nothing";
        }
    }
    if (armed == 0) {
        EXPECT_EQ(status, MVL_SUCCESS) << "no fault";
    }
    // A node refusing for less than the retry budget refuses nothing for good.
    if (s.lifted_after_ms != 0 && w.retried) {
        EXPECT_EQ(status, MVL_SUCCESS) << "after a refusal of " << s.lifted_after_ms << " ms";
    }
}

std::string test_name_part(std::string_view text) {
    std::string name;
    for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, WriteRoad,
                         ::testing::Combine(::testing::Range<std::size_t>(0, roads().size()),
                                            ::testing::Range<std::size_t>(0, schedules().size())),
                         [](const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
                             return test_name_part(roads().at(std::get<0>(info.param)).name) + "__" +
                                    test_name_part(schedules().at(std::get<1>(info.param)).name);
                         });

}  // namespace
}  // namespace mvl::road_testing::write_roads_cluster_test
