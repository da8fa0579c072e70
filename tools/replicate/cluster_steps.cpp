/*
 * Carries a replication pass out on two connected clusters, from the command line's options to the
 * exit status. What a later run needs is kept in the destination: a log table of numbered
 * operations and a blob with the synchronized timestamp. run_replication connects, resets that
 * state when asked, and hands a cluster_steps to synchronize, which calls its methods. Operations
 * are logged under their numbers, read back in batches, and applied on the pool; whole-table
 * placeholders are expanded on the pool's workers while a batch is read. Calls that change both
 * log and timestamp depend on their order, so that a run cut short can be resumed.
 */
#include "tools/replicate/cluster_steps.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "query/tree/tree_printer.h"
#include "runtime/log/log.h"
#include "runtime/log/logger.h"
#include "runtime/util/message_print.h"
#include "tools/common/stop_signals.h"
#include "tools/replicate/c_ranges.h"
#include "tools/replicate/cluster_appliers.h"
#include "tools/replicate/cluster_firehose.h"
#include "tools/replicate/firehose_queries.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"
#include "tools/replicate/source_firehose.h"
#include "tools/replicate/synchronized_timestamp_text.h"

namespace mvl::replicate {

namespace {

// A function-local static gives the API calls a std::string to refer to. Its initialisation is
// thread-safe in C++, which matters because the pool's workers also get here through
// write_log_points.
const std::string& log_table() {
    static const std::string name(remaining_operations_table);
    return name;
}
const std::string& log_column() {
    static const std::string name(replication_log_column);
    return name;
}
const std::string& timestamp_entry() {
    static const std::string name(synchronized_timestamp_entry);
    return name;
}

// Each record keeps the number it was given; the position in the span plays no part. A record
// numbered 12 becomes the point at 12 s.
std::vector<log_point> record_points(std::span<const log_record> records) {
    std::vector<log_point> out;
    out.reserve(records.size());
    for (const log_record& r : records) out.push_back({r.index, serialize_operation(r)});
    return out;
}

// What a log read shares with its expansion jobs.
struct log_read {
    // Guards `batch`, which the workers and the reading thread both append to. `next` is atomic
    // and needs no lock.
    std::mutex mutex;
    update_operations batch;
    // The next free operation number. The 0 is replaced before the first job is posted, by the
    // number after the last one in the log.
    std::atomic<std::uint32_t> next{0};
};

// Runs on a pool worker, with that worker's own connections. It turns one placeholder into the
// table's creation and column copies, first in the log and then in the shared batch, so that
// nothing reaches the batch without being recorded.
void expand_table_copy(environment& env, const log_record& placeholder, log_read& read) {
    const std::string& table = placeholder.table;
    std::shared_ptr<const table_description> description;
    try {
        description = env.cache->get(table);
    } catch (const api::exception& e) {
        // Only a missing table is settled here. Other errors go up, with the placeholder still in
        // the log.
        if (e.status() != MVL_E_ALIAS_NOT_FOUND) throw;
        mvl::log::log(
            mvl::log::level::warning,
            "Cannot copy the table '{}': the source no longer has it.\nIt can happen if the table has "
            "been dropped since the replication started.",
            table);
        // The half-open range [index, index + 1) covers this placeholder's point alone: for number
        // 3, from 3 s up to but not including 4 s. Passed without points, it makes
        // write_log_points erase it.
        const time_range own = log_range(placeholder.index, placeholder.index + 1);
        write_log_points(env.destination, {}, std::span(&own, 1));
        return;
    }
    // Called for the columns to cut the whole time line into ranges of a fitting size. The counts
    // come from the source, so this is where most round trips of an expansion may happen, outside
    // the lock.
    const column_splitter split = [&](const column_description& column) {
        range_sizing_parameters p;
        p.column_type = column.type;
        p.shard_size_ms = description->shard_size_ms;
        p.buffer_size = env.source.get_client_max_in_buf_size();
        cluster_point_counter counter(env.source, table, column.name, column.type);
        return split_ranges_by_size(counter, std::span(&whole_time_line, 1), p);
    };
    // The numbers come from the counter that all expansions share, so they are unique but need not
    // be contiguous for one table. With 10 free, two tables expanding together may take 10 and 12,
    // and 11 and 13.
    update_operations ops =
        table_copy_operations(table, description->columns, split, [&] { return read.next.fetch_add(1); });
    const time_range own = log_range(placeholder.index, placeholder.index + 1);
    // One call erases the placeholder and adds its operations, so there is no step between at
    // which the log holds neither. The new numbers lie past the end of the log as it was read,
    // hence outside the erased range.
    write_log_points(env.destination, log_points(ops), std::span(&own, 1));
    mvl::log::log(mvl::log::level::info, "Created {} operations for the table {}.", ops.size(), table);
    const std::lock_guard lock(read.mutex);
    // The two nested applies unpack both tuples, and the fold then appends each kind's vector to
    // the vector of the same kind. It compiles only while both sides have the same number of
    // kinds.
    std::apply(
        [&](auto&... into) {
            std::apply([&](auto&... from) { (into.insert(into.end(), from.begin(), from.end()), ...); },
                       ops.by_kind);
        },
        read.batch.by_kind);
}

}  // namespace

// Picks the call by which span is empty: neither points nor ranges, no call; ranges alone, an
// erase; points alone, a plain insert; both, a truncating insert. An empty batch therefore costs
// nothing and is not an error.
void write_log_points(const api::cluster& destination, std::span<const log_point> points,
                      std::span<const time_range> replace) {
    if (points.empty() && replace.empty()) return;
    std::vector<mvl_ts_range> ranges;
    for (const time_range& r : replace) ranges.push_back(to_c_range(r));
    if (points.empty()) {
        destination.ts_erase_ranges(log_table(), log_column(), ranges.data(), ranges.size());
        return;
    }
    // These points borrow the bytes of `points` without copying, so the caller's texts must live
    // until the insert returns. Temporaries passed as arguments do, up to the end of the full
    // expression.
    std::vector<mvl_ts_string_point> c_points;
    c_points.reserve(points.size());
    for (const log_point& p : points)
        c_points.push_back({{static_cast<std::int64_t>(p.index), 0},
                            reinterpret_cast<const char*>(p.text->data()),
                            p.text->size()});
    if (ranges.empty()) {
        api::check_api_error(mvl_ts_string_insert(destination.handle(), log_table().c_str(),
                                                  log_column().c_str(), c_points.data(), c_points.size()),
                             "While adding points to the cluster at {} in the column '{}.{}'",
                             destination.uri(), log_table(), log_column());
        return;
    }
    api::check_api_error(
        mvl_ts_string_insert_truncate(destination.handle(), log_table().c_str(), log_column().c_str(),
                                      ranges.data(), ranges.size(), c_points.data(), c_points.size()),
        "While updating points to the cluster at {} in the column '{}.{}'", destination.uri(), log_table(),
        log_column());
}

// On a destination without a log the removal fails with "alias not found", which is the expected
// case and is passed over. Between the removal and the creation there is no log table at all, so a
// failure there leaves none behind.
void recreate_replication_log(const api::cluster& destination) {
    try {
        destination.remove(log_table());
    } catch (const api::exception& e) {
        if (e.status() != MVL_E_ALIAS_NOT_FOUND) throw;
    }
    const mvl_ts_column_info_ex column{log_column().c_str(), MVL_TS_COLUMN_STRING, ""};
    destination.ts_create(log_table(), replication_log_shard_size_ms, &column, 1);
}

// An absent entry is a normal answer, nullopt, and not an error: the destination has not been
// synchronized yet.
std::optional<mvl::timespec> cluster_steps::synchronized_timestamp() {
    environment& env = main();
    if (!env.destination.entry_type(timestamp_entry())) return std::nullopt;
    // The blob is not a terminated string, so its length comes from count(). An empty blob reaches
    // the parser as an empty text.
    const api::api_buffer content = env.destination.blob_get(timestamp_entry());
    return read_synchronized_timestamp_text(
        std::string_view(content.as<char>() == nullptr ? "" : content.as<char>(), content.count()));
}

mvl::timespec cluster_steps::last_firehose_timestamp() {
    // The qualification is needed: inside the class the plain name finds this member, which hides
    // the free function.
    return replicate::last_firehose_timestamp(main().source, firehose_);
}

// Starts from an empty log, so that numbers left by an earlier attempt cannot mix with the
// placeholders written now. The closing line counts the records made, not the tables listed.
void cluster_steps::create_replication_logs() {
    environment& env = main();
    mvl::log::log(mvl::log::level::info, "Creating replication logs...");
    recreate_replication_log(env.destination);
    const std::vector<std::string> tables = env.source.list_tables();
    const std::vector<log_record> records = placeholder_records(tables, firehose_);
    write_log_points(env.destination, record_points(records), {});
    mvl::log::log(mvl::log::level::info, "Created replication logs (with {} tables).", records.size());
}

void cluster_steps::create_synchronized_timestamp(const mvl::timespec& t) {
    main().destination.blob_put(timestamp_entry(), format_synchronized_timestamp(t));
}

void cluster_steps::update_synchronized_timestamp(const mvl::timespec& t) {
    main().destination.blob_update(timestamp_entry(), format_synchronized_timestamp(t));
}

// The tables are those of the destination, not of the source. The last logged number is passed as
// an optional, so that an empty log stays distinct from one whose last operation has number 0; the
// new records are added after what is there.
void cluster_steps::add_tags_actualization_operations() {
    environment& env = main();
    mvl::log::log(mvl::log::level::info, "Adding tags actualization operations...");
    const std::vector<std::string> tables = env.destination.list_tables();
    const std::vector<log_record> records = tags_records(tables, firehose_, last_logged_index());
    write_log_points(env.destination, record_points(records), {});
    mvl::log::log(mvl::log::level::info, "Created tags actualization operations (for {} tables).",
                  records.size());
}

// An operation's number is the seconds of its point, so the newest point has the highest number,
// and a single aggregation finds it without reading the log. A last point at 41 s gives 41; no
// point gives nullopt.
std::optional<std::uint32_t> cluster_steps::last_logged_index() {
    environment& env = main();
    mvl_ts_string_aggregation last{};
    last.type = 1;  // last
    last.range = to_c_range(whole_time_line);
    api::check_api_error(mvl_ts_string_aggregate(env.destination.handle(), log_table().c_str(),
                                                 log_column().c_str(), &last, 1),
                         "While aggregating from the cluster at {} in the column '{}.{}'",
                         env.destination.uri(), log_table(), log_column());
    if (last.count == 0) return std::nullopt;
    // Only the stamp is wanted, but the API also hands back the point's text in a buffer that the
    // caller must release.
    if (last.result.content != nullptr) mvl_release(env.destination.handle(), last.result.content);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(last.result.timestamp.tv_sec));
}

