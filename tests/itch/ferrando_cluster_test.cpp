// ferrando end to end: the program itself against a stand-in cluster on loopback, its tables,
// tags, blobs and rows read back from the nodes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/api.h"
#include "client/api/handle_testing.h"
#include "tests/cluster/cluster.h"
#include "tests/cluster/node_security.h"
#include "tests/itch/itch_writer.h"
#include "tests/support/closed_port.h"
#include "tests/support/temp_directory.h"
#include "tools/stress/program_run_testing.h"

namespace mvl::itch::testing::ferrando_cluster_test {
namespace {

// A status of -1 means that the run never started or that the shell did not exit by itself, so a
// test expecting 1 tells a reported failure from these.
struct outcome {
    int status = -1;
    std::string output;
};

// `prefix` goes before the program on the shell's command line (a wrapper such as timeout).
outcome run_ferrando(const std::vector<std::string>& args, const std::string& prefix = "") {
    // The line goes through a shell, so each argument is put in single quotes: a value such as "2
    // s" arrives as one word. An argument must therefore hold no single quote of its own.
    std::string command = prefix;
    command += FERRANDO_PROGRAM;
    for (const std::string& a : args) command += " '" + a + "'";
    // Standard error is folded into the same pipe, so the tests can look for error messages and
    // ordinary output in one string.
    command += " 2>&1";
    outcome o;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return o;
    char buffer[4096];
    // The pipe is read to its end before pclose waits for the program. Waiting first could hang on
    // a program blocked on a full pipe.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.output.append(buffer, n);
    const int status = ::pclose(pipe);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// The stream is a temporary, destroyed at the end of the statement, so the bytes are flushed and
// the file closed before a program is started on it. An empty vector still creates a file, of
// length zero.
void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A cluster, a handle on it to read back what the program wrote, and a directory for inputs.
struct import_ring {
    // Declared first and so destroyed last: the reader handle goes away while the nodes it is
    // connected to still exist.
    std::unique_ptr<mvl::testing::cluster> nodes = mvl::testing::cluster::start(3);
    api::testing::opened_handle reader;
    mvl::testing::temp_directory dir;

    // The check is an EXPECT because the fatal ASSERT macros return from the enclosing function,
    // which a constructor does not allow. A failed connection is recorded and the test body still
    // runs.
    import_ring() { EXPECT_EQ(mvl_connect(reader.h, nodes->uri().c_str()), MVL_SUCCESS); }

    std::vector<std::string> args(const std::string& file, const std::vector<std::string>& more = {}) {
        std::vector<std::string> a{"--file", file, "--date", "2021/03/04", "--cluster", nodes->uri()};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // The writes are joined node by node, those of node 0 first. The order is therefore that of
    // one node's list followed by the next one's, not one order over the whole cluster.
    std::vector<mvl::testing::shard_write> writes(const std::string& table) {
        std::vector<mvl::testing::shard_write> all;
        for (std::size_t i = 0; i < nodes->size(); ++i)
            for (auto& w : nodes->node(i).shards().table_writes(table)) all.push_back(std::move(w));
        return all;
    }
    // Each row of a write has one offset, so the offsets are what is counted. A table with no
    // writes gives 0, whether or not it exists.
    std::uint64_t rows(const std::string& table) {
        std::uint64_t n = 0;
        for (const auto& w : writes(table)) n += w.offsets.size();
        return n;
    }
    // The strings are copied before the list is released, since the pointers belong to the client
    // library's memory. A failed call gives the single entry "<failed>", which matches none of the
    // expected lists, and sorting makes comparisons independent of the order the cluster returns.
    std::vector<std::string> tags(const std::string& alias) {
        const char** list = nullptr;
        std::size_t count = 0;
        std::vector<std::string> out;
        if (mvl_get_tags(reader.h, alias.c_str(), &list, &count) != MVL_SUCCESS) return {"<failed>"};
        for (std::size_t i = 0; i < count; ++i) out.emplace_back(list[i]);
        mvl_release(reader.h, list);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The content is copied by its length, not up to a zero byte, and then released. Every failure
    // of the call reads as "<missing>", not just an absent alias.
    std::string blob(const std::string& alias) {
        const void* content = nullptr;
        std::size_t length = 0;
        if (mvl_blob_get(reader.h, alias.c_str(), &content, &length) != MVL_SUCCESS) return "<missing>";
        std::string text(static_cast<const char*>(content), length);
        mvl_release(reader.h, content);
        return text;
    }
    // A generated file in the directory; `summary` says what it holds.
    std::filesystem::path itch_file(const char* name, const file_knobs& knobs, file_summary& summary) {
        const auto path = dir.path() / name;
        write_bytes(path, write_itch_file(knobs, summary));
        return path;
    }
    bool table_exists(const std::string& name) {
        for (std::size_t i = 0; i < nodes->size(); ++i)
            if (nodes->node(i).tables().find(name)) return true;
        return false;
    }
};

// Matches do not overlap, because the search resumes after the whole of the last one: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would stay at the same position
// forever.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FerrandoCluster, GeneratedFileWithOneTwoAndFourWriters) {
    // Each writer count gets its own cluster, so the row counts start from zero and must come out
    // the same however the work is split.
    for (const char* threads : {"1", "2", "4"}) {
        SCOPED_TRACE(threads);
        import_ring r;
        file_knobs knobs;
        knobs.symbols = 50;
        knobs.messages_per_symbol = 40;
        knobs.unknown_types = knobs.longer_frames = knobs.inner_space = knobs.high_bytes = true;
        file_summary summary;
        const auto file = r.dir.path() / "day.itch";
        write_bytes(file, write_itch_file(knobs, summary));
        const outcome o = run_ferrando(r.args(file.string(), {"--threads", threads}));
        EXPECT_EQ(o.status, 0) << o.output;
        // The whole output is the total line (no screen off a terminal), whatever the seconds.
        EXPECT_EQ(o.output.rfind("Total elapsed time: ", 0), 0u) << o.output;
        EXPECT_TRUE(o.output.ends_with(" seconds")) << o.output;
        // The total line is written without a line feed at its end, so finding none also shows
        // that no second line was printed.
        EXPECT_EQ(o.output.find('\n'), std::string::npos) << o.output;
        for (const auto& [symbol, s] : summary.symbols) {
            SCOPED_TRACE(symbol);
            EXPECT_EQ(r.tags(symbol + "_orders"), sorted({"nasdaq", "order", "orders", symbol}));
            EXPECT_EQ(r.tags(symbol + "_trades"), sorted({"nasdaq", "trade", "trades", symbol}));
            EXPECT_EQ(r.rows(symbol + "_orders"), s.orders_rows());
            EXPECT_EQ(r.rows(symbol + "_trades"), s.trades_rows());
        }
        EXPECT_EQ(r.blob("nasdaq_messages.104"), "Operational halt");
        EXPECT_EQ(r.blob("nasdaq_messages.95"), "End of transmission");
        EXPECT_EQ(r.blob("nasdaq_messages.83"), "system event");
        EXPECT_EQ(r.blob("buy_sell.0"), "buy");
        EXPECT_EQ(r.blob("buy_sell.1"), "sell");
        // Each comparison adds 0 or 1. A kind whose blob is absent reads as "<missing>" and adds
        // nothing, so the sum of 23 needs every one of those names stored under its own code.
        std::size_t kinds = 0;
        for (const message_kind_name& k : message_kind_names)
            kinds += r.blob("nasdaq_messages." + std::to_string(k.code)) == k.display_name;
        EXPECT_EQ(kinds, 23u);
    }
}

TEST(FerrandoCluster, SecurityFilesGiveEncryptedSessions) {
    mvl::testing::temp_directory keys;
    mvl::testing::cluster_options secured;
    secured.security.emplace();
    // The key files are written from the options while these are still whole: the next statement
    // moves them into the cluster.
    const mvl::testing::security_files files =
        mvl::testing::write_security_files(keys.path(), "dana", *secured.security);
    auto nodes = mvl::testing::cluster::start(2, std::move(secured));
    mvl::testing::temp_directory dir;
    file_knobs knobs;
    knobs.symbols = 2;
    knobs.messages_per_symbol = 20;
    file_summary summary;
    const auto file = dir.path() / "sealed.itch";
    write_bytes(file, write_itch_file(knobs, summary));
    const std::vector<std::string> base{"-f", file.string(), "-d", "2021/03/04", "-c", nodes->uri()};
    // The same file and cluster without the two key files must fail, which shows that the later
    // success is owed to the keys.
    const outcome plain = run_ferrando(base);
    EXPECT_EQ(plain.status, 1) << plain.output;
    std::vector<std::string> with_keys = base;
    // Both literals are wrapped in std::string because a braced list in a range-based for needs
    // elements of one type.
    for (const std::string& a : {std::string("--user-security-file"), files.user_security.string(),
                                 std::string("--cluster-public-key-file"), files.cluster_public_key.string()})
        with_keys.push_back(a);
    const outcome sealed = run_ferrando(with_keys);
    EXPECT_EQ(sealed.status, 0) << sealed.output;
    // The log is searched for incoming entries that carry message ids, and each of them must be
    // sealed. The counter is there for the check after the loop.
    std::size_t carrier_frames = 0;
    for (std::size_t i = 0; i < nodes->size(); ++i)
        for (const mvl::testing::log_entry& e : nodes->node(i).log().entries(mvl::testing::direction::in))
            if (!e.message_ids.empty()) {
                ++carrier_frames;
                EXPECT_TRUE(e.sealed);
            }
    // Without a lower bound the loop would also pass on a log with no such entry.
    EXPECT_GT(carrier_frames, 25u);  // the blobs at least

    // A file that cannot be read is named with the system's reason, before anything is sent.
    struct row {
        std::string user, key, expected;
    };
    const std::string missing = (keys.path() / "missing.json").string();
    // Each row spoils one of the two paths and keeps the other good, so the message can be blamed
    // on that path alone. The first names a file that does not exist, the second gives a directory
    // where a file is expected.
    const row rows[] = {
        {missing, files.cluster_public_key.string(),
         "Cannot read the user security file '" + missing + "': No such file or directory"},
        {files.user_security.string(), keys.path().string(),
         "Cannot read the cluster public key file '" + keys.path().string() + "': Is a directory"},
    };
    for (const row& w : rows) {
        std::vector<std::string> args = base;
        for (const std::string& a :
             {std::string("--user-security-file"), w.user, std::string("--cluster-public-key-file"), w.key})
            args.push_back(a);
        const outcome o = run_ferrando(args);
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_NE(o.output.find(w.expected), std::string::npos) << o.output;
    }
}

// The cells of one column over every write of a table, in arrival order.
template <class T>
std::vector<T> cells(import_ring& r, const std::string& table, const std::string& column) {
    // A column that no write holds gives an empty vector. The type asked for is checked as well:
    // std::get throws if the column's values are stored as another alternative.
    std::vector<T> out;
    for (const auto& w : r.writes(table))
        for (const auto& c : w.columns)
            if (c.name == column) {
                const auto& v = std::get<std::vector<T>>(c.values);
                out.insert(out.end(), v.begin(), v.end());
            }
    return out;
}

TEST(FerrandoCluster, CellsOfAHandWrittenFileAndASecondRun) {
    import_ring r;
    // The delete, the execution and both trades are given no stock here, just locate 3. Their rows
    // landing in the abc_ tables shows that the symbol is found through the locate of an earlier
    // message.
    stock_directory dir;
    dir.stock_locate = 3;
    dir.stock = stock_text("ABC");
    add_order_with_attribution f;
    f.stock_locate = 3;
    f.timestamp = 1000;
    f.order_reference_number = 5;
    f.buy_sell_indicator = 'S';
    f.shares = 7;
    f.stock = stock_text("ABC");
    f.price = 12.5;
    // The two trailing blanks are padding: the expected cell is "gs", trimmed and in lower case.
    f.attribution = {'G', 'S', ' ', ' '};
    order_delete d;
    d.stock_locate = 3;
    d.tracking_number = 11;
    d.timestamp = 2000;
    d.order_reference_number = 5;
    order_executed_with_price c;
    c.stock_locate = 3;
    c.timestamp = 3000;
    c.order_reference_number = 9;
    c.executed_shares = 4;
    c.match_number = 77;
    c.printable = 'Y';
    c.execution_price = 1.25;
    trade_non_cross p;
    p.stock_locate = 3;
    p.timestamp = 4000;
    p.order_reference_number = 8;
    p.buy_sell_indicator = 'B';
    p.shares = 10;
    p.price = 3.5;
    p.match_number = 78;
    trade_cross q;
    q.stock_locate = 3;
    q.timestamp = 5000;
    // This is 4294967298, just past 32 bits. Were the count cut to 32 bits on the way, the cell
    // would read 2.
    q.shares = 0x1'0000'0002ull;
    q.cross_price = 9.75;
    q.match_number = 79;
    q.cross_type = 'O';
    std::vector<std::uint8_t> bytes;
    // The frames are laid end to end in this order, and the expected cells below follow it. The
    // directory message adds no row, which leaves three rows for the orders table and two for the
    // trades table.
    for (const message& m : {message(dir), message(f), message(d), message(c), message(p), message(q)}) {
        const auto frame = encode_frame(m);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    const auto file = r.dir.path() / "hand.itch";
    write_bytes(file, bytes);
    // One writer keeps the rows in file order, which the comparisons of whole columns rely on.
    const outcome first = run_ferrando(r.args(file.string(), {"--threads", "1"}));
    ASSERT_EQ(first.status, 0) << first.output;

    // The smallest 64-bit integer marks a cell for which the message has no field. It differs from
    // a real zero, such as the tracking number left at 0 in the first row.
    constexpr std::int64_t null = std::numeric_limits<std::int64_t>::min();
    // The type column holds the ASCII code of the ITCH type letter: 'F' is 70, 'D' is 68 and 'C'
    // is 67.
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "type"), (std::vector<std::int64_t>{70, 68, 67}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "tracking_number"), (std::vector<std::int64_t>{0, 11, 0}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "reference"), (std::vector<std::int64_t>{5, 5, 9}));
    // The first row was a sell, 'S', hence 0. The delete and the execution do not say which side
    // they are on, so their cells are null.
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "is_buy"), (std::vector<std::int64_t>{0, null, null}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "shares"), (std::vector<std::int64_t>{7, null, 4}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "match_number"),
              (std::vector<std::int64_t>{null, null, 77}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_orders", "printable"), (std::vector<std::int64_t>{null, null, 1}));
    // A string column has no null marker here: rows without an attribution read as empty strings.
    EXPECT_EQ(cells<std::string>(r, "abc_orders", "attribution"), (std::vector<std::string>{"gs", "", ""}));
    // The prices are checked one by one because the missing price of the delete is a NaN, which is
    // unequal even to itself and would fail a comparison of whole vectors. The size is asserted
    // first so that the indexing stays in range.
    const auto prices = cells<double>(r, "abc_orders", "price");
    ASSERT_EQ(prices.size(), 3u);
    EXPECT_EQ(prices[0], 12.5);
    EXPECT_TRUE(std::isnan(prices[1]));
    EXPECT_EQ(prices[2], 1.25);
    EXPECT_EQ(cells<std::int64_t>(r, "abc_trades", "type"), (std::vector<std::int64_t>{80, 81}));
    // In this column 0 is a buy, matching the blob buy_sell.0, whereas in is_buy of the orders
    // table 0 is a sell. The cross has no side and gives null.
    EXPECT_EQ(cells<std::int64_t>(r, "abc_trades", "buy_sell"), (std::vector<std::int64_t>{0, null}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_trades", "shares"),
              (std::vector<std::int64_t>{10, 0x1'0000'0002ll}));
    // The cross type is stored as a character code too: 'O' is 79.
    EXPECT_EQ(cells<std::int64_t>(r, "abc_trades", "cross_type"), (std::vector<std::int64_t>{null, 79}));
    EXPECT_EQ(cells<double>(r, "abc_trades", "price"), (std::vector<double>{3.5, 9.75}));
    EXPECT_EQ(cells<std::int64_t>(r, "abc_trades", "order_reference"), (std::vector<std::int64_t>{8, null}));

    // A second run finds the tables, tags nothing again and adds its rows.
    const outcome second = run_ferrando(r.args(file.string(), {"--threads", "2"}));
    ASSERT_EQ(second.status, 0) << second.output;
    // One run gives three orders rows and two trades rows, so two runs give 6 and 4. A second run
    // that replaced or skipped rows would leave 3 and 2.
    EXPECT_EQ(r.rows("abc_orders"), 6u);
    EXPECT_EQ(r.rows("abc_trades"), 4u);
    EXPECT_EQ(r.tags("abc_orders"), (std::vector<std::string>{"abc", "nasdaq", "order", "orders"}));
}

TEST(FerrandoCluster, BadInputs) {
    import_ring r;
    file_knobs knobs;
    knobs.symbols = 3;
    knobs.messages_per_symbol = 30;
    file_summary summary;
    const auto good = r.itch_file("good.itch", knobs, summary);

    // Nothing listens on this port, so the connection is refused at once. The arguments are
    // spelled out in full because r.args would name the running cluster.
    const std::string unreachable = "mvl://127.0.0.1:" + std::to_string(mvl::testing::closed_port());
    const outcome refused =
        run_ferrando({"--file", good.string(), "--date", "2021/03/04", "--cluster", unreachable});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("exception caught: Error message: MVL "), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find(". Context info: While connecting to the cluster"), std::string::npos)
        << refused.output;

    const auto empty = r.dir.path() / "empty.itch";
    write_bytes(empty, {});
    const outcome unmapped = run_ferrando(r.args(empty.string()));
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_NE(unmapped.output.find("File error: The file '" + empty.string() +
                                   "' is empty: there is nothing to import"),
              std::string::npos)
        << unmapped.output;
    // What is not a file to map is named by its kind, before anything else reads it.
    const outcome missing = run_ferrando(r.args((r.dir.path() / "absent.itch").string()));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("absent.itch\" does not exist"), std::string::npos) << missing.output;
    // The path exists and can be opened, so an existence check would let it through; it is refused
    // for being a device and not a regular file.
    const outcome device = run_ferrando(r.args("/dev/null"));
    EXPECT_EQ(device.status, 1);
    EXPECT_NE(device.output.find("Tried to open \"/dev/null\" which is a character file"), std::string::npos)
        << device.output;
    const outcome directory = run_ferrando(r.args(r.dir.path().string()));
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.output.find("which is a directory"), std::string::npos) << directory.output;
    // Nothing of the failed runs reached the cluster: no blob, no table.
    EXPECT_EQ(r.blob("buy_sell.0"), "<missing>");

