/*
 * Reads, scans, compacts, checks and repairs a RocksDB store through the handles and settings its
 * store object supplies. Point lookups verify checksums and hand a failed status to
 * check_get_status, which decides what is logged and turns it into an error code. for_each_key
 * pins a snapshot and runs one or two visit_pass calls over a single iterator. compact sends a
 * family either through one compact_range call or through compact_in_pieces, which cuts the range
 * by estimated size. Nothing is kept here between calls.
 */
#include "persistence/store_access.h"

#include <fmt/chrono.h>
#include <rocksdb/db.h>
#include <rocksdb/statistics.h>

#include <array>
#include <boost/system/errc.hpp>
#include <chrono>

#include "persistence/key_value.h"
#include "persistence/persistence_errors.h"
#include "persistence/persistence_log.h"
#include "persistence/rocksdb_options.h"
#include "persistence/rocksdb_store.h"

namespace mvl::persistence {

namespace {

// Single requests and pieces share these options. Since change_level is false, target_level has no
// effect and the output is not moved to another level afterwards.
rocksdb::CompactRangeOptions compaction_settings() {
    rocksdb::CompactRangeOptions options;
    options.exclusive_manual_compaction = true;
    options.change_level = false;
    options.target_level = -1;
    options.target_path_id = 0;
    // The bottommost level is rewritten even if nothing from above merges into it, so a manual
    // request can drop obsolete data there too.
    options.bottommost_level_compaction = rocksdb::BottommostLevelCompaction::kForce;
    options.allow_write_stall = false;
    return options;
}

// CompactRange takes a null pointer as unbounded, whereas a pointer to an empty slice is a real
// key, so absent bounds must stay null. The slices only borrow the strings, which have to live
// until the call returns.
rocksdb::Status compact_range(rocksdb::DB& db, rocksdb::ColumnFamilyHandle* family, const std::string* begin,
                              const std::string* end) {
    rocksdb::Slice b, e;
    if (begin != nullptr) b = *begin;
    if (end != nullptr) e = *end;
    return db.CompactRange(compaction_settings(), family, begin != nullptr ? &b : nullptr,
                           end != nullptr ? &e : nullptr);
}

// "key5" and "key8" give "key"; equal strings give the whole string, and an empty one gives an
// empty prefix.
std::string common_prefix(const std::string& a, const std::string& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
    return a.substr(0, n);
}

// The first failed piece stops the family: the pieces after it would meet the same damage.
rocksdb::Status compact_in_pieces(rocksdb::DB& db, rocksdb::ColumnFamilyHandle* family,
                                  const compaction_request& request) {
    rocksdb::ReadOptions read;
    read.verify_checksums = false;
    read.fill_cache = false;
    read.total_order_seek = true;
    std::string first, last;
    {
        // The scope ends the iterator before any compaction starts, so it does not keep old table
        // files pinned while they are being replaced.
        std::unique_ptr<rocksdb::Iterator> it(db.NewIterator(read, family));
        it->SeekToFirst();
        // The key is copied because the iterator's slice is valid only until it moves. An empty
        // family leaves both strings empty.
        if (it->Valid()) first = it->key().ToString();
        it->SeekToLast();
        if (it->Valid()) last = it->key().ToString();
    }
    const std::string begin = request.begin.empty() ? first : request.begin;
    const std::string end = request.end.empty() ? last : request.end;
    // Every key between two strings shares their common prefix, so the cuts vary the byte right
    // after it, where the keys first differ. In an empty family with no requested bounds, begin
    // and end are both empty, the loop stops at its first slot and nothing is compacted.
    const std::string prefix = common_prefix(begin, end);

    std::array<std::string, 256> bounds;
    // std::string compares chars as unsigned bytes, so the bounds ascend from the prefix plus NUL
    // to the prefix plus 0xFF, even where char is signed.
    for (std::size_t i = 0; i < bounds.size(); ++i) bounds[i] = prefix + static_cast<char>(i);
    std::array<rocksdb::Range, 255> ranges;
    for (std::size_t i = 0; i < ranges.size(); ++i) ranges[i] = rocksdb::Range(bounds[i], bounds[i + 1]);

    // A piece is closed once its estimated size reaches the family's base target for one table
    // file.
    const std::uint64_t threshold = db.GetOptions(family).target_file_size_base;
    std::array<std::uint64_t, 255> sizes{};
    rocksdb::SizeApproximationOptions approximation;
    approximation.include_memtables = false;
    approximation.include_files = true;
    // An estimate may be off by about a tenth of the files' size, which is enough for choosing
    // cuts and saves index reads.
    approximation.files_size_error_margin = 0.1;
    (void)db.GetApproximateSizes(approximation, family, ranges.data(), static_cast<int>(ranges.size()),
                                 sizes.data());

    std::string piece_start = request.begin.empty() ? bounds[0] : request.begin;
    std::uint64_t accumulated = 0;
    // With a threshold of 64 and slot sizes of 30, 40 and 10, the sum reaches 70 at the second
    // slot. That piece is compacted, the sum restarts at 0, and 10 is left when the loop ends.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const std::string& upper = bounds[i + 1];
        // Slots ending below the range are passed over. For a begin of "key5" the first slot
        // counted is the one whose upper bound is "key5" itself.
        if (upper < begin) continue;
        if (!(upper < end)) break;
        accumulated += sizes[i];
        if (accumulated >= threshold) {
            if (rocksdb::Status s = compact_range(db, family, &piece_start, &upper); !s.ok()) return s;
            piece_start = upper;
            accumulated = 0;
        }
    }
    if (accumulated != 0)
        return compact_range(db, family, &piece_start, request.end.empty() ? nullptr : &request.end);
    return rocksdb::Status::OK();
}

}  // namespace