// Reads a batch of the log, appends the plain operations itself and posts the placeholders to the
// pool. One placeholder can yield many operations, so the result can be larger than the number of
// rows read. An empty log gives an empty batch.
update_operations cluster_steps::get_logs_operations(std::uint32_t batch_size) {
    const std::optional<std::uint32_t> last = last_logged_index();
    if (!last) return {};
    environment& env = main();
    log_read read;
    // Counts on from the end of the whole log, not of the rows read below. If this batch covers 0
    // to 4 of a log that ends at 9, expansions start at 10; starting at 5 would overwrite or mix
    // with waiting operations.
    read.next = *last + 1;
    std::vector<log_record> records;
    {
        // The query's result is freed at the end of this block, before the records are used, so a
        // record must hold no view into the row's text.
        const api::query_table rows = env.destination.query(log_query_text(batch_size));
        records.reserve(rows.row_count());
        for (std::size_t i = 0; i < rows.row_count(); ++i) {
            const mvl_query_cell_t* cells = rows.row(i);
            // The cell's value is a union, so the types are checked before any member is read. A
            // wrong row throws here, before the first expansion is posted.
            if (cells[0].type != MVL_QUERY_CELL_TIMESTAMP ||
                (cells[1].type != MVL_QUERY_CELL_STRING && cells[1].type != MVL_QUERY_CELL_BLOB))
                throw corruption_error(remaining_operations_table, "expected a time and a text in every row");
            const mvl::timespec time{cells[0].value.timestamp.tv_sec, cells[0].value.timestamp.tv_nsec};
            const std::string_view text(
                static_cast<const char*>(cells[1].value.bytes.data),
                cells[1].value.bytes.data == nullptr ? 0 : cells[1].value.bytes.length);
            records.push_back(read_log_entry(time, text));
        }
    }
    mvl::log::log(mvl::log::level::info, "Got {} operations from logs.", records.size());
    for (log_record& r : records) {
        if (r.expand) {
            // The job holds references to `read` and to this element of `records`. The vector must
            // not grow or go away before the wait below.
            pool_.post([&read, &r](environment& worker) { expand_table_copy(worker, r, read); });
            continue;
        }
        // Jobs posted earlier in this loop may already be appending, so this thread needs the lock
        // as well.
        const std::lock_guard lock(read.mutex);
        append_operation(read.batch, std::move(r));
    }
    // Only after the wait is the batch complete and free of writers, and can it be moved out.
    pool_.wait();
    return std::move(read.batch);
}