    knobs.cut_tail = true;
    const auto damaged = r.dir.path() / "damaged.itch";
    // The file is generated again with the cut tail and the same summary is passed in, so the
    // counts checked below are those of the damaged file. This call has to come before they are
    // read.
    const std::vector<std::uint8_t> bytes = write_itch_file(knobs, summary);
    write_bytes(damaged, bytes);
    const outcome cut = run_ferrando(r.args(damaged.string()));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.output.find("damaged frames (the first at byte"), std::string::npos) << cut.output;
    // The damage fails the run but does not undo it: the rows of the frames that could be read are
    // still stored in full.
    for (const auto& [symbol, s] : summary.symbols) {
        EXPECT_EQ(r.rows(symbol + "_orders"), s.orders_rows()) << symbol;
        EXPECT_EQ(r.rows(symbol + "_trades"), s.trades_rows()) << symbol;
    }
}

// Nodes that read every frame and never answer: --timeout bounds the connection itself. The
// watchdog only keeps a run under the default 300 s time-out from holding the suite.
TEST(FerrandoCluster, TheTimeoutBoundsTheConnectionToASilentCluster) {
    import_ring r;
    file_knobs knobs;
    file_summary summary;
    const auto file = r.itch_file("day.itch", knobs, summary);
    // The nodes fall silent after import_ring has connected its reader, because that connection
    // needs their answers.
    for (std::size_t i = 0; i < r.nodes->size(); ++i)
        r.nodes->node(i).faults().silence(mvl::testing::fault_trigger::any(-1));
    // The wrapper exits with 124 when it has to stop the program, so a status of 1 shows that the
    // program gave up by itself.
    const outcome o = run_ferrando(r.args(file.string(), {"--timeout", "2 s"}), "timeout 100 ");
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find("Context info: While connecting to the cluster"), std::string::npos) << o.output;
}

