/*
 * Parses entry and directory records and builds the text keys under which records are stored. The
 * unmarshal functions wrap a string in a record_stream, and the read functions take fields from it
 * in wire order, stopping at the first error. Counts are compared with the bytes left before
 * memory is set aside for them. read_directory leaves the detached keys sorted and unique, which
 * the binary search in find_detached depends on.
 */
#include "persistence/entry_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/system/errc.hpp>

#include "config/config_text.h"
#include "persistence/persistence_errors.h"
#include "persistence/ts_key_names.h"

namespace mvl::kernel {

// The name must match byte for byte, including a trailing NUL if the stored name has one. The
// pointer goes into the vector and is valid only until that changes.
const detached_key* entry_directory::find_detached(std::string_view key_name) const {
    const auto at = std::lower_bound(
        detached.begin(), detached.end(), key_name,
        [](const detached_key& k, std::string_view n) { return std::string_view(k.name) < n; });
    // lower_bound stops at the first name not less than the wanted one, which may be a different
    // name, hence the second test.
    if (at == detached.end() || at->name != key_name) return nullptr;
    return &*at;
}

column_key entry_directory::find(std::string_view key_name) const {
    // An unknown name gives a default column_key, not an error.
    column_key result;
    if (const detached_key* key = find_detached(key_name)) {
        result.data_key = key->data_key;
        result.stamp = persistence::data_stamp(key->stamp_word, key->stamp_counter);
        result.type = key->type;
        result.size = key->size;
    }
    return result;
}

}  // namespace mvl::kernel

