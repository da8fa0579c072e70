#include "tools/storage/shard_erasure.h"

#include <rocksdb/db.h>

#include <string>

#include "persistence/engine_ref.h"
#include "persistence/persistence_errors.h"
#include "persistence/rocksdb_store.h"
#include "persistence/store_access.h"
#include "persistence/ts_key_names.h"
#include "runtime/log/log.h"
#include "tools/storage/storage_settings.h"

namespace mvl::dbtool {

using mvl::log::level;
using persistence::column_family;

namespace {

boost::system::error_code batch_status(const rocksdb::Status& status) {
    return persistence::to_error_code(status);
}

}  // namespace

boost::system::error_code remove_record(persistence::rocksdb_store& store, rocksdb::WriteBatch& batch,
                                        std::string_view name, const kernel::version_stamp& stamp) {
    return batch_status(
        batch.Delete(store.family(column_family::blob), persistence::format_record_key(name, stamp)));
}

boost::system::error_code remove_entry(persistence::rocksdb_store& store, rocksdb::WriteBatch& batch,
                                       std::string_view alias) {
    const std::string_view text = persistence::key_text(alias);
    const std::string reversed(text.rbegin(), text.rend());
    const rocksdb::Slice key(alias.data(), alias.size());
    if (auto ec = batch_status(batch.Delete(store.family(column_family::meta), key))) return ec;
    if (auto ec = batch_status(batch.Delete(store.family(column_family::alias), key))) return ec;
    return batch_status(batch.Delete(store.family(column_family::alias_reversed), reversed));
}

boost::system::error_code erase_entry(persistence::key_value& service, std::string_view alias, bool force) {
    persistence::rocksdb_store& store = service.store();
    const std::string_view alias_text = persistence::key_text(alias);
    mvl::log::log(level::info, "erasing shard with id {}", alias_text);
    kernel::entry entry;
    if (auto ec = persistence::read_value(store, alias, false, entry)) {
        mvl::log::log(level::error, "cannot find entry with id {}", alias_text);
        return ec;
    }
    mvl::log::log(level::info, "erasing {} versions", entry.versions.size());
    rocksdb::WriteBatch batch;
    boost::system::error_code queued;
    const auto queue = [&queued](boost::system::error_code ec) {
        if (ec && !queued) queued = ec;
    };
    for (const kernel::entry_version& version : entry.versions) {
        const std::string reference = persistence::version_reference_text(alias, version.xmin);
        kernel::entry_directory directory;
        if (auto ec = persistence::read_record(store, alias, version.xmin, directory)) {
            mvl::log::log(level::error, "  could not find {} : {}\n", reference, ec.message());
            if (force) continue;
            mvl::log::log(
                level::error,
                "probably wrong entry type, verify the shard id or use '--force' option to bypass\n");
            return ec;
        }
        mvl::log::log(level::info, "  erasing {} keys in directory {}", directory.detached.size(), reference);
        for (const kernel::detached_key& key : directory.detached) {
            const kernel::version_stamp stamp = persistence::data_stamp(key.stamp_word, key.stamp_counter);
            mvl::log::log(level::info, "    erasing column at {}\n",
                          persistence::version_reference_text(key.data_key, stamp));
            queue(remove_record(store, batch, key.data_key, stamp));
        }
        mvl::log::log(level::info, "  erasing directory at {}\n", reference);
        queue(remove_record(store, batch, alias, version.xmin));
    }
    mvl::log::log(level::info, "erasing entry '{}'\n", persistence::key_text(entry.alias));
    queue(remove_entry(store, batch, entry.alias));
    if (queued) return queued;
    return persistence::to_error_code(store.db()->Write(store.write_options(), &batch));
}

int erase_shard(const options& record) {
    config::node_configuration settings = make_storage_settings(record);
    settings.local.depot.rocksdb.read_only = false;
    persistence::key_value service(settings);
    if (const auto ec = service.start()) {
        mvl::log::log(level::error, "cannot open the database in {} : {}", record.database, ec.message());
        return status_value(ec);
    }
    std::string alias = record.shard_id;
    if (alias.empty()) {
        mvl::log::log(level::info, "erasing shard from table '{}' with offset {}ms", record.table,
                      record.shard_offset);
        alias = persistence::make_ts_bucket_key(record.table, record.shard_offset);
        mvl::log::log(level::info, "erasing shard '{}'", alias);
    }
    alias.push_back('\0');
    const boost::system::error_code result = erase_entry(service, alias, record.force);
    service.stop();
    if (result) mvl::log::log(level::error, "could not erase shard: {}", result.message());
    return status_value(result);
}

}  // namespace mvl::dbtool
