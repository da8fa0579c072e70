/*
 * Routes typed reads and writes of blob records to the engine a reference holds. A read picks the
 * store by tag, fetches the bytes under the key made of alias and stamp, and passes them to the
 * parser for that type. A write goes through a store_accessor, which checks the disk limit first
 * and then either queues into the caller's batch or writes to the database at once. Reads go to
 * the database, so they do not see writes still queued in a batch.
 */
#include "persistence/engine_ref.h"

#include <rocksdb/db.h>

#include <boost/system/errc.hpp>

#include "persistence/key_value.h"
#include "persistence/persistence_errors.h"
#include "persistence/persistence_log.h"
#include "persistence/storage_text.h"
#include "persistence/store_access.h"
#include "persistence/transient_engine.h"
#include "runtime/platform/system_time.h"

namespace mvl::persistence {

namespace {

// Reads the record (alias, stamp) from the blob family and hands its bytes to `unmarshal`.
template <class Unmarshal>
error_code read_blob_record(rocksdb_store& store, std::string_view alias, const kernel::version_stamp& stamp,
                            Unmarshal&& unmarshal) {
    const std::string key = format_record_key(alias, stamp);
    // The pinned slice lets RocksDB hand out the value without a copy. The stream below reads from
    // these bytes, so the slice has to live until unmarshal returns.
    rocksdb::PinnableSlice value;
    const rocksdb::Status status =
        store.db()->Get(rocksdb::ReadOptions(), store.family(column_family::blob), key, &value);
    if (auto ec = check_get_status(status, key_text(alias))) return ec;
    // A record that exists but is empty is an invalid argument, which keeps it distinct from a
    // missing one.
    if (value.empty()) return invalid_argument();
    record_stream in(value.data(), value.size());
    return unmarshal(in);
}

}  // namespace

// The accessor keeps plain pointers, so the engine, its store and the batch must outlive it.
store_accessor::store_accessor(key_value& engine, rocksdb::WriteBatch* batch)
    : engine_(&engine), store_(&engine.store()), batch_(batch) {}

const config::rocksdb& store_accessor::settings() const noexcept {
    return engine_->settings().local.depot.rocksdb;
}

void warn_disk_usage(const config::rocksdb& settings, std::atomic<std::int64_t>& last_warning,
                     std::uint64_t usage, std::int64_t now) {
    // The level is a percentage: with max_bytes 1000 and level 80 the threshold is 800, and a
    // usage of exactly 800 warns. The limit must not be 0, since the message divides by it;
    // check_disk_usage returns before the call in that case.
    const auto threshold =
        static_cast<std::uint64_t>(static_cast<double>(settings.max_bytes) *
                                   (static_cast<double>(settings.storage_warning_level) / 100.0));
    if (usage < threshold) return;
    // Times are in seconds and the interval is compared in milliseconds. With an interval of 60000
    // and a last warning at 100, a call at 159 stays silent and one at 160 logs.
    const std::int64_t since_ms = (now - last_warning.load()) * 1000;
    if (since_ms < static_cast<std::int64_t>(settings.storage_warning_interval.count())) return;
    log(log_level::warning, "approaching persistent storage limit: disk usage is {}/{} ({:02.2f} %)",
        size_text(usage), size_text(settings.max_bytes),
        static_cast<double>(usage) / static_cast<double>(settings.max_bytes) * 100.0);
    // The time is stored only after a warning is logged, so silent calls do not push the next
    // warning back.
    last_warning.store(now);
}

void warn_disk_usage(const store_accessor& accessor, std::uint64_t usage) {
    warn_disk_usage(accessor.settings(), accessor.engine().last_disk_warning(), usage,
                    sys::system_time_seconds());
}

error_code store_accessor::check_disk_usage(std::string_view alias, const kernel::version_stamp& stamp,
                                            std::uint64_t size) const {
    (void)stamp;
    const config::rocksdb& s = settings();
    // A limit of 0 turns the check off, and an empty value needs no room.
    if (size == 0 || s.max_bytes == 0) return {};
    const std::uint64_t usage = store_->disk_usage();
    // Filling the limit exactly is allowed: with a limit of 1000 and 900 in use, 100 bytes pass
    // and 101 are refused. The full size is added even when the write replaces a record with the
    // same key.
    if (usage + size > s.max_bytes) {
        log(log_level::error, "cannot store entry {} for {}: disk usage is {}/{}", key_text(alias),
            size_text(size), size_text(usage), size_text(s.max_bytes));
        return make_error(persistence_error::quota_exceeded);
    }
    // The warning gets the usage as it would be after the write, which has not happened yet.
    warn_disk_usage(*this, usage + size);
    return {};
}

error_code store_accessor::put_value(rocksdb::ColumnFamilyHandle* family, std::string_view alias,
                                     const kernel::version_stamp& stamp, std::string_view value) const {
    // The check comes before anything is queued or written, so a refusal leaves both batch and
    // database as they were.
    if (auto ec = check_disk_usage(alias, stamp, value.size())) return ec;
    const std::string key = format_record_key(alias, stamp);
    const rocksdb::Slice v(value.data(), value.size());
    // Success here means only that the write is queued; it reaches the database when the owner of
    // the batch writes it.
    if (batch_ != nullptr) return to_error_code(batch_->Put(family, key, v));
    return to_error_code(store_->db()->Put(store_->write_options(), family, key, v));
}

error_code store_accessor::put_parts(rocksdb::ColumnFamilyHandle* family, std::string_view alias,
                                     const kernel::version_stamp& stamp,
                                     std::span<const value_part> parts) const {
    // The limit is checked once against the sum of the parts, so a record is refused whole and
    // never stored in pieces.
    std::uint64_t total = 0;
    for (const value_part& part : parts) total += part.size;
    if (auto ec = check_disk_usage(alias, stamp, total)) return ec;
    const std::string key = format_record_key(alias, stamp);
    std::vector<rocksdb::Slice> slices;
    slices.reserve(parts.size());
    for (const value_part& part : parts) slices.emplace_back(static_cast<const char*>(part.data), part.size);
    const rocksdb::Slice key_slice(key);
    // SliceParts only points at an array of slices, so key_slice and slices must stay alive, and
    // slices unchanged, until Put has copied the bytes.
    const rocksdb::SliceParts key_parts(&key_slice, 1);
    const rocksdb::SliceParts value_parts(slices.data(), static_cast<int>(slices.size()));
    if (batch_ != nullptr) return to_error_code(batch_->Put(family, key_parts, value_parts));
    // The database's own Put takes a single value slice, so without a caller's batch the parts go
    // through a local batch with one entry.
    rocksdb::WriteBatch batch;
    if (const rocksdb::Status status = batch.Put(family, key_parts, value_parts); !status.ok())
        return to_error_code(status);
    return to_error_code(store_->db()->Write(store_->write_options(), &batch));
}

// Takes the finished record key, not alias and stamp, and skips the disk check because nothing is
// added. RocksDB reports success when the key does not exist.
error_code store_accessor::remove_key(rocksdb::ColumnFamilyHandle* family, std::string_view key) const {
    const rocksdb::Slice k(key.data(), key.size());
    if (batch_ != nullptr) return to_error_code(batch_->Delete(family, k));
    return to_error_code(store_->db()->Delete(store_->write_options(), family, k));
}

bool engine_ref::empty() const noexcept {
    // Looks at the pointer under whichever tag is set, so a null accessor or a null transient
    // engine is empty too.
    return std::visit([](const auto& p) { return p == nullptr; }, value_);
}

// A null reference, the transient engine and a store without an open database give not_found, so a
// caller handles them like a missing record.
template <class Unmarshal>
error_code engine_ref::read(std::string_view alias, const kernel::version_stamp& stamp,
                            Unmarshal&& unmarshal) const {
    rocksdb_store* store = nullptr;
    switch (value_.index()) {
        case 0:
            if (const auto& engine = std::get<0>(value_)) store = &engine->store();
            break;
        case 1:
            if (const auto& accessor = std::get<1>(value_)) store = &accessor->store();
            break;
        default:
            return make_error(persistence_error::not_found);
    }
    if (store == nullptr || store->db() == nullptr) return make_error(persistence_error::not_found);
    return read_blob_record(*store, alias, stamp, std::forward<Unmarshal>(unmarshal));
}

template <class Write>
error_code engine_ref::write(Write&& body) const {
    switch (value_.index()) {
        case 0:
            // The temporary accessor has no batch, so the write goes to the database at once. It
            // lives until body returns, which is why body may take it by reference.
            if (const auto& engine = std::get<0>(value_)) return body(store_accessor(*engine));
            return make_error(persistence_error::not_found);
        case 1:
            if (const auto& accessor = std::get<1>(value_)) return body(*accessor);
            return make_error(persistence_error::not_found);
        default:
            // The transient engine reports success without running body, so not even the disk
            // limit is checked. A null engine or accessor, by contrast, is an error.
            return {};
    }
}

error_code engine_ref::read_blob_column(std::string_view alias, const kernel::version_stamp& stamp,
                                        kernel::blob_column& column) const {
    // The persistence:: prefix is needed here and in the readers below: inside the class the
    // member of the same name hides the free function.
    return read(alias, stamp, [&](record_stream& in) { return persistence::read_blob_column(in, column); });
}

error_code engine_ref::read_double_column(std::string_view alias, const kernel::version_stamp& stamp,
                                          kernel::double_column& column) const {
    return read(alias, stamp, [&](record_stream& in) { return persistence::read_double_column(in, column); });
}

error_code engine_ref::read_int64_column(std::string_view alias, const kernel::version_stamp& stamp,
                                         kernel::int64_column& column) const {
    return read(alias, stamp, [&](record_stream& in) { return persistence::read_int64_column(in, column); });
}

error_code engine_ref::read_timestamp_column(std::string_view alias, const kernel::version_stamp& stamp,
                                             kernel::timestamp_column& column) const {
    return read(alias, stamp,
                [&](record_stream& in) { return persistence::read_timestamp_column(in, column); });
}

error_code engine_ref::read_time_vector_tracker(std::string_view alias, const kernel::version_stamp& stamp,
                                                kernel::time_vector_tracker& tracker) const {
    return read(alias, stamp,
                [&](record_stream& in) { return persistence::read_time_vector_tracker(in, tracker); });
}

error_code engine_ref::read_time_offsets(std::string_view alias, const kernel::version_stamp& stamp,
                                         std::vector<std::int64_t>& offsets) const {
    // The target is a bare vector of offsets, filled by the offsets reader and not by one of the
    // whole-column readers.
    return read(alias, stamp,
                [&](record_stream& in) { return persistence::read_time_offsets_column(in, offsets); });
}

error_code engine_ref::read_directory(std::string_view alias, const kernel::version_stamp& stamp,
                                      kernel::entry_directory& directory) const {
    // A failed parse can leave the directory partly overwritten, because its name is replaced
    // before the counts are checked; use it only on success.
    return read(alias, stamp, [&](record_stream& in) { return persistence::read_directory(in, directory); });
}

error_code engine_ref::put_value(std::string_view alias, const kernel::version_stamp& stamp,
                                 const void* begin, const void* end) const {
    // Both pointers must belong to one buffer with end not before begin, since the difference is
    // turned into an unsigned size. Equal pointers store an empty value, which the readers above
    // answer with invalid_argument.
    const std::string_view value(
        static_cast<const char*>(begin),
        static_cast<std::size_t>(static_cast<const char*>(end) - static_cast<const char*>(begin)));
    return write([&](const store_accessor& accessor) {
        return accessor.put_value(accessor.store().family(column_family::blob), alias, stamp, value);
    });
}

error_code engine_ref::put_parts(std::string_view alias, const kernel::version_stamp& stamp,
                                 std::span<const value_part> parts) const {
    return write([&](const store_accessor& accessor) {
        // The parts are joined in the order given, so the record equals one written by put_value
        // from the same bytes in one buffer.
        return accessor.put_parts(accessor.store().family(column_family::blob), alias, stamp, parts);
    });
}

error_code read_record(rocksdb_store& store, std::string_view alias, const kernel::version_stamp& stamp,
                       kernel::entry_directory& directory) {
    // Unlike engine_ref::read this does not test for a null database, so the store must be open.
    return read_blob_record(store, alias, stamp,
                            [&](record_stream& in) { return read_directory(in, directory); });
}

}  // namespace mvl::persistence
