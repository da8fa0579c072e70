/*
 * Builds storage records as byte strings and writes them to a RocksDB store. The array writers
 * produce self-contained pieces, and the column writers put a shard size, a base time and an
 * offsets array in front of them. write_table_shard joins these parts: it stores the finished
 * column records, then a directory that lists them, then the entry that carries the directory's
 * stamp. Failed store writes surface as exceptions, and the returned shard tells what was written
 * where.
 */
#include "tests/storage_fixtures/fixture_writer.h"

#include <lz4.h>
#include <rocksdb/db.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "persistence/codec/int64_codec.h"
#include "persistence/directory_writer.h"
#include "persistence/record_writer.h"
#include "persistence/ts_key_names.h"

namespace mvl::persistence::fixtures {

namespace {

// Writes the same leading fields as shard_column_record, but with the offsets in raw form.
void put_header(std::string& out, std::uint64_t shard_size, std::uint64_t base_time,
                std::span<const std::int64_t> offsets) {
    put_varint(out, shard_size);
    put_varint(out, base_time);
    out += raw_int64_array(offsets);
}

// Counts value bytes only, not the length of the key, so a put with an empty value adds one key
// and no bytes.
void tally(written_shard& shard, column_family family, std::size_t value_size) {
    shard.value_bytes[static_cast<std::size_t>(family)] += value_size;
    ++shard.keys[static_cast<std::size_t>(family)];
}

// Turns a failed status into an exception, so a test cannot go on with a half-written store
// unawares.
void check(const rocksdb::Status& status) {
    if (!status.ok()) throw std::runtime_error("fixture write failed: " + status.ToString());
}

}  // namespace

std::string stamp_bytes(const kernel::version_stamp& stamp) {
    std::string out;
    put_varint(out, static_cast<std::uint64_t>(stamp.time.seconds));
    put_varint(out, static_cast<std::uint64_t>(stamp.time.nanoseconds));
    put_id(out, stamp.id);
    put_varint(out, stamp.counter);
    return out;
}

// The fields carry no tags, so their order is the format; xmax is written in full even when it was
// left at its default.
std::string version_bytes(const kernel::entry_version& version) {
    std::string out;
    put_varint(out, version.size);
    put_u8(out, version.state);
    out += stamp_bytes(version.xmin);
    out += stamp_bytes(version.xmax);
    put_u8(out, version.type);
    put_varint(out, version.writer);
    return out;
}

std::string entry_record(const kernel::entry& entry) {
    std::string out;
    put_id(out, entry.id);
    put_bytes(out, entry.alias);
    put_varint(out, entry.versions.size());
    for (const auto& version : entry.versions) out += version_bytes(version);
    put_varint(out, entry.trailing);
    return out;
}

std::string directory_record(std::string_view name, std::span<const kernel::detached_key> detached,
                             std::span<const embedded_key> embedded) {
    std::vector<embedded_value> values;
    for (const auto& key : embedded) values.emplace_back(key.name, key.data);
    return marshal_directory(name, detached, values);
}

// Two values make 18 bytes: one for each varint and 16 for the elements.
std::string raw_int64_array(std::span<const std::int64_t> values) {
    std::string out;
    put_varint(out, 0);
    put_varint(out, values.size());
    for (std::int64_t v : values) put_u64(out, static_cast<std::uint64_t>(v));
    return out;
}

std::string raw_double_array(std::span<const double> values) {
    std::string out;
    put_varint(out, 0);
    put_varint(out, values.size());
    // The bit pattern is stored as it is, so NaN payloads and negative zero survive.
    for (double v : values) put_u64(out, std::bit_cast<std::uint64_t>(v));
    return out;
}

std::string raw_timestamp_array(std::span<const kernel::time_point> values, bool versioned) {
    std::string out;
    // The prefix has the largest 64-bit number where the plain form has its count, a length no
    // real array reaches. The plain form, with its own 0 and count, follows after the 16-bit 1.
    if (versioned) {
        put_varint(out, 0);
        put_varint(out, 0xFFFFFFFFFFFFFFFFull);
        put_u16(out, 1);
    }
    put_varint(out, 0);
    put_varint(out, values.size());
    for (const auto& v : values) {
        put_u64(out, static_cast<std::uint64_t>(v.seconds));
        put_u64(out, static_cast<std::uint64_t>(v.nanoseconds));
    }
    return out;
}

namespace {

std::string counted_block(std::uint32_t identifier, std::size_t count, std::string_view block) {
    std::string out;
    put_varint(out, identifier);
    put_varint(out, count);
    // An empty array ends after its count, with no block length. This also drops the one byte that
    // LZ4 produces for empty input.
    if (count == 0) return out;
    put_u64(out, block.size());
    out.append(block);
    return out;
}

std::string lz4_block(const void* data, std::size_t size) {
    // The bound is the worst case for this input, so the output fits; the string is cut to the
    // written length below. LZ4 takes sizes as int, so the input must stay within its limit of
    // about 2 GB.
    std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(size))), '\0');
    const int written = LZ4_compress_default(static_cast<const char*>(data), block.data(),
                                             static_cast<int>(size), static_cast<int>(block.size()));
    if (written <= 0) throw std::runtime_error("LZ4 compression failed");
    block.resize(static_cast<std::size_t>(written));
    return block;
}

}  // namespace

