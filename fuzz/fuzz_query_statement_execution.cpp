// Any byte string as a SELECT run through mvl_query against stand-in nodes (three, in process, over
// loopback) that hold a small fixed set of tables, on a thread with a 256 KiB stack as the query
// workers have: the client's whole execution road (the select requests and their replies, GROUP BY
// splitting, row assembly, the PIVOT step, lookups, sub-select cells, the result). Only texts
// that begin with SELECT and hold no ';' run, so that no input changes the tables the next one
// reads. Every input must end in a result or an error that says why in the result's message,
// never a crash, a hang or a stack overflow; every cell of a result is read.
//
// Allocation bound: 512 MiB + 4 KiB per input byte (the grammar as in the whole-query target, the
// nodes' answers and the rows of a GROUP BY over the tables' two days at its finest allowed step).
// The nodes' request logs are cleared before each input: what they kept of earlier inputs is no
// part of this one, and a log grown over a long run would pass the bound on an input's append.
// Leaks are looked for after each input and at exit: every input runs on a handle of its own,
// closed before the input ends, so nothing the handle made outlives it.
// libFuzzer options: -max_len=4096 -timeout=20 -rss_limit_mb=2048 -malloc_limit_mb=1536
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "client/api.h"
#include "fuzz/allocation_bound.h"
#include "fuzz/worker_stack.h"
#include "tests/cluster/cluster.h"
#include "tests/support/result_text.h"

namespace {

// The statements that make the tables: every column type, nulls, times shared between tables, a
// symbol column and the entries its lookups read.
constexpr const char* table_statements[] = {
    "CREATE TABLE t (v INT64, d DOUBLE, s STRING, b BLOB, m TIMESTAMP, sym SYMBOL(syms))",
    "CREATE TABLE u (v INT64, w DOUBLE)",
    ("INSERT INTO t ($timestamp, v, d, s, b, m, sym) VALUES "
     "(2020-01-01T00:00:01, 1, 1.5, 'a', 'x', 2021-01-01, 'AAPL'), "
     "(2020-01-01T00:00:02, NULL, NaN, '', '', NULL, 'MSFT'), "
     "(2020-01-01T01:00:00, 3, -2.25, 'abc', 'yz', 2021-06-01T12:00:00, 'AAPL'), "
     "(2020-01-01T01:00:00, 4, 0.0, 'abc', 'w', 2019-01-01, 'ZZZ'), "
     "(2020-01-02T00:00:00, -5, 1e300, 'long text value', 'q', 2020-01-02, 'MSFT'), "
     "(2020-01-02T23:59:59, 9223372036854775807, 7.0, 'z', 'r', 2020-01-03, 'AAPL')"),
    ("INSERT INTO u ($timestamp, v, w) VALUES (2020-01-01T00:00:01, 10, 0.5), "
     "(2020-01-01T00:30:00, 20, NULL), (2020-01-01T01:00:00, 30, 2.5), (2020-01-02T12:00:00, 40, -1.0)"),
};

// A handle connected to the nodes, on the statements' time-out.
mvl_handle_t connected(const mvl::testing::cluster& nodes) {
    mvl_handle_t h = nullptr;
    if (mvl_open(&h, MVL_P_TCP) != MVL_SUCCESS) std::abort();
    if (mvl_option_set_timeout(h, 20000) != MVL_SUCCESS) std::abort();
    if (mvl_connect(h, nodes.uri().c_str()) != MVL_SUCCESS) std::abort();
    return h;
}

struct fixture {
    std::unique_ptr<mvl::testing::cluster> cluster = mvl::testing::cluster::start(3);

    fixture() {
        const mvl_handle_t h = connected(*cluster);
        for (const char* statement : table_statements) {
            mvl_query_result_t* result = nullptr;
            if (mvl_query(h, statement, &result) != MVL_SUCCESS) std::abort();
            mvl_release(h, result);
        }
        mvl_close(h);
        mvl::testing::stored_entry tech;
        tech.content = {'t', 'e', 'c', 'h'};
        cluster->put_entry("sector.AAPL", tech);
    }
};

// Never destroyed: at exit the nodes end with the process, where taking them down under a
// waiting worker would hang it.
fixture& tables() {
    static fixture& f = *new fixture;
    return f;
}

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Begins, after blanks, with SELECT in any case, and holds no statement separator.
bool runs(const std::string& text) {
    if (text.find(';') != std::string::npos) return false;
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at])) ++at;
    constexpr const char keyword[] = "select";
    for (std::size_t i = 0; i + 1 < sizeof keyword; ++i, ++at)
        if (at >= text.size() || (text[at] | 0x20) != keyword[i]) return false;
    return true;
}

// Each statement has a handle of its own, closed before the input ends: a handle's pool keeps
// idle connections in a queue whose block the thread building blocks library allocates where
// the leak checker does not scan, so connections kept from one input to the next would be
// reported as leaks.
void run_statement(const std::string& text) {
    const mvl_handle_t h = connected(*tables().cluster);
    mvl_query_result_t* result = nullptr;
    const mvl_error_t status = mvl_query(h, text.c_str(), &result);
    if (MVL_FAILED(status)) {
        if (result == nullptr || result->message == nullptr || result->message_length == 0) {
            std::fprintf(stderr, "status 0x%08X without a message\n", static_cast<unsigned>(status));
            std::abort();
        }
    } else if (result == nullptr) {
        std::fprintf(stderr, "status 0x%08X without a result\n", static_cast<unsigned>(status));
        std::abort();
    }
    if (result != nullptr) {
        // Reads every name and cell the view points at.
        const std::size_t lines = mvl::testing::table_lines(*result).size();
        if ((result->column_count != 0 || result->row_count != 0) &&
            lines != 1 + std::size_t{result->row_count})
            std::abort();
    }
    mvl_release(h, result);
    mvl_close(h);
}

// One thread with a worker's stack runs every input: the grammar is built once per thread, and
// building it for each input would cost more than the statement.
class worker {
public:
    worker() {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, mvl::fuzz::worker_stack);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, &worker::loop, this) != 0) std::abort();
        pthread_attr_destroy(&attributes);
        pthread_detach(thread);
    }

    void run(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex_);
        text_ = &text;
        changed_.notify_all();
        changed_.wait(lock, [this] { return text_ == nullptr; });
    }

private:
    static void* loop(void* self) {
        auto& w = *static_cast<worker*>(self);
        std::unique_lock<std::mutex> lock(w.mutex_);
        for (;;) {
            w.changed_.wait(lock, [&w] { return w.text_ != nullptr; });
            run_statement(*w.text_);
            w.text_ = nullptr;
            w.changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::string* text_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!runs(text)) return 0;
    static worker& statements = *new worker;           // never destroyed, like the tables
    mvl::testing::cluster& nodes = *tables().cluster;  // made before the bound counts
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes.node(i).log().clear();
    const mvl::fuzz::allocation_bound bound((std::size_t{512} << 20) + 4096 * size);
    statements.run(text);
    return 0;
}