bool visit_pass(rocksdb::Iterator& it, std::string_view start, std::string_view end,
                const std::function<bool(const kernel::entry&)>& visit) {
    if (start.empty())
        it.SeekToFirst();
    else
        it.Seek(rocksdb::Slice(start.data(), start.size()));
    for (; it.Valid(); it.Next()) {
        const rocksdb::Slice key = it.key();
        // The bound is compared with the stored key bytes, so a record under "a" plus NUL sorts
        // above an end of "a" and is not visited; to include it, the end must carry the NUL.
        if (!end.empty() && std::string_view(key.data(), key.size()) > end) return true;
        kernel::entry entry;
        const rocksdb::Slice value = it.value();
        // A record that does not decode ends the whole pass instead of being skipped, so a true
        // result means every record reached was decoded and visited.
        if (auto ec = unmarshal_entry(std::string_view(value.data(), value.size()), entry)) {
            log(log_level::error, "could not deserialize metadata of entry {}: {}", key.ToString(),
                ec.message());
            return false;
        }
        if (!visit(entry)) return false;
    }
    // Valid() turns false both after the last key and on a read error; only the status tells a
    // finished pass from a broken one.
    const rocksdb::Status status = it.status();
    if (!status.ok()) {
        log(log_level::error, "could not visit the entries from {}: {}", std::string(start),
            status.ToString());
        return false;
    }
    return true;
}

boost::system::error_code check_get_status(const rocksdb::Status& status, std::string_view key_text) {
    if (status.ok()) return {};
    if (!status.IsNotFound()) log(log_level::error, "cannot find entry {}: {}", key_text, status.ToString());
    return to_error_code(status);
}

std::pair<boost::system::error_code, shared_buffer> find_entry(rocksdb_store& store, std::string_view alias,
                                                               const kernel::version_stamp& stamp) {
    const std::string key = format_record_key(alias, stamp);
    rocksdb::ReadOptions read;
    read.verify_checksums = true;
    read.fill_cache = true;
    rocksdb::PinnableSlice value;
    const rocksdb::Status status = store.db()->Get(read, store.family(column_family::blob), key, &value);
    if (!status.ok()) return {check_get_status(status, key_text(alias)), nullptr};
    // The pinned value is released when this function returns, so the bytes must be copied before
    // then.
    return {{}, make_shared_buffer(value.data(), value.size())};
}

// A failed lookup returns before entry is touched, so the caller's object keeps its content. A
// decoding error is returned without a log line here, unlike in visit_pass.
boost::system::error_code read_value(rocksdb_store& store, std::string_view key, bool fill_cache,
                                     kernel::entry& entry) {
    rocksdb::ReadOptions read;
    read.verify_checksums = true;
    read.fill_cache = fill_cache;
    rocksdb::PinnableSlice value;
    const rocksdb::Status status = store.db()->Get(read, store.family(column_family::meta),
                                                   rocksdb::Slice(key.data(), key.size()), &value);
    if (auto ec = check_get_status(status, key)) return ec;
    return unmarshal_entry(std::string_view(value.data(), value.size()), entry);
}