std::string lz4_int64_array(std::span<const std::int64_t> values) {
    return counted_block(1, values.size(), lz4_block(values.data(), values.size_bytes()));
}

std::string lz4_double_array(std::span<const double> values) {
    return counted_block(1, values.size(), lz4_block(values.data(), values.size_bytes()));
}

std::string codec_int64_array(std::span<const std::int64_t> values) {
    std::string block(codec::int64_block_bound(values.size()), '\0');
    // The bound takes a number of elements but the encoder a number of bytes. Empty input skips
    // the encoder, as counted_block writes no block for it.
    if (!values.empty())
        block.resize(codec::encode_int64(reinterpret_cast<std::uint8_t*>(block.data()), values.data(),
                                         values.size_bytes()));
    return counted_block(9, values.size(), block);
}

// Appends both arrays as given and does not compare their counts; matching them is up to the
// caller.
std::string shard_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                std::string_view offsets_array, std::string_view values_array) {
    std::string out;
    put_varint(out, shard_size);
    put_varint(out, base_time);
    out.append(offsets_array);
    out.append(values_array);
    return out;
}

std::string int64_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                std::span<const std::int64_t> offsets, std::span<const std::int64_t> values) {
    std::string out;
    put_header(out, shard_size, base_time, offsets);
    out += raw_int64_array(values);
    return out;
}

std::string double_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                 std::span<const std::int64_t> offsets, std::span<const double> values) {
    std::string out;
    put_header(out, shard_size, base_time, offsets);
    out += raw_double_array(values);
    return out;
}

std::string timestamp_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                                    std::span<const std::int64_t> offsets,
                                    std::span<const kernel::time_point> values, bool versioned) {
    std::string out;
    put_header(out, shard_size, base_time, offsets);
    out += raw_timestamp_array(values, versioned);
    return out;
}

std::string blob_column_record(std::uint64_t shard_size, std::uint64_t base_time,
                               std::span<const std::int64_t> offsets,
                               std::span<const std::optional<std::string>> values, int layout) {
    std::string out;
    put_header(out, shard_size, base_time, offsets);
    put_varint(out, 0);  // format
    if (layout == 0) {
        put_varint(out, values.size());
        for (const auto& v : values) {
            // The flag keeps a null apart from an empty string. The other layouts write both as
            // length 0, so the difference is lost there.
            put_bool(out, !v.has_value());
            if (v) put_bytes(out, *v);
        }
        return out;
    }
    // The marker stands where layout 0 has its count, and the layout number follows it.
    put_varint(out, blob_layout_marker);
    put_u16(out, static_cast<std::uint16_t>(layout));
    switch (layout) {
        case 1: {
            // All lengths come first, then the joined bytes: "ab", null, "c" gives 3, 2, 0, 1 and
            // then one span "abc". When no value has bytes, the span is left out altogether.
            put_u64(out, values.size());
            std::string all;
            for (const auto& v : values) {
                put_u64(out, v ? v->size() : 0);
                if (v) all += *v;
            }
            if (!all.empty()) put_bytes(out, all);  // one span holds every value
            break;
        }
        case 2:
            put_varint(out, values.size());
            for (const auto& v : values) put_bytes(out, v.value_or(std::string()));
            break;
        case 3:
            // Here each length is followed directly by its bytes: "ab", null, "c" gives 3, 2,
            // "ab", 0, 1, "c".
            put_u64(out, values.size());
            for (const auto& v : values) {
                put_u64(out, v ? v->size() : 0);
                if (v) out += *v;
            }
            break;
        default:
            // Reached for negative numbers too; the bytes built so far are discarded with the
            // exception.
            throw std::invalid_argument("no such blob layout");
    }
    return out;
}

