/*
 * Connects the command line to one storage operation and turns its outcome into an exit status.
 * tool_main fills a program definition with callbacks that share a single options record: the
 * parse callback writes it, the log callback takes its level from it, and the work callback hands
 * it to run_operation. That function prints the banner, stops early when a writing operation has
 * no database to work on, and then dispatches on the operation code.
 */
#include "tools/storage/run_operation.h"

#include <cstdio>
#include <stdexcept>

#include "persistence/rocksdb_store.h"
#include "runtime/util/program_frame.h"
#include "tools/storage/backup.h"
#include "tools/storage/database_scan.h"
#include "tools/storage/maintenance.h"
#include "tools/storage/shard_dump.h"
#include "tools/storage/shard_erasure.h"
#include "tools/storage/size_report.h"
#include "tools/storage/storage_settings.h"
#include "tools/storage/upgrade.h"

namespace mvl::dbtool {

namespace {

// The operations that write open the database read-write, which would make its directories on a
// mistyped path: they stop first where no database is, as the read-only ones do.
int absent_database_status(const options& record) {
    return status_value(
        persistence::check_database_present(make_storage_settings(record).local.depot.rocksdb));
}

// Names the same four codes as the cases in run_operation that clear read_only, so an operation
// added to one place belongs in the other too. Restore is not among them, so the presence check
// does not stop it when no database exists.
bool writes(operation code) noexcept {
    return code == operation::repair || code == operation::compact || code == operation::erase_shard ||
           code == operation::upgrade;
}

}  // namespace

int run_operation(options& record) {
    print_version_banner(tool_title, stdout);
    // A redirected stdout is usually block buffered, so without the flush the banner could appear
    // after output that goes to stderr.
    std::fflush(stdout);
    if (writes(record.operation))
        if (const int status = absent_database_status(record); status != 0) return status;
    switch (record.operation) {
        case operation::analyze:
            return analyze(record);
        case operation::repair:
            record.read_only = false;
            return status_value(repair(record));
        case operation::backup:
            return backup(record);
        case operation::restore:
            return restore(record);
        case operation::verify_backup:
            return verify_backup(record);
        case operation::compact:
            record.read_only = false;
            return compact(record);
        case operation::report_size:
            return report_size(record);
        case operation::erase_shard:
            record.read_only = false;
            return erase_shard(record);
        case operation::scan:
            return status_value(scan(record));
        case operation::dump_shard:
            return dump_shard(record);
        case operation::upgrade:
            record.read_only = false;
            return status_value(upgrade(record));
        default:
            throw std::runtime_error("Unknown operation requested");
    }
}

int tool_main(int argc, const char* const* argv) {
    // The callbacks and the two description pointers below refer to this object, so it has to live
    // until run_program_frame returns.
    options record;
    program_definition program;
    program.title = tool_title;
    program.name = "kelvash";
    program.description = &record.full_description;
    program.visible_description = &record.visible_description;
    // 1 << 30 is 1,073,741,824 bytes. Shifting a std::size_t rather than an int keeps a larger
    // shift from overflowing.
    program.soft_heap_limit = std::size_t{1} << 30;
    program.parse = [&record](int count, const char* const* arguments) {
        parse_options(record, count, arguments);
    };
    program.log_settings = [&record](const boost::program_options::variables_map&,
                                     mvl::log::options& settings) {
        settings.level = record.log_level;
        settings.console = true;
    };
    program.work = [&record](const boost::program_options::variables_map&) { return run_operation(record); };
    return run_program_frame(argc, argv, program);
}

}  // namespace mvl::dbtool