bool for_each_key(rocksdb_store& store, std::string_view begin, std::string_view end,
                  const std::function<bool(const kernel::entry&)>& visit) {
    rocksdb::DB& db = *store.db();
    const rocksdb::Snapshot* snapshot = db.GetSnapshot();
    if (snapshot == nullptr) {
        log(log_level::error, "unable to acquire a database snapshot while iterating on the keys");
        return false;
    }
    rocksdb::ReadOptions read;
    read.verify_checksums = true;
    // A long scan that filled the block cache would push out the blocks that point reads rely on.
    read.fill_cache = false;
    read.snapshot = snapshot;
    // Keys are visited in total order: the prefix extractor does not give RocksDB's prefix
    // guarantees, so a prefix-limited seek could miss keys.
    read.total_order_seek = true;
    bool complete = false;
    {
        // Both passes of a wrapped range use this iterator and so see the same snapshot. With
        // begin "m" and end "c", the first pass runs from the first key up to "c" and the second
        // from "m" to the last key; the second is skipped if the first returned false.
        std::unique_ptr<rocksdb::Iterator> it(db.NewIterator(read, store.family(column_family::meta)));
        // An empty end is no bound, never a wrap: a begin with no end visits to the last key once.
        if (!end.empty() && end < begin)
            complete = visit_pass(*it, {}, end, visit) && visit_pass(*it, begin, {}, visit);
        else
            complete = visit_pass(*it, begin, end, visit);
    }
    // The iterator reads through the snapshot, so it has to be destroyed first; the inner scope
    // ensures that.
    db.ReleaseSnapshot(snapshot);
    return complete;
}

boost::system::error_code compact(rocksdb_store& store, const compaction_request& request) {
    const bool whole = request.begin.empty() && request.end.empty();
    if (whole)
        log(log_level::info, "requesting complete database compaction");
    else
        log(log_level::info, "requesting database compaction for range [{} - {}]", request.begin,
            request.end);
    const auto started = std::chrono::steady_clock::now();
    rocksdb::DB& db = *store.db();
    boost::system::error_code first;
    for (rocksdb::ColumnFamilyHandle* family : store.handles()) {
        if (family == nullptr) continue;
        // Mode 1 selects the pieces and any other value a single request. Empty bounds become null
        // here, since compact_range would take an empty string as a key.
        const rocksdb::Status status =
            request.mode == 1 ? compact_in_pieces(db, family, request)
                              : compact_range(db, family, request.begin.empty() ? nullptr : &request.begin,
                                              request.end.empty() ? nullptr : &request.end);
        // A failed compaction puts the database in its background-error state: every later
        // request would fail with this same status, so the families after it are not tried.
        if (!status.ok()) {
            log(log_level::error, "compaction of column '{}' failed: {}", family->GetName(),
                status.ToString());
            first = to_error_code(status);
            break;
        }
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    if (whole)
        log(log_level::info, "complete database compaction took {}", took);
    else
        log(log_level::info, "database compaction request for range [{} - {}] took {}", request.begin,
            request.end, took);
    return first;
}

std::uint64_t estimate_entry_count(rocksdb_store& store) {
    static constexpr const char* property = "rocksdb.estimate-num-keys";
    std::uint64_t count = 0;
    // The null test must come first because the query goes through that pointer. A failed query
    // gives 0, which only the log line tells apart from an empty store.
    if (store.db() == nullptr ||
        !store.db()->GetIntProperty(store.family(column_family::meta), property, &count)) {
        log(log_level::error, "could not query {} from the persistence layer", property);
        return 0;
    }
    return count;
}

statistics get_statistics(key_value& engine) {
    statistics result;
    if (!engine.started()) return result;
    rocksdb_store& store = engine.store();
    result.entries = estimate_entry_count(store);
    result.capacity = store.disk_usage();
    // Without a statistics object the four counters stay zero, while entries and capacity are
    // still filled in.
    if (const auto& stats = store.statistics()) {
        result.keys_read = stats->getTickerCount(rocksdb::NUMBER_KEYS_READ);
        result.bytes_read = stats->getTickerCount(rocksdb::BYTES_READ);
        result.keys_written = stats->getTickerCount(rocksdb::NUMBER_KEYS_WRITTEN);
        result.bytes_written = stats->getTickerCount(rocksdb::BYTES_WRITTEN);
    }
    return result;
}

boost::system::error_code verify_checksums(rocksdb_store& store) {
    const rocksdb::Status status = store.db()->VerifyChecksum();
    if (status.ok()) return {};
    log(log_level::error, "the database in {} is damaged: {}", database_directory(store.settings()).string(),
        status.ToString());
    return to_error_code(status);
}

boost::system::error_code repair(const rocksdb_store& store) {
    // If the options cannot be built, their error is returned and RepairDB is not called.
    db_options_result built = make_db_options(store.settings(), store.log_directory());
    if (built.error) return built.error;
    return to_error_code(rocksdb::RepairDB(database_directory(store.settings()).string(), built.options));
}

}  // namespace mvl::persistence
