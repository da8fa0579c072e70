// The import run over a generated file, against a library stand-in that tells the writers'
// sessions apart: each writer's routed-message count is what the file holds for the symbols its
// index takes, and the rows pushed through its own session are exactly those symbols' rows.
#include "tools/import/import_run.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <locale>
#include <map>
#include <mutex>
#include <string>

#include "tests/itch/itch_writer.h"
#include "tools/import/dispatch.h"
#include "tools/import/file_prefix_testing.h"

namespace mvl::itch {
namespace {

// Sessions are numbered in the order they are opened (the writers first, in index order, then the
// run's own); every call is answered as a cluster that stores everything would.
struct numbered_sessions {
    static inline std::mutex lock;
    static inline std::uintptr_t opened = 0;
    static inline std::map<std::uintptr_t, std::uint64_t> pushed_rows;  // by session number
    static inline std::map<std::string, std::uint64_t> table_rows;      // by table name
    // Set: the first push of rows stores SIGINT's number there, as a stop signal would.
    static inline std::atomic<int>* stop_at_first_push = nullptr;

    static std::uintptr_t number(mvl_handle_t h) { return reinterpret_cast<std::uintptr_t>(h) / 16; }

    static mvl_handle_t open_tcp() {
        const std::lock_guard<std::mutex> held(lock);
        return reinterpret_cast<mvl_handle_t>(++opened * 16);
    }
    static mvl_error_t load(mvl_handle_t, const char*, const char*) { return MVL_SUCCESS; }
    // Set: the session of that number cannot connect, with that status.
    static inline std::uintptr_t refused_session = 0;
    static inline mvl_error_t refusal = MVL_SUCCESS;

    static mvl_error_t connect(mvl_handle_t h, const char*) {
        return number(h) == refused_session ? refusal : MVL_SUCCESS;
    }
    static mvl_error_t set_timeout(mvl_handle_t, int) { return MVL_SUCCESS; }
    static mvl_error_t close(mvl_handle_t) { return MVL_SUCCESS; }
    static mvl_error_t ts_create(mvl_handle_t, const char*, int64_t, const mvl_ts_column_t*, size_t) {
        return MVL_SUCCESS;
    }
    static mvl_error_t attach_tags(mvl_handle_t, const char*, const char* const*, size_t) {
        return MVL_SUCCESS;
    }
    static mvl_error_t blob_update(mvl_handle_t, const char*, const void*, size_t, int64_t) {
        return MVL_SUCCESS;
    }
    static mvl_error_t push(mvl_handle_t h, mvl_exp_batch_push_mode_t, const mvl_exp_batch_push_table* tables,
                            const mvl_exp_batch_push_table_schema** schemas, size_t count) {
        if (schemas != nullptr && *schemas == nullptr) {
            // The schema fetch: the importer's own columns for the kind of table asked for.
            static const auto schema_of = [](std::span<const column_spec> columns) {
                std::vector<mvl_exp_batch_push_column_schema> out;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    out.push_back({columns[i].type, i, {nullptr, 0}});
                return out;
            };
            static const auto orders = schema_of(orders_columns);
            static const auto trades = schema_of(trades_columns);
            static const mvl_exp_batch_push_table_schema orders_table{3'600'000, orders.data()};
            static const mvl_exp_batch_push_table_schema trades_table{3'600'000, trades.data()};
            const std::string_view name(tables[0].name.data, tables[0].name.length);
            *schemas = name.ends_with("_orders") ? &orders_table : &trades_table;
            return MVL_SUCCESS;
        }
        const std::lock_guard<std::mutex> held(lock);
        for (size_t t = 0; t < count; ++t) {
            pushed_rows[number(h)] += tables[t].row_count;
            table_rows[std::string(tables[t].name.data, tables[t].name.length)] += tables[t].row_count;
        }
        if (stop_at_first_push != nullptr) stop_at_first_push->store(SIGINT);
        return MVL_SUCCESS;
    }
    static void release(mvl_handle_t, const void*) {}