// The cluster goes away in the middle of the import: after a bound of pushes in a row that
// cannot reach it, the program stops reading, says why and fails, instead of trying every row.
TEST(FerrandoCluster, ALostClusterEndsTheRun) {
    import_ring r;
    file_knobs knobs;
    // 30 symbols with 4000 messages each make about 120,000 messages, enough for the import to be
    // still under way when the nodes are stopped.
    knobs.symbols = 30;
    knobs.messages_per_symbol = 4000;
    file_summary summary;
    const auto file = r.itch_file("day.itch", knobs, summary);
    std::mutex mutex;
    std::condition_variable seen;
    int pushes = 0;
    constexpr std::uint16_t async_push = 146;
    for (std::size_t i = 0; i < r.nodes->size(); ++i) {
        auto& handlers = r.nodes->node(i).handlers();
        // The captured handler is looked up while the argument is being built, before set runs. It
        // is thus the one in place until then, and the wrapper counts a push and passes it on
        // instead of calling itself.
        handlers.set(async_push, [&, next = handlers.find(async_push)](mvl::testing::carrier_call& call) {
            {
                // The lock covers just the counter. It is released before the notification and
                // before the original handler runs, so a slow push does not hold up the counting
                // on other nodes.
                std::lock_guard lock(mutex);
                ++pushes;
            }
            seen.notify_all();
            return next(call);
        });
    }
    outcome o;
    bool ended = false;
    // run_ferrando returns only once the program has ended, so it runs on a thread of its own
    // while this one stops the nodes. The outcome is read after the join, which makes the unlocked
    // assignment visible here.
    std::thread program([&] {
        // A stopped node keeps its sockets without answering: the time-out ends each push.
        o = run_ferrando(r.args(file.string(), {"--threads", "2", "--timeout", "1 s"}));
        std::lock_guard lock(mutex);
        ended = true;
        seen.notify_all();
    });
    {
        // The block ends the lock before the nodes are stopped, because the push handlers and the
        // program thread need the same mutex to finish.
        std::unique_lock lock(mutex);
        // The second condition keeps the test from waiting forever if the program ends with fewer
        // than four pushes.
        seen.wait(lock, [&] { return pushes >= 4 || ended; });
        // This must not be an ASSERT: returning here would destroy a thread that is still
        // joinable, which terminates the whole test process.
        EXPECT_FALSE(ended) << "the import ended before the cluster went away";
    }
    r.nodes->stop();
    program.join();
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(
        o.output.find("the cluster is lost: 10 pushes in a row could not reach it; the import stops after "),
        std::string::npos)
        << o.output;
    // The usual closing line with error and dropped row counts must be absent: the lost cluster is
    // reported in its place.
    EXPECT_EQ(o.output.find("The import had "), std::string::npos) << o.output;
}

