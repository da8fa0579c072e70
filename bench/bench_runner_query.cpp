// mvl_query through selvane on one stand-in node: a one-row INSERT, and CREATE TABLE IF NOT
// EXISTS over an existing table; then the INSERT's parts apart (parse, transaction token, table
// information, the batch push of its row). Each beside one loopback TCP round trip of the query
// text's bytes measured in the same run ("x_tcp_round_trip" = one run's time / that round trip's).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <string>

#include "bench/loopback_echo_reference.h"
#include "client/api.h"
#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/batch/batch_table.h"
#include "query/grammar/parse_query.h"
#include "query/runner/tables_info_fetch.h"
#include "tests/cluster/cluster.h"

namespace {

using namespace mvl;

// The parts below are all measured against a round trip of this same text, so their ratios can be
// compared with the whole INSERT's.
const std::string insert_text = "INSERT INTO t ($timestamp, v, n) VALUES (2021-01-01T00:00:01, 1.5, 7)";
const std::string create_text = "CREATE TABLE IF NOT EXISTS t (v DOUBLE, n INT64)";

// The C interface as selvane exports it, looked up by name.
struct selvane {
    // Must stay the first member: the initializers below run in declaration order and look their
    // names up in it. RTLD_NOW resolves undefined symbols here, so one that is missing yields a
    // null handle instead of an error in the middle of a run.
    void* library = dlopen(SELVANE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    decltype(&mvl_open) open = symbol<decltype(&mvl_open)>("mvl_open");
    decltype(&mvl_connect) connect = symbol<decltype(&mvl_connect)>("mvl_connect");
    decltype(&mvl_query) query = symbol<decltype(&mvl_query)>("mvl_query");
    decltype(&mvl_release) release = symbol<decltype(&mvl_release)>("mvl_release");
    decltype(&mvl_close) close = symbol<decltype(&mvl_close)>("mvl_close");

    // F is the pointer type taken from the header's declaration, which lets the compiler check
    // each call; a library that did not load and a name it lacks both give null.
    template <class F>
    F symbol(const char* name) {
        return library == nullptr ? nullptr : reinterpret_cast<F>(dlsym(library, name));
    }
    bool ready() const { return library != nullptr && open && connect && query && release && close; }
};

// Holds two connections to one cluster: whole statements go through `shared`, the parts through
// `local`. The cluster is a member, so it is destroyed after the destructor's body has closed both
// handles.
struct one_node {
    std::unique_ptr<testing::cluster> cluster = testing::cluster::start(1);
    selvane lib;
    mvl_handle_t shared = nullptr;  // selvane's
    mvl_handle_t local = nullptr;   // this program's own copy of the library
    bool ready = false;

