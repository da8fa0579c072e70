/*
 * Walks one shard from its entry record down to its columns and writes each record found to disk,
 * first raw and then, for the types with a renderer, as text. Control descends from run through
 * dump, dump_entry and dump_version to dump_column, each level creating or receiving the directory
 * the next one writes into. Read and decode errors travel back up as error codes, with the first
 * one kept while sibling versions and columns are still dumped. Trouble with writing files or
 * making the inner directories is only logged and does not change the result.
 */
#include "tools/storage/shard_dump.h"

#include <boost/system/errc.hpp>
#include <chrono>
#include <cstdio>

#include "persistence/key_value.h"
#include "persistence/persistence_errors.h"
#include "persistence/storage_service.h"
#include "persistence/store_access.h"
#include "persistence/ts_key_names.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_type_display_names.h"
#include "tools/storage/dump_text.h"
#include "tools/storage/storage_settings.h"

namespace mvl::dbtool {

using mvl::log::level;
using persistence::key_text;

namespace {

using error_code = boost::system::error_code;

// Repeats the lookup once when it reports an error, whatever the error is, and returns the second
// outcome as it stands. A lookup that succeeds with a null buffer is not repeated, so callers have
// to check both the error and the buffer.
std::pair<error_code, shared_buffer> read_twice(persistence::rocksdb_store& store, std::string_view name,
                                                const kernel::version_stamp& stamp) {
    auto found = persistence::find_entry(store, name, stamp);
    if (found.first) found = persistence::find_entry(store, name, stamp);
    return found;
}

// The view points into the buffer and dereferences it unconditionally: the buffer must not be null
// and must outlive the view.
std::string_view bytes_of(const shared_buffer& data) {
    return {reinterpret_cast<const char*>(data->data()), data->size()};
}

// Returns nothing, so after a failure the caller goes on reading records, and their errors still
// reach the result.
void make_directory(const dump_directory& parent, std::string_view name, dump_directory& out) {
    if (auto ec = parent.subdirectory(name, out))
        mvl::log::log(level::error, "cannot create directory {}: {}", parent.path_of(name), ec.message());
    else
        mvl::log::log(level::debug, "created directory {}", out.path());
}

// Reports problems both in the log and as an error code. Its callers in this file drop the code,
// which is why a file that cannot be written does not fail the run.
error_code dump_binary(const dump_directory& directory, std::string_view name, const shared_buffer& data) {
    const std::string path = directory.path_of(name);
    mvl::log::log(level::detailed, "dumping binary: {}", path);
    // Has to come before bytes_of, which would dereference the null buffer.
    if (!data) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    const file_result written = directory.create_file(name, bytes_of(data));
    if (!written.opened) {
        mvl::log::log(level::warning, "cannot dump binary data to file {}: open: {}", path,
                      written.error.message());
        return written.error;
    }
    if (written.error) {
        mvl::log::log(level::warning, "cannot dump binary data to file {}: write: {}", path,
                      written.error.message());
        return written.error;
    }
    if (written.written != data->size())
        mvl::log::log(level::warning, "cannot dump binary data to file {}: write: wrote only {}/{} bytes",
                      path, written.written, data->size());
    mvl::log::log(level::debug, "dumped binary data to file {}", path);
    return {};
}

void dump_text(const dump_directory& directory, std::string_view name, const std::string& text) {
    const file_result written = directory.create_file(name, text);
    if (!written.opened)
        mvl::log::log(level::warning, "cannot dump text data to file {}: fopen", directory.path_of(name));
    // The echo does not depend on the file, so the text reaches standard error even if the file
    // could not be opened. fwrite takes an explicit length, so a NUL inside the text does not cut
    // it short.
    std::fwrite(text.data(), 1, text.size(), stderr);
}

// Decodes the bytes into a Column with the given reader, then picks the renderer at compile time:
// offsets and trackers have their own, and the other column types share render_column. On a decode
// error `text` is left untouched.
template <class Column, class Read>
error_code render(std::string_view bytes, Read&& read, std::string& text) {
    Column column;
    persistence::record_stream in(bytes);
    if (auto ec = read(in, column)) return ec;
    if constexpr (std::is_same_v<Column, std::vector<std::int64_t>>)
        text = render_offsets(column);
    else if constexpr (std::is_same_v<Column, kernel::time_vector_tracker>)
        text = render_tracker(column);
    else
        text = render_column(column);
    return {};
}

// The rendering of a record of a detached key of `type`; false for the types without one.
bool render_record(std::uint8_t type, std::string_view bytes, std::string& text, error_code& ec) {
    using namespace kernel::directory_type;
    // The return value tells whether the type has a renderer, and `ec` tells whether decoding
    // worked. For a type such as 15 the result is false and `ec` is not written, so the caller
    // must look at the return value first.
    switch (type) {
        // The label is a constant from directory_type, while kernel::double_column is the column
        // type of the same name; the qualification keeps the two apart here and in the cases
        // below.
        case double_column:
            ec = render<kernel::double_column>(bytes, persistence::read_double_column, text);
            return true;
        case blob_column:
            ec = render<kernel::blob_column>(bytes, persistence::read_blob_column, text);
            return true;
        case int64_column:
            ec = render<kernel::int64_column>(bytes, persistence::read_int64_column, text);
            return true;
        case timestamp_column:
            ec = render<kernel::timestamp_column>(bytes, persistence::read_timestamp_column, text);
            return true;
        case time_offsets:
            ec = render<std::vector<std::int64_t>>(bytes, persistence::read_time_offsets_column, text);
            return true;
        case time_vector_tracker:
            ec = render<kernel::time_vector_tracker>(bytes, persistence::read_time_vector_tracker, text);
            return true;
        default:
            return false;
    }
}

// Uses the wall clock, cut to whole seconds, so two runs started within the same second pass the
// same number to create_unique.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Keeps a reference to the options, which must therefore outlive the dumper. The storage settings
// are computed here once, so later changes to the options do not reach them.
shard_dumper::shard_dumper(const options& record, std::string parent)
    : record_(record), parent_(std::move(parent)), settings_(make_storage_settings(record)) {}

boost::system::error_code shard_dumper::run() {
    persistence::storage_service storage(settings_);
    // The output directory is created inside the callback, so none is made unless an engine has
    // been handed over.
    return run_with_storage(
        record_, storage, "dumping",
        [this](const persistence::engine_ref& engine) -> error_code {
            // Guards the std::get<0> below: only a non-empty engine of the first alternative has
            // the store that the dump reads.
            if (engine.tag() != 0 || engine.empty())
                return persistence::make_error(persistence::persistence_error::not_supported);
            // The run's directory is new: without it nothing could be written safely.
            if (auto ec = dump_directory::create_unique(parent_, "dump", now_seconds(), output_)) {
                mvl::log::log(level::error, "cannot create directory {}/dump_*: {}", parent_, ec.message());
                return ec;
            }
            mvl::log::log(level::debug, "created directory {}", output_.path());
            return dump(std::get<0>(engine.value())->store());
        },
        "could not dump shard: {}");
}

// An explicit shard id wins, and table and offset are then ignored. Otherwise the alias is built
// from them: table trades with offset 3600000 gives ..ts.trades.bkt.000000000003600000, the offset
// padded to 18 digits.
boost::system::error_code shard_dumper::dump(persistence::rocksdb_store& store) {
    if (!record_.shard_id.empty()) return dump_entry(store, record_.shard_id);
    mvl::log::log(level::info, "dumping shard from table '{}' with offset {}ms", record_.table,
                  record_.shard_offset);
    const std::string alias = persistence::make_ts_bucket_key(record_.table, record_.shard_offset);
    mvl::log::log(level::info, "dumping shard '{}'", alias);
    return dump_entry(store, alias);
}

boost::system::error_code shard_dumper::dump_entry(persistence::rocksdb_store& store,
                                                   std::string_view alias) {
    mvl::log::log(level::info, "dumping shard with id {}", alias);
    dump_directory entry_dir;
    // Made before the entry is looked up, so an unknown id leaves an empty directory named after
    // it.
    make_directory(output_, alias, entry_dir);
    std::string key(alias);
    // Stored aliases end in a NUL that the id on the command line lacks; without it the lookup
    // would use a different key. key_text takes it off again for the log.
    key.push_back('\0');
    kernel::entry entry;
    if (auto ec = persistence::read_value(store, key, true, entry)) {
        mvl::log::log(level::error, "cannot find entry with id {}", alias);
        return ec;
    }
    mvl::log::log(level::info, "shard '{}' has {} version(s)", key_text(entry.alias), entry.versions.size());
    // Every version is dumped; the first one that could not be fails the run.
    error_code first;
    // An entry without versions skips the loop and counts as success.
    for (const kernel::entry_version& version : entry.versions) {
        const error_code ec = dump_version(store, entry_dir, entry, version);
        if (ec && !first) first = ec;
    }
    mvl::log::log(level::info, "dumped entry '{}' with id {}", key_text(entry.alias), alias);
    return first;
}

// Without a readable directory record there is no list of keys, so a failure to read or decode it
// ends this version at once. After that point only column errors count, and each of them still
// lets the remaining columns be dumped.
boost::system::error_code shard_dumper::dump_version(persistence::rocksdb_store& store,
                                                     const dump_directory& entry_dir,
                                                     const kernel::entry& entry,
                                                     const kernel::entry_version& version) {
    dump_directory version_dir;
    // The directory is named after the time in xmin as seconds and nanoseconds: {5, 6} becomes
    // 5.6.
    make_directory(entry_dir, persistence::time_point_text(version.xmin.time), version_dir);
    const std::string reference = persistence::version_reference_text(entry.alias, version.xmin);
    mvl::log::log(
        level::debug,
        "dumping directory version {} (size: {}, state: {:d}, xmin: {}, xmax: {}, type: {}, writer: {})",
        reference, version.size, static_cast<std::int8_t>(version.state),
        persistence::stamp_text(version.xmin), persistence::stamp_text(version.xmax),
        kernel::entry_type_display_name(static_cast<std::int8_t>(version.type)), version.writer);
    const auto [read_error, data] = read_twice(store, entry.alias, version.xmin);
    if (read_error) {
        mvl::log::log(level::error, "could not find directory data: {}", read_error.message());
        return read_error;
    }
    // A lookup can succeed and still carry no buffer; this is turned into not_found so that the
    // run does not report success.
    if (!data) {
        mvl::log::log(level::panic, "persistence returned empty content: directory");
        return persistence::make_error(persistence::persistence_error::not_found);
    }
    // Written before decoding, so the raw bytes are still there to examine when unmarshalling
    // fails.
    dump_binary(version_dir, "directory.bin", data);
    kernel::entry_directory directory;
    if (auto ec = persistence::unmarshal_directory(bytes_of(data), directory)) {
        mvl::log::log(level::error, "could not unmarshal directory: {}", ec.message());
        return ec;
    }
    mvl::log::log(level::info, "dumping {} embedded keys and {} detached keys in directory {}",
                  directory.embedded.size(), directory.detached.size(), reference);
    mvl::log::log(level::debug, "checking time vector tracker in directory {}", reference);
    // The NUL is appended separately because a string built from a literal stops at the first NUL.
    // The name is looked up with the terminator first and without it second.
    std::string tracker_name = "time_master";
    tracker_name.push_back('\0');
    const kernel::detached_key* tracker = directory.find_detached(tracker_name);
    if (tracker == nullptr) tracker = directory.find_detached("time_master");
    // A missing or mistyped tracker is only logged; the columns are dumped all the same and the
    // version can still succeed.
    if (tracker == nullptr)
        mvl::log::log(level::error, "cannot find time vector tracker entry '{}' in entry directory {}",
                      "time_master", reference);
    else if (tracker->type != kernel::directory_type::time_vector_tracker)
        mvl::log::log(level::error, "time vector tracker '{}' in entry directory {} has unexpected type {:d}",
                      "time_master", reference, tracker->type);
    dump_directory embedded_dir;
    // Created even when there are no embedded keys, so an empty directory here means that the
    // version has none.
    make_directory(version_dir, "embedded", embedded_dir);
    for (const auto& [name, value] : directory.embedded) {
        mvl::log::log(level::debug, "dumping embedded column '{}'", key_text(name));
        // key_text drops the terminator, which would otherwise end up in the middle of the file
        // name, before the suffix.
        dump_binary(embedded_dir, std::string(key_text(name)) + ".bin",
                    make_shared_buffer(value.data(), value.size()));
    }
    error_code first;
    for (const kernel::detached_key& key : directory.detached) {
        const error_code ec = dump_column(store, version_dir, key);
        if (ec && !first) first = ec;
    }
    mvl::log::log(level::debug, "directory version {} dumped", reference);
    return first;
}

// Looks the record up by the key's data_key and its own stamp, not by the version's xmin. The
// plain name serves only for files and messages.
boost::system::error_code shard_dumper::dump_column(persistence::rocksdb_store& store,
                                                    const dump_directory& version_dir,
                                                    const kernel::detached_key& key) {
    const std::string name(key_text(key.name));
    const kernel::version_stamp stamp = persistence::data_stamp(key.stamp_word, key.stamp_counter);
    const std::string column_key = persistence::version_reference_text(key.data_key, stamp);
    mvl::log::log(level::debug, "dumping column '{}' (key: {}, type: {}, size: {})", name, column_key,
                  key.type, key.size);
    const auto [read_error, data] = read_twice(store, key.data_key, stamp);
    if (read_error) mvl::log::log(level::detailed, "cannot find {}: {}", column_key, read_error.message());
    if (read_error || !data) {
        mvl::log::log(level::panic, "persistence returned empty content: {}", name);
        // The lookup's own error takes precedence; not_found stands in when there was no error but
        // also no data.
        return read_error ? read_error : persistence::make_error(persistence::persistence_error::not_found);
    }
    // The raw file comes before rendering, so it exists for types without a renderer and for
    // records that fail to decode.
    dump_binary(version_dir, name + ".bin", data);
    std::string text;
    error_code ec;
    if (!render_record(key.type, bytes_of(data), text, ec)) {
        mvl::log::log(level::debug, "skipped type {}", key.type);
        // Having no renderer is not an error: the .bin file is the whole output for such a key.
        return {};
    }
    if (ec) {
        mvl::log::log(level::error, "cannot unmarshal data '{}': {}", column_key, ec.message());
        return ec;
    }
    dump_text(version_dir, name + ".txt", text);
    return {};
}

int dump_shard(const options& record) {
    shard_dumper dumper(record);
    return status_value(dumper.run());
}

}  // namespace mvl::dbtool
