/*
 * Checks the typed columns of each version that the storage walk loads. scan hands a scanner to
 * the walk, which calls it back with a loaded version; the scanner picks a column type for each
 * detached key, and check_column loads the values and their time offsets and compares the counts.
 * Problems are logged where they are found, and the first error is returned.
 */
#include "tools/storage/database_scan.h"

#include "persistence/entry_records.h"
#include "runtime/errors/layer_categories.h"
#include "runtime/log/log.h"

namespace mvl::dbtool {

using mvl::log::level;
using persistence::key_text;

namespace {

// Column must be the type that belongs to key.type, as the switch in the scanner ensures. Each
// step returns at its first error, so a column reports one problem at most.
template <class Column>
error_code check_column(const db::accessor& db, const loaded_version& loaded,
                        const kernel::detached_key& key) {
    const std::string_view name = key_text(key.name);
    const std::string_view directory = key_text(loaded.directory.name);
    std::uint64_t index = 0;
    // The column's name is its index in decimal, and the index is needed later to find its
    // offsets, so a name such as 'x' fails before anything is loaded.
    if (auto ec = parse_column_index(key.name, index)) {
        mvl::log::log(level::info, "cannot parse column index '{}': {}", name, ec.message());
        return ec;
    }
    Column column;
    error_code read_error;
    error_code ec = load_directory_entry(db, loaded.directory, name, key.type, column, read_error);
    // A record that does not decode is damage the scan must report, not only log.
    if (!ec) ec = read_error;
    if (ec) {
        mvl::log::log(level::info, "cannot load column '{}' from directory {}: {}", name, directory,
                      ec.message());
        return ec;
    }
    if (auto offsets_error = load_time_offsets(db, loaded.directory, loaded.tracker, index, column.offsets)) {
        mvl::log::log(level::info, "cannot load time offsets for column {} from directory {}: {}", index,
                      directory, offsets_error.message());
        return offsets_error;
    }
    // Values and offsets are stored apart, so each can load well and still not match: 9 offsets
    // for 10 values is corruption.
    if (column.offsets.size() != column.values.size()) {
        mvl::log::log(level::info,
                      "corrupted table shard {}, column {}: loaded {} time offsets and {} values", directory,
                      index, column.offsets.size(), column.values.size());
        return kernel::make_error(kernel::kernel_error::unexpected_value);
    }
    return {};
}

}  // namespace

// A failing column does not stop the loop: the remaining ones are still checked and logged.
error_code scanner::operator()(const db::accessor& db, loaded_version& loaded) const {
    error_code first;
    for (const kernel::detached_key& key : loaded.directory.detached) {
        const std::string_view name = key_text(key.name);
        mvl::log::log(level::detailed, "column: {}", name);
        error_code ec;
        switch (key.type) {
            case kernel::directory_type::double_column:
                ec = check_column<kernel::double_column>(db, loaded, key);
                break;
            case kernel::directory_type::blob_column:
                ec = check_column<kernel::blob_column>(db, loaded, key);
                break;
            case kernel::directory_type::int64_column:
                ec = check_column<kernel::int64_column>(db, loaded, key);
                break;
            case kernel::directory_type::timestamp_column:
                ec = check_column<kernel::timestamp_column>(db, loaded, key);
                break;
            case kernel::directory_type::undefined:
                // This only warns and leaves ec clear, so it does not fail the scan. The signed
                // cast prints a stored 255 as -1.
                mvl::log::log(level::warning, "column '{}' has undefined underlying type {}", name,
                              static_cast<int>(static_cast<std::int8_t>(key.type)));
                break;
            default:
                // These types are skipped with a debug line; other unlisted values pass without a
                // message, and neither counts as an error.
                if ((key.type >= 1 && key.type <= 3) || (key.type >= 8 && key.type <= 14))
                    mvl::log::log(level::debug, "skipped column '{}' with underlying type {}", name,
                                  static_cast<int>(key.type));
                break;
        }
        if (ec && !first) first = ec;
    }
    return first;
}

error_code scan(const options& record) {
    detail::scanner<scanner> walk(record, scanner{});
    return run_walk(record, "scanning", false, walk);
}

}  // namespace mvl::dbtool