// Tables that exist with other columns: each is refused once, named on standard error (the
// first ten, then a count), and its rows are dropped without asking again.
TEST(FerrandoCluster, MismatchedTablesAreRefusedOnceAndTheErrorsPrinted) {
    import_ring r;
    file_knobs knobs;
    knobs.symbols = 12;
    knobs.messages_per_symbol = 40;
    file_summary summary;
    const auto file = r.itch_file("day.itch", knobs, summary);
    const mvl_ts_column_t other = {"other", MVL_TS_COLUMN_INT64};
    std::size_t orders_rows = 0;
    for (const auto& [symbol, s] : summary.symbols) {
        // Only the orders tables are made beforehand. The trades tables are left to the program
        // and must fill up in full, which shows that a refused table does not harm the other table
        // of the same symbol.
        ASSERT_EQ(mvl_ts_create(r.reader.h, (symbol + "_orders").c_str(), 60'000, &other, 1), MVL_SUCCESS);
        orders_rows += s.orders_rows();
    }
    // Each table needs more than one row on average, otherwise no row would be left to drop after
    // the first refusal.
    ASSERT_GT(orders_rows, summary.symbols.size());
    const outcome o = run_ferrando(r.args(file.string()));
    EXPECT_EQ(o.status, 1) << o.output;
    // Twelve tables are refused and ten messages are printed, which leaves the two counted in the
    // next check.
    EXPECT_EQ(occurrences(o.output, "While fetching schema of table "), 10u) << o.output;
    EXPECT_NE(o.output.find("2 more writer errors were not shown.\n"), std::string::npos) << o.output;
    // The row that meets the refusal counts as the error and the later ones as dropped, hence one
    // less per table: 300 orders rows over 12 tables would give 12 errors and 288 dropped rows.
    EXPECT_NE(o.output.find("The import had 12 errors, " +
                            fmt::format(std::locale(), "{:L}", orders_rows - 12) + " dropped rows"),
              std::string::npos)
        << o.output;
    for (const auto& [symbol, s] : summary.symbols) {
        SCOPED_TRACE(symbol);
        EXPECT_EQ(r.rows(symbol + "_orders"), 0u);
        EXPECT_EQ(r.rows(symbol + "_trades"), s.trades_rows());
    }
}

TEST(FerrandoCluster, CommandLineThroughTheProgram) {
    const outcome none = run_ferrando({});
    EXPECT_EQ(none.status, 1);
    // The whole output is compared, so the colour sequences around the message and the lack of a
    // line feed are part of what is expected.
    EXPECT_EQ(none.output,
              "\x1b[38;2;255;000;000mexception caught: You must enter a filename with '--file'.\x1b[0m");
    const outcome version = run_ferrando({"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from position 0 can match at position 0 alone, so this is a test for a
    // prefix.
    EXPECT_EQ(version.output.rfind("ferrando version ", 0), 0u) << version.output;
    const outcome help = run_ferrando({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--shard-size arg"), std::string::npos);
    // Every unit the help names is one the parser takes (the help wraps its lines: blanks folded).
    std::string folded;
    for (const char c : help.output)
        if (c != ' ' && c != '\n') folded += c;
    const std::string units = "Availableunits:d,h,min,s,ms";
    EXPECT_NE(folded.find(units + "--shard-size"), std::string::npos) << help.output;  // the time-out's
    // The first and last match differ only if the text occurs at least twice. With no match both
    // are npos, and the check fails as well.
    EXPECT_NE(folded.find(units), folded.rfind(units)) << help.output;                 // and the shard size's
    for (const char* unit : {"d", "h", "min", "s", "ms"}) {
        // The run cannot succeed, since the file does not exist. Only the complaint about units
        // matters, and it must not appear for either option.
        const outcome taken = run_ferrando({"-f", "absent.itch", "-d", "2021/03/04", "--shard-size",
                                            std::string("2 ") + unit, "--timeout", std::string("1 ") + unit});
        EXPECT_EQ(taken.output.find("Available units"), std::string::npos) << unit << ": " << taken.output;
    }
    const outcome stray = run_ferrando({"-f", "x", "-d", "2021/03/04", "y"});
    EXPECT_EQ(stray.status, 1);
    EXPECT_NE(stray.output.find("unexpected argument 'y'"), std::string::npos) << stray.output;
    const outcome pairing = run_ferrando({"-f", "x", "--user-security-file", "u"});
    EXPECT_NE(pairing.output.find("If you give one of"), std::string::npos) << pairing.output;
    const outcome zero = run_ferrando({"-f", "x", "-d", "2021/03/04", "--threads", "0"});
    EXPECT_EQ(zero.status, 1);
    EXPECT_NE(zero.output.find("at least 1"), std::string::npos);
    // A minus sign would wrap to the largest writer count.
    const outcome wrapped = run_ferrando({"-f", "x", "-d", "2021/03/04", "--threads", "-1"});
    EXPECT_EQ(wrapped.status, 1);
    EXPECT_NE(wrapped.output.find("the argument ('-1') for option '--threads' is invalid"), std::string::npos)
        << wrapped.output;
}

// The screen a terminal shows after the bytes, understanding the escapes the progress kit writes:
// SGR (ignored), one line up, erase the line, carriage return, line feed.
struct terminal_model {
    // There is one line from the start, and row stays below the number of lines: a line feed adds
    // a line when it reaches the end, and moving up stops at 0.
    std::vector<std::string> lines{""};
    std::size_t row = 0;
    std::size_t column = 0;
    // Lines are never removed, so this is the greatest height the output ever reached, including
    // lines erased later.
    std::size_t most_lines = 1;
    std::size_t unknown_escapes = 0;

    // No escape state is kept between calls, so the output has to be passed in one piece: a
    // sequence split over two calls would be misread.
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                // A sequence runs up to its first letter. For "\x1b[38;2;255;000;000m" the body is
                // "38;2;255;000;000" and the letter is 'm', a colour, which is ignored.
                std::size_t end = i + 2;
                while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end]))) ++end;
                const std::string body = bytes.substr(i + 2, end - i - 2);
                // Output that stops inside a sequence has no letter; the '?' makes it count as
                // unknown.
                const char final = end < bytes.size() ? bytes[end] : '?';
                if (final == 'A' && body == "1") {
                    if (row > 0) --row;
                } else if (final == 'K' && body == "2") {
                    // Erasing leaves the column where it was, as on a real terminal. Text written
                    // next without a carriage return is padded with blanks on its left.
                    lines[row].clear();
                } else if (final != 'm') {
                    ++unknown_escapes;
                }
                // The loop's own increment then steps past the closing letter.
                i = end;
            } else if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                // The column is kept, since a line feed alone moves straight down. The terminal
                // device by default sends a carriage return with it, and that is what resets the
                // column.
                ++row;
                if (row == lines.size()) lines.emplace_back();
                most_lines = std::max(most_lines, lines.size());
            } else {
                std::string& line = lines[row];
                // Writing at column 5 of an erased line first widens it to six blanks. Columns
                // count bytes, so a character of several bytes takes several columns but keeps its
                // bytes in order.
                if (line.size() <= column) line.resize(column + 1, ' ');
                line[column++] = c;
            }
        }
    }
    // The lines with something on them, from the top.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find_first_not_of(' ') != std::string::npos) out.push_back(l);
        return out;
    }
};