std::string offsets_record(std::span<const std::int64_t> offsets) {
    return raw_int64_array(offsets);
}

std::string tracker_record(std::uint32_t global_version, std::span<const tracked_column> columns) {
    std::string out;
    put_varint(out, global_version);
    put_varint(out, columns.size());
    for (const auto& c : columns) {
        put_varint(out, c.index);
        put_bytes(out, c.key_name);
        put_varint(out, c.fingerprint);
    }
    return out;
}

void put_entry(rocksdb_store& store, const kernel::entry& entry) {
    std::string alias(key_text(entry.alias));
    std::string key = alias;
    key.push_back('\0');
    // The reversed key is made from the text without the NUL: for "ab" the other two families get
    // "ab" plus NUL, this one "ba".
    std::string reversed(alias.rbegin(), alias.rend());
    // One batch makes the three keys appear together or not at all, so an entry is never stored
    // without its alias keys.
    rocksdb::WriteBatch batch;
    check(batch.Put(store.family(column_family::meta), key, entry_record(entry)));
    check(batch.Put(store.family(column_family::alias), key, ""));
    check(batch.Put(store.family(column_family::alias_reversed), reversed, ""));
    check(store.db()->Write(rocksdb::WriteOptions(), &batch));
}

void put_blob_record(rocksdb_store& store, std::string_view alias, const kernel::version_stamp& stamp,
                     std::string_view bytes) {
    check(store.db()->Put(rocksdb::WriteOptions(), store.family(column_family::blob),
                          format_record_key(alias, stamp), rocksdb::Slice(bytes.data(), bytes.size())));
}

// Data records go in first, then the directory, then the entry, so the entry appears only once
// what it leads to is stored. These are separate writes: an exception midway leaves the earlier
// ones in place.
written_shard write_table_shard(rocksdb_store& store, std::string_view table, std::int64_t bucket,
                                std::span<const shard_column_fixture> columns,
                                std::span<const embedded_key> embedded) {
    written_shard shard;
    shard.alias = make_ts_bucket_key(table, bucket);
    // The stamps are fixed, so the same table and bucket give the same keys, and a second call on
    // one store overwrites the first shard's records.
    shard.xmin.time = {1700000000, 5};
    shard.xmin.id = {1, 2, 3, 4};
    shard.xmin.counter = 9;
    shard.stamp_word = 1700000000;
    shard.stamp_counter = 2;

    // The NUL-ended name goes into the directory, the data keys and the entry, while the
    // directory's own record key uses the alias without it.
    std::string name = shard.alias;
    name.push_back('\0');
    std::vector<kernel::detached_key> detached;
    for (const auto& column : columns) {
        kernel::detached_key key;
        key.name = column.name;
        key.name.push_back('\0');
        key.type = column.type;
        key.size = column.record.size();
        // The directory repeats the data stamp because it is part of the data record's key; the
        // two must agree for a reader to find the record.
        key.stamp_word = shard.stamp_word;
        key.stamp_counter = shard.stamp_counter;
        put_blob_record(store, make_data_key(name, key.name),
                        data_stamp(shard.stamp_word, shard.stamp_counter), column.record);
        tally(shard, column_family::blob, column.record.size());
        detached.push_back(std::move(key));
    }
    const std::string directory = directory_record(name, detached, embedded);
    // Stored under the same xmin that the entry's version gets below, which ties the entry to this
    // directory.
    put_blob_record(store, shard.alias, shard.xmin, directory);
    tally(shard, column_family::blob, directory.size());

    kernel::entry entry;
    entry.alias = name;
    kernel::entry_version version;
    version.size = 1;
    version.state = 1;
    version.xmin = shard.xmin;
    version.type = 50;
    entry.versions.push_back(version);
    put_entry(store, entry);
    // These counts mirror the three puts in put_entry and must change with them. With two columns
    // of 40 and 60 bytes and a directory of 100, the blob slot holds 200 bytes and 3 keys, and the
    // other three slots one key each.
    tally(shard, column_family::meta, entry_record(entry).size());
    tally(shard, column_family::alias, 0);
    tally(shard, column_family::alias_reversed, 0);
    return shard;
}

}  // namespace mvl::persistence::fixtures