    one_node() {
        const std::string uri = cluster->uri();
        // ready() is tested first because open and connect may be null pointers. An early return
        // leaves `ready` false, which each caller checks before measuring.
        if (!lib.ready() || lib.open(&shared, MVL_P_TCP) != MVL_SUCCESS ||
            lib.connect(shared, uri.c_str()) != MVL_SUCCESS)
            return;
        mvl_open(&local, MVL_P_TCP);
        mvl_connect(local, uri.c_str());
        // Creates the table the INSERT writes to, and makes each CREATE measured later find it
        // already there.
        ready = run(create_text) == MVL_SUCCESS;
    }
    ~one_node() {
        // A non-null `shared` means ready() held, so `close` was resolved. The call has to precede
        // dlclose, which may unmap its code.
        if (shared != nullptr) lib.close(shared);
        mvl_close(local);
        if (lib.library != nullptr) dlclose(lib.library);
    }
    mvl_error_t run(const std::string& text) {
        mvl_query_result_t* result = nullptr;
        const mvl_error_t status = lib.query(shared, text.c_str(), &result);
        // Released through the library that made the result, on failure too; its time counts in
        // the measured run.
        lib.release(shared, result);
        return status;
    }
    // The parts call C++ functions linked into this program, so they get the handle its own copy
    // opened, not selvane's.
    api::handle& handle() { return *api::handle::from_c(local); }
};

void through_selvane(benchmark::State& state, const std::string& text) {
    one_node f;
    if (!f.ready) return state.SkipWithError("selvane or the stand-in node is not available");
    bool failed = false;
    // A failure sticks: once `failed` is true, the || skips later queries, so the remaining runs
    // time nothing and the benchmark is reported as an error.
    bench::run_against_tcp_round_trip(state, text, [&] { failed = failed || f.run(text) != MVL_SUCCESS; });
    if (failed) state.SkipWithError("a query failed");
}

void BM_query_insert_one_row(benchmark::State& state) {
    through_selvane(state, insert_text);
}
void BM_query_create_if_not_exists(benchmark::State& state) {
    through_selvane(state, create_text);
}

void BM_part_parse(benchmark::State& state) {
    bool failed = false;
    bench::run_against_tcp_round_trip(state, insert_text, [&] {
        query::ast::parsed_statement statement;
        std::string message;
        // parse_query's result converts to true on an error. Statement and message are built anew
        // in each run, so their construction is timed too.
        failed =
            failed || static_cast<bool>(query::parse_query(
                          insert_text.data(), insert_text.data() + insert_text.size(), statement, message));
        benchmark::DoNotOptimize(statement);
    });
    if (failed) state.SkipWithError("the parse failed");
}

void BM_part_token(benchmark::State& state) {
    one_node f;
    if (!f.ready) return state.SkipWithError("the stand-in node is not available");
    bool failed = false;
    bench::run_against_tcp_round_trip(state, insert_text, [&] {
        client::transaction_token token;
        failed = failed ||
                 client::acquire_timestamp(token, f.handle(), chord::entry_id{}, false, true) != MVL_SUCCESS;
    });
    if (failed) state.SkipWithError("a token was refused");
}

void BM_part_table_information(benchmark::State& state) {
    one_node f;
    if (!f.ready) return state.SkipWithError("the stand-in node is not available");
    client::transaction_token token;
    // Acquired once, outside the measured run, so that only the copy of the token counts beside
    // the fetch.
    client::acquire_timestamp(token, f.handle(), chord::entry_id{}, false, true);
    bool failed = false;
    bench::run_against_tcp_round_trip(state, insert_text, [&] {
        query::query_context context(&f.handle());
        context.token = token.copy();
        context.tables.insert({api::entry_key("t"), 0});
        query::tables_info_fetcher fetcher(f.handle(), context);
        failed = failed || query::fetch_tables_info(fetcher) != MVL_SUCCESS;
    });
    if (failed) state.SkipWithError("a fetch failed");
}

void BM_part_push(benchmark::State& state) {
    one_node f;
    if (!f.ready) return state.SkipWithError("the stand-in node is not available");
    // The order sets the indexes used below: 0 is v, the double, and 1 is n, the integer.
    const client::batch_column_spec specs[] = {{"t", "v", 0}, {"t", "n", 0}};
    bool failed = false;
    bench::run_against_tcp_round_trip(state, insert_text, [&] {
        client::batch_table batch(f.handle());
        mvl_error_t s = batch.init(specs);
        // The row insert_text describes: 1'609'459'200 is 2021-01-01T00:00:00 UTC, and one second
        // more gives 00:00:01. Each step runs only if those before it succeeded, so `s` keeps the
        // first error.
        if (s == MVL_SUCCESS) s = batch.start_row({1'609'459'201, 0});
        if (s == MVL_SUCCESS) s = batch.set_double(0, 1.5);
        if (s == MVL_SUCCESS) s = batch.set_int64(1, 7);
        if (s == MVL_SUCCESS) s = batch.push();
        failed = failed || s != MVL_SUCCESS;
    });
    if (failed) state.SkipWithError("a push failed");
}

}  // namespace

// Wall time, because the main thread's CPU time, the library's default, would leave out the wait
// for the node's replies.
BENCHMARK(BM_query_insert_one_row)->UseRealTime();
BENCHMARK(BM_query_create_if_not_exists)->UseRealTime();
BENCHMARK(BM_part_parse)->UseRealTime();
BENCHMARK(BM_part_token)->UseRealTime();
BENCHMARK(BM_part_table_information)->UseRealTime();
BENCHMARK(BM_part_push)->UseRealTime();

BENCHMARK_MAIN();
