#include "tools/storage/upgrade.h"

#include <boost/system/errc.hpp>

#include "persistence/column_index.h"
#include "persistence/directory_writer.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::dbtool {

using mvl::log::level;
using persistence::key_text;

namespace {

constexpr std::string_view index_prefix = "index_";

template <class Column>
struct index_of;
template <>
struct index_of<kernel::double_column> {
    using type = kernel::double_index;
};
template <>
struct index_of<kernel::int64_column> {
    using type = kernel::int64_index;
};
template <>
struct index_of<kernel::timestamp_column> {
    using type = kernel::timestamp_index;
};
template <>
struct index_of<kernel::blob_column> {
    using type = kernel::blob_index;
};

template <class Column>
error_code read_stored_index(const kernel::entry_directory& directory, const std::string& index_name) {
    const auto found = directory.embedded.find(index_name);
    if (found == directory.embedded.end()) return kernel::make_error(kernel::kernel_error::entry_not_found);
    if (found->second.empty())
        return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    typename index_of<Column>::type index;
    return persistence::read_index(found->second, index);
}

// Loads the column with one time offset per value: offsets of the record itself, else those of
// the tracker.
template <class Column>
error_code load_column(const db::accessor& db, const loaded_version& loaded, const kernel::detached_key& key,
                       bool has_index, std::uint64_t index, Column& column) {
    if (key.type == kernel::directory_type::undefined)
        return kernel::make_error(kernel::kernel_error::entry_not_found);
    error_code read_error;
    if (auto ec =
            load_directory_entry(db, loaded.directory, key_text(key.name), key.type, column, read_error))
        return ec;
    if (read_error) return read_error;
    if (column.offsets.empty() && !column.values.empty()) {
        // Without a column index there is no tracker entry to take the offsets from.
        if (!has_index) return boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
        if (auto ec = load_time_offsets(db, loaded.directory, loaded.tracker, index, column.offsets))
            return ec;
    }
    if (column.offsets.size() != column.values.size())
        return kernel::make_error(kernel::kernel_error::unexpected_value);
    return {};
}

// Rebuilds the index of one column when needed; `changed` is set when it was rewritten.
template <class Column>
error_code refresh_index(const db::accessor& db, loaded_version& loaded, const kernel::detached_key& key,
                         bool force, bool& changed) {
    const std::string_view name = key_text(key.name);
    const std::string_view directory = key_text(loaded.directory.name);
    const std::string index_name = persistence::index_key_name(key.name);
    std::uint64_t index = 0;
    const bool has_index = !parse_column_index(key.name, index);
    if (!has_index) mvl::log::log(level::warning, "cannot parse column index '{}'", name);
    if (!force) {
        const error_code stored = read_stored_index<Column>(loaded.directory, index_name);
        if (!stored) return {};
        mvl::log::log(level::debug, "entry '{}' cannot be found or read in directory {}: {}",
                      key_text(index_name), directory, stored.message());
        mvl::log::log(level::error, "cannot load index column '{}' ('{}') for entry {}: {}", name,
                      key_text(index_name), directory, stored.message());
    }
    Column column;
    if (auto ec = load_column(db, loaded, key, has_index, index, column)) {
        mvl::log::log(level::error, "cannot load table shard column '{}' for entry {}: {}", name, directory,
                      ec.message());
        return ec;
    }
    loaded.directory.embedded[index_name] = persistence::write_index(persistence::summarize(column));
    mvl::log::log(level::debug, "updated index column '{}' for entry {}", key_text(index_name), directory);
    changed = true;
    return {};
}

void check_index_key(const loaded_version& loaded, const kernel::detached_key& key) {
    const std::string_view name = key_text(key.name);
    if (name.substr(0, index_prefix.size()) != index_prefix) {
        mvl::log::log(level::warning, "cannot parse column index '{}' (missing prefix)", name);
        return;
    }
    const std::string_view rest = name.substr(index_prefix.size());
    std::uint64_t index = 0;
    if (parse_column_index(rest, index))
        mvl::log::log(level::warning, "cannot parse column index '{}' (unparseable id)", name);
    const kernel::detached_key* column = find_key(loaded.directory, rest);
    if (column == nullptr || column->type == kernel::directory_type::undefined)
        mvl::log::log(level::error, "cannot find table shard '{}' for index '{}' in entry directory {}", rest,
                      name, key_text(loaded.directory.name));
}

}  // namespace

error_code upgrader::operator()(const db::accessor& db, loaded_version& loaded) const {
    error_code first;
    bool changed = false;
    // The keys are copied: a refresh adds embedded keys, never detached ones, but stays clear of
    // the vector it walks.
    const std::vector<kernel::detached_key> keys = loaded.directory.detached;
    for (const kernel::detached_key& key : keys) {
        const std::string_view name = key_text(key.name);
        mvl::log::log(level::detailed, "column: {}", name);
        error_code ec;
        switch (key.type) {
            case kernel::directory_type::double_column:
                ec = refresh_index<kernel::double_column>(db, loaded, key, force, changed);
                break;
            case kernel::directory_type::blob_column:
                ec = refresh_index<kernel::blob_column>(db, loaded, key, force, changed);
                break;
            case kernel::directory_type::int64_column:
                ec = refresh_index<kernel::int64_column>(db, loaded, key, force, changed);
                break;
            case kernel::directory_type::timestamp_column:
                ec = refresh_index<kernel::timestamp_column>(db, loaded, key, force, changed);
                break;
            case 9:
            case 10:
            case 11:
            case 12:
                check_index_key(loaded, key);
                break;
            case 1:
            case 2:
            case 3:
            case 8:
            case 13:
            case 14:
            case kernel::directory_type::undefined:
                mvl::log::log(level::debug, "skipped column '{}' with underlying type {}", name,
                              static_cast<int>(static_cast<std::int8_t>(key.type)));
                break;
            default:
                break;
        }
        if (ec && !first) first = ec;
    }
    if (first) return first;
    if (!changed || db.engine.is_transient()) return {};
    const std::string bytes = persistence::marshal_directory(loaded.directory);
    const std::string_view directory = key_text(loaded.directory.name);
    if (auto ec = db.engine.put_value(loaded.entry.alias, loaded.version.xmin, bytes.data(),
                                      bytes.data() + bytes.size())) {
        mvl::log::log(level::error, "could not write updated entry directory {}: {}", directory,
                      ec.message());
        return ec;
    }
    mvl::log::log(level::info, "written updated entry directory {}", directory);
    return {};
}

error_code upgrade(const options& record) {
    detail::scanner<upgrader> walk(record, upgrader{record.force});
    return run_walk(record, "upgrading", true, walk);
}

}  // namespace mvl::dbtool