TEST(FerrandoCluster, TheScreenOnATerminalIsSteadyAndEndsWithTheTotal) {
    import_ring r;
    file_knobs knobs;
    knobs.symbols = 20;
    knobs.messages_per_symbol = 3000;
    file_summary summary;
    const auto file = r.dir.path() / "screen.itch";
    write_bytes(file, write_itch_file(knobs, summary));
    const std::vector<std::string> words = r.args(file.string());
    // The pointers refer to the strings in words, which must stay unchanged until the exec. The
    // array is built before the fork and ends with the null pointer execv requires.
    std::vector<char*> argv{const_cast<char*>(FERRANDO_PROGRAM)};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // The model does not wrap long lines, so the window is made wide enough that the screen should
    // not need it to.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    // The child does nothing but replace itself with the program. If that fails, it leaves by
    // _exit, without running the test's destructors or the remaining tests, and 127 fails the
    // status check.
    if (child == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    std::string bytes;
    char buffer[4096];
    // The output is read before waitpid, so the program cannot block on a full terminal buffer. On
    // Linux the read fails with an error, not with 0, once the other side is closed, and the loop
    // ends on both.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << bytes;

    terminal_model screen;
    screen.feed(bytes);
    EXPECT_EQ(screen.unknown_escapes, 0u);
    const std::vector<std::string> shown = screen.shown();
    ASSERT_FALSE(shown.empty()) << bytes;
    EXPECT_EQ(shown.front(), "Morvalen Nasdaq ITCH orders and trades loader");
    EXPECT_EQ(shown.back().rfind("Total elapsed time: ", 0), 0u) << shown.back();
    EXPECT_NE(shown.back().find(" seconds"), std::string::npos);
    // Frames were redrawn in place: the terminal never held more than one frame and the total.
    EXPECT_LE(screen.most_lines, 14u) << bytes;
    // The limit on lines would also hold for a program that drew a single frame, so the escapes
    // are counted to show that redrawing took place.
    EXPECT_GE(std::count(bytes.begin(), bytes.end(), '\x1b'), 20) << "more than one frame drawn";
    // The last frame holds the final counts: every row built was pushed.
    const std::string total = fmt::format(std::locale("en_US.UTF-8"), "{:L}", summary.total_rows());
    // Both figures are grouped in the American way, as in "- 1,234/1,234 rows". The locale must be
    // installed on the machine, because std::locale throws for a name it does not know.
    const std::string rows = "- " + total + "/" + total + " rows";
    bool final_rows = false;
    for (const std::string& l : shown) final_rows = final_rows || l.find(rows) != std::string::npos;
    EXPECT_TRUE(final_rows) << rows;
}

// --version, --help and a whole import whose output cannot be written: the run fails and says
// why, though every row was stored.
TEST(FerrandoOutput, AnUnwritableStandardOutputFailsTheRun) {
    import_ring r;
    file_knobs knobs;
    knobs.symbols = 3;
    knobs.messages_per_symbol = 20;
    file_summary summary;
    const auto file = r.itch_file("day.itch", knobs, summary);
    mvl::stress::testing::expect_unwritable_output_fails(FERRANDO_PROGRAM, {r.args(file.string())});
    // The sum must equal the summary exactly: less would mean rows lost when the output failed,
    // more that the import had run twice.
    std::uint64_t rows = 0;
    for (const auto& [symbol, s] : summary.symbols)
        rows += r.rows(symbol + "_orders") + r.rows(symbol + "_trades");
    EXPECT_EQ(rows, summary.total_rows());
}

}  // namespace
}  // namespace mvl::itch::testing::ferrando_cluster_test
