// The walk that the scan and the upgrade share: every entry record of "mvl.column.meta" in key
// order under a snapshot (or the one named by --shard-id), the last version of each (every
// version with --all-versions), its directory and time vector tracker, handed to a policy.
//
// A version that fails (in flight, no directory, no tracker, or what the policy finds) is
// logged with its table's context; the walk goes on, and its result is the first such failure,
// so that a damaged database gives a failing exit status. An entry record that does not decode
// ends the walk there, with the persistence error "corrupted". The walk runs on one thread: --jobs
// of 2 or more is refused as "operation not supported". Main thread only.
#pragma once

#include <atomic>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

#include "persistence/entry_records.h"
#include "persistence/shard_columns.h"
#include "tools/storage/db_accessor.h"
#include "tools/storage/tool_options.h"

namespace mvl::dbtool {

using error_code = boost::system::error_code;

// One version as the walk hands it to a policy.
struct loaded_version {
    const kernel::entry& entry;
    const kernel::entry_version& version;
    kernel::entry_directory directory;
    kernel::time_vector_tracker tracker;
};

// The detached key named `name` (as text, without NUL): the stored name with its NUL first.
const kernel::detached_key* find_key(const kernel::entry_directory& directory, std::string_view name);

// The typed load of the detached key `name` of `directory`, expected of type `type`, into
// `target`. Absent or undefined: kernel "entry not found"; another type: kernel "incompatible
// type". A record that does not decode is logged; its error is returned through `read_error`
// and the load itself still succeeds, `target` holding what was read.
template <class Record>
error_code load_directory_entry(const db::accessor& db, const kernel::entry_directory& directory,
                                std::string_view name, std::uint8_t type, Record& target,
                                error_code& read_error);

// The column index a key name stands for: its leading decimal digits (invalid argument without
// one, result out of range past 64 bits).
error_code parse_column_index(std::string_view key_name, std::uint64_t& index);

// The time offsets of column `index` through the tracker (its key name, that detached key, the
// offsets record): kernel "entry not found" when either is missing.
error_code load_time_offsets(const db::accessor& db, const kernel::entry_directory& directory,
                             const kernel::time_vector_tracker& tracker, std::uint64_t index,
                             std::vector<std::int64_t>& offsets);

namespace detail {

class walk {
public:
    explicit walk(const options& record) : record_(record) {}
    virtual ~walk() = default;

    error_code scan_database(const db::accessor& db);

protected:
    virtual error_code examine(const db::accessor& db, loaded_version& loaded) = 0;
    const options& record_;

private:
    error_code scan_entry(const db::accessor& db, const kernel::entry& entry);
    error_code scan_version(const db::accessor& db, const kernel::entry& entry,
                            const kernel::entry_version& version);
    void log_table_context(const db::accessor& db, const kernel::entry& entry);

    std::uint64_t estimate_ = 0;
    std::atomic<std::uint64_t> processed_{0};
    std::uint64_t last_percentage_ = 0;
};

// The walk with the per-version work of `Policy`: error_code Policy::operator()(db, loaded).
template <class Policy>
class scanner : public walk {
public:
    scanner(const options& record, Policy policy) : walk(record), policy_(std::move(policy)) {}

private:
    error_code examine(const db::accessor& db, loaded_version& loaded) override {
        return policy_(db, loaded);
    }
    Policy policy_;
};

}  // namespace detail

// Opens the storage (read-only unless `writable`), logs the header lines, runs the walk, logs
// the time it took and stops the storage. Returns the walk's result, or the open error.
error_code run_walk(const options& record, std::string_view verb, bool writable, detail::walk& walk);

}  // namespace mvl::dbtool
