/*
 * Ties column family names, slots and option kinds together, and on that basis builds RocksDB
 * descriptors, creates absent families and keeps the schema version record. A name is turned into
 * a slot, the slot selects the options, and these go into a descriptor for opening or into
 * CreateColumnFamily on an open store. The name table, the kind table and the handle array share
 * one index, so their order has to stay the same. The schema version is read through the default
 * family's handle, which must exist by then.
 */
#include "persistence/column_families.h"

#include <boost/system/errc.hpp>
#include <charconv>
#include <limits>

#include "persistence/persistence_errors.h"
#include "persistence/persistence_log.h"
#include "persistence/rocksdb_options.h"
#include "persistence/rocksdb_store.h"

namespace mvl::persistence {

// Linear scan with exact comparison. The "not found" result is one past the last valid index, so
// callers compare it with column_family_count before indexing with it.
std::size_t family_slot(std::string_view name) noexcept {
    for (std::size_t slot = 0; slot < column_family_count; ++slot)
        if (column_family_names[slot] == name) return slot;
    return column_family_count;
}

std::pair<rocksdb::ColumnFamilyOptions, rocksdb::Status> family_options(std::size_t slot,
                                                                        const config::rocksdb& settings,
                                                                        bool universal,
                                                                        const family_caches& caches) {
    // The slot is used as an index unchecked and must be below column_family_count. Slot 1, for
    // example, selects the prefixed options and slot 5 the int64 ones.
    switch (column_family_kinds[slot]) {
        case family_option_kind::prefixed:
            return make_family_options_prefixed_lz4(settings, universal, caches);
        case family_option_kind::int64:
            return make_family_options_int64(settings, universal, caches);
        case family_option_kind::general:
            break;
    }
    return make_family_options_general(settings, universal, caches);
}

rocksdb::Status column_family_descriptors(const config::rocksdb& settings, bool universal,
                                          const family_caches& caches,
                                          std::vector<rocksdb::ColumnFamilyDescriptor>& out) {
    out.clear();
    for (std::size_t slot = 0; slot < column_family_count; ++slot) {
        auto [options, status] = family_options(slot, settings, universal, caches);
        // On failure the list keeps the descriptors built so far: an error at slot 3 leaves three
        // entries, so the list counts only when the status is OK.
        if (!status.ok()) return status;
        out.emplace_back(std::string(column_family_names[slot]), std::move(options));
    }
    return rocksdb::Status::OK();
}

descriptor_result column_family_descriptor(std::string_view name, const config::rocksdb& settings,
                                           bool universal, const family_caches& caches) {
    descriptor_result result;
    result.descriptor.name = std::string(name);
    const std::size_t slot = family_slot(name);
    // RocksDB refuses a read-write open that omits an existing family, so an unknown name still
    // yields a descriptor, with the default OK status.
    if (slot == column_family_count)
        return result;  // unknown: RocksDB's defaults, handle dropped after the open
    auto [options, status] = family_options(slot, settings, universal, caches);
    result.descriptor.options = std::move(options);
    result.status = status;
    return result;
}

bool assign_column_family_handle(rocksdb::ColumnFamilyHandle* handle, family_handles& slots) {
    // The handle's own name decides the slot, so handles may arrive in any order.
    const std::size_t slot = family_slot(handle->GetName());
    if (slot == column_family_count) return false;
    slots[slot] = handle;
    return true;
}

boost::system::error_code create_column_family(rocksdb_store& store, std::size_t slot, bool universal) {
    // A reference to the slot's pointer, so the assignment at the end fills the slot itself.
    rocksdb::ColumnFamilyHandle*& handle = store.handles()[slot];
    // A filled slot counts as success, which makes a repeated call harmless.
    if (handle != nullptr) return {};
    const std::string name(column_family_names[slot]);
    auto [options, status] = family_options(slot, store.settings(), universal, store.caches());
    if (!status.ok()) {
        log(log_level::panic, "cannot create column options {}: {}", name, status.ToString());
        return to_error_code(status);
    }
    // Received in a local first: a failed creation leaves the slot null, and a later call can try
    // again.
    rocksdb::ColumnFamilyHandle* created = nullptr;
    // This RocksDB would add the family to a database opened read-only; refuse as a read-only
    // database must.
    status = store.settings().read_only
                 ? rocksdb::Status::NotSupported("Not supported operation in read only mode.")
                 : store.db()->CreateColumnFamily(options, name, &created);
    if (!status.ok()) {
        log(log_level::panic, "cannot create column {}: {}", name, status.ToString());
        return to_error_code(status);
    }
    handle = created;
    return {};
}

bool parse_schema_version(std::string_view text, std::uint32_t& version) noexcept {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets ec: "4294967295" parses, "4294967296" does not. Leading zeros pass, so "003"
    // gives 3. The output is written only on success.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    version = value;
    return true;
}

boost::system::error_code read_schema_version(rocksdb_store& store, std::uint32_t& version, bool& recorded) {
    // Cleared up front so that each early return reports no record; version is then left
    // untouched.
    recorded = false;
    rocksdb::ReadOptions read;
    read.verify_checksums = true;
    read.fill_cache = false;
    rocksdb::ColumnFamilyHandle* family = store.family(column_family::default_family);
    const rocksdb::Slice key(schema_version_key.data(), schema_version_key.size());
    std::string value;
    rocksdb::Status status = store.db()->Get(read, family, key, &value);
    // A read-only open writes nothing: a database without the record (one its writer never
    // started as a node) is told apart from an unreadable one.
    if (status.IsNotFound() && store.settings().read_only) return {};
    if (status.IsNotFound()) {
        rocksdb::WriteOptions write;
        // Synced and logged, so the version record is on disk before the store is used further.
        write.sync = true;
        write.disableWAL = false;
        const std::string current = std::to_string(current_schema_version);
        status = store.db()->Put(write, family, key, current);
        if (!status.ok()) return to_error_code(status);
        // Reading the record back sends a fresh database through the same status check and parsing
        // as an existing one.
        status = store.db()->Get(read, family, key, &value);
    }
    if (!status.ok()) return to_error_code(status);
    // Any well-formed number is accepted here, even one that differs from current_schema_version.
    if (!parse_schema_version(value, version))
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    recorded = true;
    return {};
}

}  // namespace mvl::persistence