firehose_operations cluster_steps::get_firehose_operations(const mvl::timespec& from, const mvl::timespec& to,
                                                           std::uint32_t batch_size,
                                                           std::uint32_t first_index) {
    return replicate::get_firehose_operations(main(), firehose_, from, to, batch_size, first_index);
}

void cluster_steps::write_operations_to_log(const update_operations& batch) {
    write_log_points(main().destination, log_points(batch), {});
}

void cluster_steps::apply_operations(update_operations batch) {
    // After a stop the operations not begun stay in the log, for the next run.
    apply_operations_on_clusters(pool_, std::move(batch), [] { return tools::stop_requested(); });
}

// The timestamp goes before the tables. If the run is cut short in between, the next one finds no
// timestamp and copies everything; in the other order it would trust a timestamp whose tables are
// gone.
void resync_destination(environment& env) {
    if (env.destination.entry_type(timestamp_entry())) {
        mvl::log::log(mvl::log::level::info,
                      "Removing replication logs from the destination cluster (due to --resync flag).");
        env.destination.remove(timestamp_entry());
    }
    const std::vector<std::string> tables = env.destination.list_tables();
    if (tables.empty()) return;
    mvl::log::log(mvl::log::level::info,
                  "Removing the tables {} from the destination cluster (due to --resync flag).",
                  fmt::format("{}", fmt::join(tables, ", ")));
    for (const std::string& t : tables) env.destination.remove(t);
}