namespace mvl::persistence {

namespace {

// Smallest wire sizes, used to refuse counts the remaining bytes cannot hold.
constexpr std::size_t min_stamp_size = 1 + 1 + 32 + 1;
// A stamp takes at least 35 bytes, so a version takes at least 1 + 1 + 70 + 1 + 1 = 74. Each
// varint counts as its shortest form, one byte.
constexpr std::size_t min_version_size = 1 + 1 + 2 * min_stamp_size + 1 + 1;
// That is 12 bytes: the length of an empty name, the type, the size, the fixed eight-byte stamp
// word and the counter.
constexpr std::size_t min_detached_size = 1 + 1 + 1 + 8 + 1;
// One length byte each for an empty name and empty data.
constexpr std::size_t min_embedded_size = 2;
// At half load rounded up to a power of two a reserved key may cost four buckets of a name, a
// value and the bucket's own bookkeeping.
constexpr std::size_t embedded_reserve_divisor =
    4 * (sizeof(std::pair<std::string, std::string>) + 8) / 10 + 1;

}  // namespace

std::string id_text(const stored_id& id) {
    return config::id_to_text(id);
}

std::string time_point_text(const kernel::time_point& t) {
    // The nanoseconds are not padded, so {1, 5} gives "1.5". This text ends up in record keys;
    // another format would no longer find stored records.
    return fmt::format("{}.{}", t.seconds, t.nanoseconds);
}

std::string stamp_text(const kernel::version_stamp& stamp) {
    return fmt::format("{{{}:{}:{}}}", time_point_text(stamp.time), stamp.counter, id_text(stamp.id));
}

std::string_view key_text(std::string_view name) noexcept {
    // Removes one NUL at most. The result is a view into the argument, which must outlive it.
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

std::string format_record_key(std::string_view alias, const kernel::version_stamp& stamp) {
    // For alias "ab" with or without a trailing NUL, time {1, 5} and counter 2 the key is
    // "ab.{1.5:2:" followed by the id text and "}".
    return fmt::format("{}.{}", key_text(alias), stamp_text(stamp));
}

std::string version_reference_text(std::string_view alias, const kernel::version_stamp& stamp) {
    return fmt::format("{{{}-{}}}", key_text(alias), stamp_text(stamp));
}

std::string make_data_key(std::string_view directory_name, std::string_view key_name) {
    const std::string_view directory = key_text(directory_name);
    const std::string_view key = key_text(key_name);
    // Only the success of the parse matters below; the bucket number itself is not used.
    std::int64_t bucket = 0;
    std::string data_key;
    const auto separator = directory.rfind(ts_bucket_separator);
    // The column key needs 3 bytes past the separator; a shorter tail is no bucket key here.
    if (parse_ts_bucket_key(directory, bucket) && separator != std::string_view::npos &&
        directory.size() >= separator + ts_bucket_separator.size() + 3)
        data_key = make_ts_column_key(directory, key);
    // Also taken when make_ts_column_key returns nothing. Directory "d" and key "0" give
    // "d.dic.0", and the NUL is appended to either form.
    if (data_key.empty()) data_key = fmt::format("{}.dic.{}", directory, key);
    data_key.push_back('\0');
    return data_key;
}

kernel::version_stamp data_stamp(std::uint64_t stamp_word, std::uint32_t stamp_counter) {
    kernel::version_stamp stamp;
    // A detached key stores only this word and a counter, so the nanoseconds and the id keep their
    // defaults.
    stamp.time.seconds = static_cast<std::int64_t>(stamp_word);
    stamp.counter = stamp_counter;
    return stamp;
}

error_code read_version_stamp(record_stream& in, kernel::version_stamp& stamp) {
    std::uint64_t seconds = 0, nanoseconds = 0;
    if (auto ec = read_varint64(in, seconds)) return ec;
    if (auto ec = read_varint64(in, nanoseconds)) return ec;
    // Signed times travel as unsigned varints, and the cast restores negatives:
    // 18446744073709551615 becomes -1.
    stamp.time = {static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)};
    if (auto ec = read_id(in, stamp.id)) return ec;
    return read_varint32(in, stamp.counter);
}

error_code read_entry_version(record_stream& in, kernel::entry_version& version) {
    if (auto ec = read_varint64(in, version.size)) return ec;
    if (auto ec = read_u8(in, version.state)) return ec;
    if (auto ec = read_version_stamp(in, version.xmin)) return ec;
    if (auto ec = read_version_stamp(in, version.xmax)) return ec;
    if (auto ec = read_u8(in, version.type)) return ec;
    return read_varint32(in, version.writer);
}

error_code read_entry(record_stream& in, kernel::entry& entry) {
    if (auto ec = read_id(in, entry.id)) return ec;
    if (auto ec = read_bytes(in, entry.alias)) return ec;
    std::uint64_t count = 0;
    if (auto ec = read_varint64(in, count)) return ec;
    // Dividing the bytes left avoids the overflow that multiplying an untested count could cause.
    // With 100 bytes left one version is accepted and two are refused.
    if (count > in.left / min_version_size) return unexpected_end();
    // Clearing first makes resize build fresh versions, so a reused entry keeps nothing of its old
    // ones.
    entry.versions.clear();
    entry.versions.resize(static_cast<std::size_t>(count));
    for (kernel::entry_version& version : entry.versions)
        if (auto ec = read_entry_version(in, version)) return ec;
    return read_varint64(in, entry.trailing);
}

error_code read_directory(record_stream& in, kernel::entry_directory& directory) {
    std::uint64_t detached_count = 0;
    if (auto ec = read_varint64(in, detached_count)) return ec;
    if (auto ec = read_bytes(in, directory.name)) return ec;
    // The name lies between the count and the keys, so the count can be tested only once the name
    // is read.
    if (detached_count > in.left / min_detached_size) return unexpected_end();
    directory.detached.clear();
    directory.detached.reserve(static_cast<std::size_t>(detached_count));
    for (std::uint64_t i = 0; i < detached_count; ++i) {
        kernel::detached_key key;
        if (auto ec = read_bytes(in, key.name)) return ec;
        if (auto ec = read_u8(in, key.type)) return ec;
        if (auto ec = read_varint64(in, key.size)) return ec;
        if (auto ec = read_u64(in, key.stamp_word)) return ec;
        if (auto ec = read_varint32(in, key.stamp_counter)) return ec;
        // Derived, not read, so it needs the directory name already in place.
        key.data_key = make_data_key(directory.name, key.name);
        directory.detached.push_back(std::move(key));
    }
    // A flat map by name: sorted, and of a repeated name the first one read stays.
    std::stable_sort(
        directory.detached.begin(), directory.detached.end(),
        [](const kernel::detached_key& a, const kernel::detached_key& b) { return a.name < b.name; });
    // unique drops only neighbours, so it has to follow the sort.
    directory.detached.erase(std::unique(directory.detached.begin(), directory.detached.end(),
                                         [](const kernel::detached_key& a, const kernel::detached_key& b) {
                                             return a.name == b.name;
                                         }),
                             directory.detached.end());
    std::uint64_t embedded_count = 0;
    if (auto ec = read_varint64(in, embedded_count)) return ec;
    if (embedded_count > in.left / min_embedded_size) return unexpected_end();
    directory.embedded.clear();
    // A bucket of the map costs far more than the two bytes an embedded key needs at least: the
    // reservation stays within ten times the bytes left, and a directory with more keys grows.
    directory.embedded.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(embedded_count, in.left / embedded_reserve_divisor)));
    // The spans are copied into strings, so the map does not depend on the input buffer.
    for (std::uint64_t i = 0; i < embedded_count; ++i) {
        std::string_view name, data;
        if (auto ec = read_span(in, name)) return ec;
        if (auto ec = read_span(in, data)) return ec;
        directory.embedded.try_emplace(std::string(name), std::string(data));  // the first of a name stays
    }
    return {};
}

error_code unmarshal_entry(std::string_view value, kernel::entry& entry) {
    if (value.empty()) return invalid_argument();
    record_stream in(value);
    // Bytes after the record stay unread and are not an error.
    return read_entry(in, entry);
}

error_code unmarshal_directory(std::string_view value, kernel::entry_directory& directory) {
    if (value.empty()) return invalid_argument();
    record_stream in(value);
    return read_directory(in, directory);
}

}  // namespace mvl::persistence
