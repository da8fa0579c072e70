/*
 * Walks stored entry records and hands the directory and time vector tracker of the selected
 * versions to a policy. run_walk opens the storage, fills the accessor and calls
 * walk::scan_database, from where control goes down through scan_entry and scan_version to the
 * virtual examine. On the way back up, errors are collected rather than thrown: the first one is
 * kept while later entries are still visited. The free functions find_key, load_directory_entry,
 * parse_column_index and load_time_offsets resolve names inside one loaded directory and keep no
 * state, so a policy can call them from its examine step.
 */
#include "tools/storage/database_scanner.h"

#include <boost/system/errc.hpp>
#include <charconv>
#include <chrono>
#include <string>

#include "persistence/key_value.h"
#include "persistence/persistence_errors.h"
#include "persistence/storage_service.h"
#include "persistence/store_access.h"
#include "persistence/ts_key_names.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_id.h"
#include "runtime/names/entry_type_display_names.h"
#include "runtime/serialization/primitives.h"
#include "tools/storage/storage_settings.h"

namespace mvl::dbtool {

using mvl::log::level;
using persistence::key_text;

namespace {

// Only versions of this type carry a directory to load; scan_version passes over the others as a
// success.
constexpr std::uint8_t directory_entry_type = 50;
// The version state that scan_version turns into a conflict error before it reads anything.
constexpr std::uint8_t in_flight = 0;

error_code generic(boost::system::errc::errc_t e) {
    return boost::system::errc::make_error_code(e);
}

// One overload per record type, so that load_directory_entry can pick the engine's read from the
// type of its target. A further record type needs an overload here and an explicit instantiation
// below.
error_code read_typed(const persistence::engine_ref& engine, const kernel::column_key& key,
                      kernel::double_column& c) {
    return engine.read_double_column(key.data_key, key.stamp, c);
}
error_code read_typed(const persistence::engine_ref& engine, const kernel::column_key& key,
                      kernel::blob_column& c) {
    return engine.read_blob_column(key.data_key, key.stamp, c);
}
error_code read_typed(const persistence::engine_ref& engine, const kernel::column_key& key,
                      kernel::int64_column& c) {
    return engine.read_int64_column(key.data_key, key.stamp, c);
}
error_code read_typed(const persistence::engine_ref& engine, const kernel::column_key& key,
                      kernel::timestamp_column& c) {
    return engine.read_timestamp_column(key.data_key, key.stamp, c);
}
error_code read_typed(const persistence::engine_ref& engine, const kernel::column_key& key,
                      kernel::time_vector_tracker& t) {
    return engine.read_time_vector_tracker(key.data_key, key.stamp, t);
}

std::string key_reference(const kernel::column_key& key) {
    return persistence::version_reference_text(key.data_key, key.stamp);
}

// Element i is loaded from bytes 8*i to 8*i+7 of the id, so the id must hold at least 8 *
// out.size() bytes.
persistence::stored_id stored_form(const chord::entry_id& id) {
    persistence::stored_id out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = serialization::load_u64(id.data() + 8 * i);
    return out;
}

}  // namespace

// If the directory holds both spellings, the one with the NUL wins. A name that already ends in
// its NUL misses the first lookup, which then asks for two NULs, and is found by the second.
// Returns null when neither matches.
const kernel::detached_key* find_key(const kernel::entry_directory& directory, std::string_view name) {
    std::string stored(name);
    stored.push_back('\0');
    if (const kernel::detached_key* key = directory.find_detached(stored)) return key;
    return directory.find_detached(name);
}

// Failures leave by two ways: the return value covers the lookup and the type check, read_error
// covers the read itself. A caller that tests only the return value would go on with a target that
// was not read completely; scan_version shows how to fold the two into one.
template <class Record>
error_code load_directory_entry(const db::accessor& db, const kernel::entry_directory& directory,
                                std::string_view name, std::uint8_t type, Record& target,
                                error_code& read_error) {
    // Cleared first, so that a code left from an earlier call with the same variable is not taken
    // for a failure of this one.
    read_error = {};
    const std::string_view directory_name = key_text(directory.name);
    const kernel::detached_key* found = find_key(directory, name);
    if (found == nullptr || found->type == kernel::directory_type::undefined) {
        mvl::log::log(level::detailed, "cannot find key '{}' in entry directory {}", key_text(name),
                      directory_name);
        return kernel::make_error(kernel::kernel_error::entry_not_found);
    }
    // Looked up by the name as the directory spells it, which may include the NUL that the
    // caller's name lacks. It is resolved before the type check because the mismatch message
    // prints it too.
    const kernel::column_key key = directory.find(found->name);
    if (found->type != type) {
        mvl::log::log_in_context(level::error,
                                 "directory entry '{}' ({}) has incompatible type, expected: {}, got: {} "
                                 "when loading from directory {}",
                                 key_text(name), key_reference(key), type, found->type, directory_name);
        return kernel::make_error(kernel::kernel_error::incompatible_type);
    }
    if (auto ec = read_typed(db.engine, key, target)) {
        mvl::log::log_in_context(level::error,
                                 "could not load directory entry '{}' with key {} - type {}: {}",
                                 key_text(name), key_reference(key), type, ec.message());
        read_error = ec;
    }
    return {};
}

// The template body is visible only in this source file, so other files can link only against the
// record types instantiated here.
template error_code load_directory_entry(const db::accessor&, const kernel::entry_directory&,
                                         std::string_view, std::uint8_t, kernel::double_column&, error_code&);
template error_code load_directory_entry(const db::accessor&, const kernel::entry_directory&,
                                         std::string_view, std::uint8_t, kernel::blob_column&, error_code&);
template error_code load_directory_entry(const db::accessor&, const kernel::entry_directory&,
                                         std::string_view, std::uint8_t, kernel::int64_column&, error_code&);
template error_code load_directory_entry(const db::accessor&, const kernel::entry_directory&,
                                         std::string_view, std::uint8_t, kernel::timestamp_column&,
                                         error_code&);
template error_code load_directory_entry(const db::accessor&, const kernel::entry_directory&,
                                         std::string_view, std::uint8_t, kernel::time_vector_tracker&,
                                         error_code&);

// Text after the digits is ignored: "12abc" gives 12. "abc" and "-1" are invalid arguments, since
// from_chars takes no minus sign for an unsigned type, and 18446744073709551616 (2 to the power
// 64) is out of range. On failure index keeps its former value.
error_code parse_column_index(std::string_view key_name, std::uint64_t& index) {
    const std::string_view text = key_text(key_name);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    // Must come before the next test, which matches any error and would report an overflow as an
    // invalid argument.
    if (ec == std::errc::result_out_of_range) return generic(boost::system::errc::result_out_of_range);
    if (ec != std::errc() || end == text.data()) return generic(boost::system::errc::invalid_argument);
    return {};
}

// Follows three links: column index to key name in the tracker, key name to detached key, detached
// key to the data key and stamp of the offsets record. Unlike load_directory_entry, a failed read
// comes back directly as the return value.
error_code load_time_offsets(const db::accessor& db, const kernel::entry_directory& directory,
                             const kernel::time_vector_tracker& tracker, std::uint64_t index,
                             std::vector<std::int64_t>& offsets) {
    // A column that is listed with an empty key name counts as missing, just like one that is not
    // listed.
    const auto column = tracker.columns.find(index);
    if (column == tracker.columns.end() || column->second.key_name.empty())
        return kernel::make_error(kernel::kernel_error::entry_not_found);
    const kernel::detached_key* key = find_key(directory, key_text(column->second.key_name));
    if (key == nullptr || key->type == kernel::directory_type::undefined)
        return kernel::make_error(kernel::kernel_error::entry_not_found);
    const kernel::column_key where = directory.find(key->name);
    return db.engine.read_time_offsets(where.data_key, where.stamp, offsets);
}

namespace detail {

// With a shard id, one record is read and scanned and its result returned directly. Otherwise the
// whole key range is visited, and the progress fields serve only that path.
error_code walk::scan_database(const db::accessor& db) {
    if (!record_.shard_id.empty()) {
        // Entry keys are looked up with their trailing NUL, which the id from the options does not
        // carry.
        std::string key = record_.shard_id;
        key.push_back('\0');
        kernel::entry entry;
        if (auto ec = persistence::read_value(*db.store, key, true, entry)) {
            mvl::log::log(level::error, "cannot find table shard with id {}: {}\n", record_.shard_id,
                          ec.message());
            return ec;
        }
        return scan_entry(db, entry);
    }
    mvl::log::log(level::info, "scanning the database using {} thread(s)", record_.jobs);
    // Used for the progress lines alone; an estimate of 0 turns them off and also keeps the
    // division below from dividing by zero.
    estimate_ = persistence::estimate_entry_count(*db.store);
    if (record_.jobs >= 2) {
        mvl::log::log(level::error, "multithreading not supported");
        return generic(boost::system::errc::operation_not_supported);
    }
    error_code first;
    // The callback returns true even after a failed entry, because one bad entry must not end the
    // visit; only the first error is remembered.
    const bool complete = persistence::for_each_key(*db.store, {}, {}, [&](const kernel::entry& entry) {
        const error_code ec = scan_entry(db, entry);
        if (ec && !first) first = ec;
        // fetch_add returns the count before the addition, so the 1 makes it include this entry.
        const std::uint64_t processed = processed_.fetch_add(1) + 1;
        mvl::log::log(level::detailed, "entry '{}'", key_text(entry.alias));
        if (estimate_ != 0) {
            // Integer division, logged only when the value rises. With an estimate of 200, entry 1
            // gives 0 and logs nothing, entry 2 gives 1 and logs it, entry 3 gives 1 again and
            // stays quiet.
            const std::uint64_t percentage = processed * 100 / estimate_;
            if (percentage > last_percentage_) {
                last_percentage_ = percentage;
                mvl::log::log(level::info, "scanned {:3}%", percentage);
            }
        }
        return true;
    });
    // The visit stops at an entry record that does not decode (it logs which): the rest of the
    // database went unchecked, and that is a failure too.
    if (!complete && !first) first = persistence::make_error(persistence::persistence_error::corrupted);
    return first;
}

// An entry without versions is a success, and that test also has to precede the call to back(). In
// the all-versions mode a failure does not stop the loop: the table context is logged for each
// failing version and the first error is returned.
error_code walk::scan_entry(const db::accessor& db, const kernel::entry& entry) {
    if (entry.versions.empty()) return {};
    if (!record_.all_versions) {
        const error_code ec = scan_version(db, entry, entry.versions.back());
        if (ec) log_table_context(db, entry);
        return ec;
    }
    mvl::log::log(level::debug, "entry '{}' has {} version(s)", key_text(entry.alias), entry.versions.size());
    error_code first;
    for (const kernel::entry_version& version : entry.versions) {
        const error_code ec = scan_version(db, entry, version);
        if (!ec) continue;
        log_table_context(db, entry);
        if (!first) first = ec;
    }
    return first;
}

// Purely diagnostic: it returns nothing, and a table record that cannot be read gives a warning
// without changing the result of the walk.
void walk::log_table_context(const db::accessor& db, const kernel::entry& entry) {
    const std::string_view alias = key_text(entry.alias);
    // Copied into a string because the id below is made from the name with its NUL, and c_str()
    // guarantees that byte at position size().
    const std::string table(persistence::ts_table_part(alias));
    const chord::entry_id id = chord::make_id(table.c_str(), table.size() + 1);
    mvl::log::log(level::info, "table alias : {} ({})", table, persistence::id_text(stored_form(id)));
    std::int64_t offset = 0;
    // An alias that does not parse as a bucket key is logged with offset 0.
    if (!persistence::parse_ts_bucket_key(alias, offset)) offset = 0;
    mvl::log::log(level::info, "shard offset: {}", offset);
    std::string key = table;
    key.push_back('\0');
    kernel::entry table_entry;
    if (auto ec = persistence::read_value(*db.store, key, true, table_entry))
        mvl::log::log(level::warning, "cannot find table {}: {}", table, ec.message());
    else
        mvl::log::log(level::info, "table name  : '{}'", key_text(table_entry.alias));
}

// The checks run from cheap to costly: state, type, directory, tracker, then the policy. The state
// comes before the type, so an in-flight version of any type yields a conflict, which callers
// count as a failure although the log line says it is ignored.
error_code walk::scan_version(const db::accessor& db, const kernel::entry& entry,
                              const kernel::entry_version& version) {
    const std::string_view alias = key_text(entry.alias);
    const std::string id = persistence::id_text(entry.id);
    mvl::log::log(level::debug, "scanning entry '{}' ({}) version {}:{}", alias, id,
                  persistence::stamp_text(version.xmin), persistence::stamp_text(version.xmax));
    if (version.state == in_flight) {
        mvl::log::log(level::info, "ignoring inflight version of entry '{}' ({})", alias, id);
        return kernel::make_error(kernel::kernel_error::conflict);
    }
    if (version.type != directory_entry_type) {
        mvl::log::log(level::debug, "skipping entry '{}' ({}) of type {}", alias, id,
                      kernel::entry_type_display_name(static_cast<std::int8_t>(version.type)));
        return {};
    }
    // Holds references to the caller's entry and version, so a policy must not keep it, or a
    // pointer into it, past examine.
    loaded_version loaded{entry, version, {}, {}};
    // The entry's alias together with the version's xmin identifies the directory record; xmax
    // only appears in the log.
    if (auto ec = db.engine.read_directory(entry.alias, version.xmin, loaded.directory)) {
        mvl::log::log(level::error, "cannot load directory version of entry '{}', data key {}: {}", alias,
                      persistence::version_reference_text(entry.alias, version.xmin), ec.message());
        return ec;
    }
    error_code read_error;
    error_code ec =
        load_directory_entry(db, loaded.directory, "time_master", kernel::directory_type::time_vector_tracker,
                             loaded.tracker, read_error);
    if (!ec) ec = read_error;  // a tracker that does not decode leaves every column without its offsets
    if (ec) {
        mvl::log::log(level::error, "cannot load time vector tracker of entry '{}': {}", alias, ec.message());
        return ec;
    }
    return examine(db, loaded);
}

}  // namespace detail

// The clock starts before the storage is opened, so the logged time includes opening. A failed
// start returns at once, without the header lines and without a stop.
error_code run_walk(const options& record, std::string_view verb, bool writable, detail::walk& walk) {
    const auto start = std::chrono::system_clock::now();
    config::node_configuration settings = make_storage_settings(record);
    // Has to be set before the storage service is constructed from these settings.
    settings.local.depot.rocksdb.read_only = !writable;
    persistence::storage_service storage(settings);
    if (auto ec = storage.start()) {
        mvl::log::log(level::error, "cannot open the database in {}: {}", record.database, ec.message());
        return ec;
    }
    log_separator();
    mvl::log::log(level::info, "{} database in {}", verb, record.database);
    db::accessor db;
    db.engine = storage.engine();
    // Only the engine alternative with tag 0 offers a store for direct reads. Both tests guard the
    // std::get and the dereference; for any other engine the store stays null and the walk is
    // answered with "not supported", while the timing and the shutdown below still take place.
    if (db.engine.tag() == 0 && !db.engine.empty()) db.store = &std::get<0>(db.engine.value())->store();
    const error_code result = db.store != nullptr
                                  ? walk.scan_database(db)
                                  : persistence::make_error(persistence::persistence_error::not_supported);
    log_processing_time(start);
    log_separator();
    // The accessor gives up its engine reference before the storage stops, so that the engine is
    // not still referenced from here during shutdown.
    db.engine.reset();
    storage.stop();
    return result;
}

}  // namespace mvl::dbtool
