/*
 * Stores and reads small named records in the local column family of RocksDB. Both record
 * functions go through put, which checks the store and name, builds the typed key and writes under
 * the exclusive lock; read_integer makes the same checks and key but takes the lock shared.
 * Integers are packed and unpacked byte by byte, so the stored form does not depend on the host.
 */
#include "persistence/statistics_recorder.h"

#include <rocksdb/version.h>

#include <boost/system/errc.hpp>
#include <cstring>
#include <mutex>

#include "persistence/persistence_errors.h"
#include "persistence/rocksdb_store.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::persistence {

namespace {
namespace errc = boost::system::errc;

boost::system::error_code check_usable(const rocksdb_store& store, std::string_view name) {
    if (store.db() == nullptr) return errc::make_error_code(errc::resource_unavailable_try_again);
    if (name.empty()) return errc::make_error_code(errc::invalid_argument);
    return {};
}
}  // namespace

std::string local_record_key(std::string_view name, std::int8_t entry_type) {
    // Only one NUL is dropped, so a name gives the same key with or without its terminator: "abc"
    // as an integer becomes "abci" either way. The letter keeps a blob and an integer of the same
    // name apart.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    std::string key(name);
    key += entry_type == blob_entry_type ? 'b' : entry_type == integer_entry_type ? 'i' : 'X';
    return key;
}

std::string persistence_info_text() {
    std::string text = "RocksDB " + std::to_string(ROCKSDB_MAJOR) + "." + std::to_string(ROCKSDB_MINOR);
    // The NUL is part of the text's size and is therefore stored with it. The version above comes
    // from header macros, fixed at compile time.
    text.push_back('\0');
    return text;
}

boost::system::error_code statistics_recorder::put(std::string_view name, std::int8_t type,
                                                   std::string_view bytes) {
    if (auto ec = check_usable(*store_, name)) return ec;
    const std::string key = local_record_key(name, type);
    rocksdb::WriteOptions write;
    write.sync = settings_->sync_every_write;
    // RocksDB refuses a synced write without the write-ahead log, so turning on both settings
    // makes put return an error.
    write.disableWAL = settings_->disable_wal;
    write.low_pri = true;
    std::unique_lock lock(lock_);
    return to_error_code(store_->db()->Put(write, store_->family(column_family::local), key,
                                           rocksdb::Slice(bytes.data(), bytes.size())));
}

boost::system::error_code statistics_recorder::record_integer(std::string_view name, std::int64_t value) {
    char bytes[8];
    const auto u = static_cast<std::uint64_t>(value);
    // Lowest byte first: 258 is stored as 2, 1 and six zeros, and -1 as eight bytes of 0xFF.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return put(name, integer_entry_type, std::string_view(bytes, 8));
}

boost::system::error_code statistics_recorder::record_blob(std::string_view name, std::string_view bytes) {
    return put(name, blob_entry_type, bytes);
}

boost::system::error_code statistics_recorder::read_integer(std::string_view name,
                                                            std::int64_t& value) const {
    if (auto ec = check_usable(*store_, name)) return ec;
    const std::string key = local_record_key(name, integer_entry_type);
    rocksdb::ReadOptions read;
    read.verify_checksums = true;
    read.fill_cache = true;
    std::string stored;
    std::shared_lock lock(lock_);
    const rocksdb::Status status =
        store_->db()->Get(read, store_->family(column_family::local), key, &stored);
    // A status that is not ok, which includes a record that was never written, leaves before value
    // is assigned.
    if (!status.ok()) return to_error_code(status);
    if (stored.size() != 8) return kernel::make_error(kernel::kernel_error::incompatible_type);
    std::uint64_t u = 0;
    // Starts at the highest byte, the reverse of record_integer. The unsigned char cast matters: a
    // negative char would be sign-extended and overwrite the upper bits.
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(stored[static_cast<std::size_t>(i)]);
    value = static_cast<std::int64_t>(u);
    return {};
}

}  // namespace mvl::persistence