void set_synchronized_timestamp(environment& env, const mvl::timespec& t) {
    mvl::log::log(mvl::log::level::info, "Setting the synchronized date to {} ...",
                  mvl::query::format_time_point(t));
    try {
        // The old timestamp is removed first and the new one written last. While the log is being
        // emptied no timestamp stands, so an old one can never be paired with a log that has lost
        // its pending operations.
        if (env.destination.entry_type(timestamp_entry())) env.destination.remove(timestamp_entry());
        recreate_replication_log(env.destination);
        env.destination.blob_put(timestamp_entry(), format_synchronized_timestamp(t));
    } catch (...) {
        mvl::log::log(
            mvl::log::level::error,
            "The synchronized date is left in an undefined state and should be set again before running "
            "the replication.");
        // The original exception goes on to the caller; the log line only adds what state the
        // destination is in.
        throw;
    }
    mvl::log::log(mvl::log::level::info, "The new synchronized date has been set.");
}

std::string interrupted_line(const mvl::timespec& position) {
    return fmt::format(
        "Interrupted: synchronized up to the firehose's timestamp {}, but for the operations left in the "
        "replication log; the next run applies them and goes on from there.\n",
        mvl::query::format_time_point(position));
}

int run_replication(const replicate_options& options) {
    const auto start = std::chrono::steady_clock::now();
    // A signal lets the operations in progress end, so that the log and the synchronized
    // timestamp say what the destination holds; while the run only reads, it ends at once.
    const tools::stop_signals stop([](int number) {
        util::print_message(
            stderr,
            "Stopping on signal {} once the operations in progress are applied; a second signal "
            "ends the program at once.\n",
            number);
    });
    tools::end_at_once_with(
        "Interrupted: nothing is written to the destination yet; the same command starts the pass again.\n");
    api::cluster source = api::cluster::connect(options.source_uri, options.source_user_security_file,
                                                options.source_cluster_public_key_file);
    api::cluster destination =
        api::cluster::connect(options.destination_uri, options.destination_user_security_file,
                              options.destination_cluster_public_key_file);
    // Different URIs may still reach one cluster: a resync would then remove the source's tables.
    if (source.shares_a_node(destination))
        throw std::runtime_error(fmt::format(
            "The source {} and the destination {} are the same cluster: a cluster cannot be replicated "
            "into itself.",
            options.source_uri, options.destination_uri));
    // Has to come before the next statement, which moves both clusters into the pool. From then on
    // they are reached through `env`.
    const std::string firehose = check_source_firehose(source.node_config());
    replication_workers workers =
        make_replication_workers(std::move(source), std::move(destination), options.max_threads);
    environment& env = workers.pool->environment();
    // From the first write on, the pass's position says what the destination holds.
    if (options.resync || options.sync_timestamp) tools::wait_for_the_run();
    // With both options the order matters: the resync removes the timestamp entry, so run second
    // it would throw away the time just set.
    if (options.resync) resync_destination(env);
    if (options.sync_timestamp) set_synchronized_timestamp(env, *options.sync_timestamp);

    // The current time cut down to units of 100 ns. For 1.234567890 s that is 12,345,678 units,
    // which split into {1, 234567800}. It is taken once, so the pass has a fixed end however long
    // it runs.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() /
                       100;
    const mvl::timespec target{ticks / 10'000'000, (ticks % 10'000'000) * 100};
    cluster_steps steps(*workers.pool, firehose);
    // Gives synchronize its hold on the signals: a test for a requested stop, a switch to ending
    // at once with the position reached, and a switch back to letting the operations in progress
    // finish.
    const pass_watch watch{
        [] { return tools::stop_requested(); },
        [&](const mvl::timespec& position) { tools::end_at_once_with(interrupted_line(position)); },
        [&] { tools::wait_for_the_run(); }};
    const synchronization_end end = synchronize(steps, target, options.operations_batch_size,
                                                options.actualize_all_tags, default_repeat_bound, watch);
    if (end.stopped) {
        // After the lines the pass logged, so that it is the last of them.
        mvl::log::flush();
        util::write_message(stderr, interrupted_line(end.position));
        // The shell's convention for a death by signal: 130 for SIGINT (2), 143 for SIGTERM (15).
        return 128 + tools::stop_signal();
    }
    // Measured on the steady clock, which a change of the system's time does not disturb.
    const double seconds = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                   std::chrono::steady_clock::now() - start)
                                                   .count()) /
                           1e9;
    mvl::log::log(mvl::log::level::info, "Replication completed in {:.3f} seconds.", seconds);
    return 0;
}

}  // namespace mvl::replicate