    static constexpr client_calls table{open_tcp,  load,        connect,     set_timeout, close,
                                        ts_create, attach_tags, blob_update, push,        release};
};

// The ITCH sizes of the kinds the writers handle, summed over the file's messages.
std::uint64_t processed_bytes(const testing::file_summary& summary) {
    std::array<std::uint64_t, 256> size_of{};
    const auto note = [&]<class Kind>(const Kind*) {
        if constexpr (std::is_base_of_v<header, Kind>) size_of[Kind::code] = Kind::size;
    };
    [&]<class... Kind>(const std::variant<Kind...>*) {
        (note(static_cast<const Kind*>(nullptr)), ...);
    }(static_cast<const message*>(nullptr));
    std::uint64_t total = 0;
    for (const auto& [symbol, s] : summary.symbols)
        for (std::size_t kind = 0; kind < s.kinds.size(); ++kind) total += s.kinds[kind] * size_of[kind];
    return total;
}

TEST(ImportRun, EachWriterCountsTheMessagesRoutedToItAndWritesTheirRows) {
    testing::file_knobs knobs;
    knobs.seed = 7;
    knobs.symbols = 13;
    knobs.messages_per_symbol = 300;
    knobs.unknown_types = true;  // stepped over: never routed
    testing::file_summary summary;
    const std::vector<std::uint8_t> file = testing::write_itch_file(knobs, summary);
    for (const std::uint32_t writers : {1u, 2u, 4u, 16u}) {
        SCOPED_TRACE(writers);
        numbered_sessions::opened = 0;
        numbered_sessions::pushed_rows.clear();
        std::map<std::uint32_t, std::uint64_t> messages;
        std::map<std::uint32_t, std::uint64_t> rows;
        for (const auto& [symbol, s] : summary.symbols) {
            const std::uint32_t index = writer_index(symbol, writers);
            for (const std::uint64_t n : s.kinds) messages[index] += n;
            rows[index] += s.orders_rows() + s.trades_rows();
        }
        options o;
        o.threads = writers;
        statistics stats;
        {
            importer run(o, stats, numbered_sessions::table);
            run.run(file.data(), file.size());
        }
        EXPECT_EQ(stats.writers.errors.load(), 0u);
        EXPECT_GT(stats.skipped_messages.load(), 0u);
        // What every writer held of its counts reached the shared ones when it stopped.
        EXPECT_EQ(stats.writers.rows.load(), summary.total_rows());
        EXPECT_EQ(stats.writers.processed_bytes.load(), processed_bytes(summary));
        std::map<std::uint32_t, std::uint64_t> routed;
        for (const auto& [index, count] : stats.writers.routed_messages) routed[index] = count.load();
        // Only writers given a message have an entry.
        EXPECT_EQ(routed, messages);
        std::map<std::uint32_t, std::uint64_t> written;
        for (const auto& [session, n] : numbered_sessions::pushed_rows) {
            ASSERT_GE(session, 1u);
            ASSERT_LE(session, writers);  // the run's own session pushes no row
            written[static_cast<std::uint32_t>(session - 1)] = n;
        }
        EXPECT_EQ(written, rows);
    }
}

TEST(ImportRun, AFileOfStepOverFramesRoutesNothing) {
    std::vector<std::uint8_t> file;
    for (int i = 0; i < 50; ++i) file.insert(file.end(), {0x00, 0x03, 'Z', 0x01, 0x02});
    options o;
    o.threads = 3;
    statistics stats;
    {
        importer run(o, stats, numbered_sessions::table);
        run.run(file.data(), file.size());
    }
    EXPECT_EQ(stats.read_bytes.load(), file.size());
    EXPECT_EQ(stats.skipped_messages.load(), 50u);
    EXPECT_TRUE(stats.writers.routed_messages.empty());
    EXPECT_EQ(stats.writers.pushed_rows.load(), 0u);
}

// A writer whose session cannot open: the first writer's failure is the library's own; a later one
// names the writer and the count, and a refusal of the local system the likely reason.
TEST(ImportRun, AWriterThatCannotOpenItsSessionIsNamed) {
    struct row {
        std::uintptr_t refused;
        mvl_error_t status;
        std::string start;  // of the failure's text
        bool reason;        // the count named as the likely reason
    };
    const std::string connecting = "Error message: MVL ";
    const row rows[] = {
        {1, MVL_E_CONNECTION_REFUSED, connecting, false},
        {3, MVL_E_CONNECTION_REFUSED, "Writer 3 of 4 could not open its session: " + connecting, false},
        {3, MVL_E_SYSTEM_LOCAL, "Writer 3 of 4 could not open its session: " + connecting, true},
    };
    const std::locale before = std::locale::global(std::locale("en_US.UTF-8"));
    for (const row& r : rows) {
        SCOPED_TRACE(r.start);
        numbered_sessions::opened = 0;
        numbered_sessions::refused_session = r.refused;
        numbered_sessions::refusal = r.status;
        options o;
        o.threads = 4;
        statistics stats;
        std::string text;
        try {
            importer run(o, stats, numbered_sessions::table);
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_EQ(text.rfind(r.start, 0), 0u) << text;
        EXPECT_NE(text.find("Context info: While connecting to the cluster"), std::string::npos) << text;
        EXPECT_EQ(
            text.find("each writer holds connections and threads of its own: 4 may be more than the system "
                      "gives, whose open-file limit is ") != std::string::npos,
            r.reason)
            << text;
        // No writer is left running: the sessions opened before are closed with the importer.
        EXPECT_EQ(numbered_sessions::opened, r.refused);
    }
    numbered_sessions::refused_session = 0;
    std::locale::global(before);
}

// A stop asked while the reading goes on (by the first push, which comes once a table holds 1000
// rows) or before it starts: the reading ends on a frame boundary, and every table holds exactly
// the rows of the messages before it, as the bytes read say. However slow the writers, the
// reading is then at most a ring of the pushing writer's messages ahead: far from the file's end.
TEST(ImportRun, AStopEndsTheReadingAndWritesEveryMessageReadAndNoneAfter) {
    testing::file_knobs knobs;
    knobs.seed = 11;
    knobs.symbols = 5;
    knobs.messages_per_symbol = 20000;
    knobs.unknown_types = true;
    testing::file_summary summary;
    const std::vector<std::uint8_t> file = testing::write_itch_file(knobs, summary);
    struct stop_case {
        const char* name;
        std::uint32_t writers;
        bool before_reading;
    };
    for (const stop_case& c : {stop_case{"one writer", 1, false}, stop_case{"three writers", 3, false},
                               stop_case{"before the first frame", 2, true}}) {
        SCOPED_TRACE(c.name);
        numbered_sessions::table_rows.clear();
        std::atomic<int> stop{c.before_reading ? SIGINT : 0};
        numbered_sessions::stop_at_first_push = &stop;
        options o;
        o.threads = c.writers;
        statistics stats;
        {
            importer run(o, stats, numbered_sessions::table);
            run.run(file.data(), file.size(), stop);
        }
        numbered_sessions::stop_at_first_push = nullptr;
        const std::uint64_t read = stats.read_bytes.load();
        EXPECT_LT(read, file.size());
        const testing::file_prefix expected = testing::prefix_of(file, read);
        EXPECT_EQ(expected.frames_end, read) << "not a frame boundary";
        EXPECT_EQ(stats.decoded_messages.load() + stats.skipped_messages.load(), expected.frames);
        EXPECT_EQ(stats.writers.errors.load(), 0u);
        std::map<std::string, std::uint64_t> expected_rows;
        std::uint64_t rows = 0;
        for (const auto& [table, times] : expected.row_times) {
            expected_rows[table] = times.size();
            rows += times.size();
        }
        EXPECT_EQ(numbered_sessions::table_rows, expected_rows);
        EXPECT_EQ(stats.writers.pushed_rows.load(), rows);
        if (c.before_reading)
            EXPECT_EQ(read, 0u);
        else
            EXPECT_GT(rows, 1000u);
    }
}

}  // namespace
}  // namespace mvl::itch
