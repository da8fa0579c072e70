/*
 * Turns column records and the time vector tracker into text, returning strings and touching no
 * stream or shared state. Each column overload puts the lines common to the column types first and
 * its own values line last. Numbers are joined by fmt, while timestamps and blobs are appended one
 * by one.
 */
#include "tools/storage/dump_text.h"

#include <fmt/format.h>

#include "persistence/entry_records.h"

namespace mvl::dbtool {

namespace {

std::string header(const kernel::shard_column& column) {
    return fmt::format("shard size: {}ms\nbase time: {}ms\n", column.shard_size, column.base_time) +
           render_offsets(column.offsets);
}

}  // namespace

std::string render_offsets(std::span<const std::int64_t> offsets) {
    return fmt::format("offsets: [{}]\n", fmt::join(offsets, ","));
}

std::string render_column(const kernel::double_column& column) {
    return header(column) + fmt::format("values: [{}]\n", fmt::join(column.values, ","));
}

std::string render_column(const kernel::int64_column& column) {
    return header(column) + fmt::format("values: [{}]\n", fmt::join(column.values, ","));
}

std::string render_column(const kernel::timestamp_column& column) {
    // Each timestamp needs its own conversion, so the commas are placed by hand, before each
    // element but the first; an empty column gives "values: []".
    std::string out = header(column) + "values: [";
    for (std::size_t i = 0; i < column.values.size(); ++i) {
        if (i != 0) out.push_back(',');
        out += persistence::time_point_text(column.values[i]);
    }
    return out + "]\n";
}

std::string render_column(const kernel::blob_column& column) {
    std::string out = header(column) + "values: [\"";
    for (std::size_t i = 0; i < column.values.size(); ++i) {
        // The separator closes one blob's quotes and opens the next: blobs a and b give ["a","b"].
        if (i != 0) out += "\",\"";
        out += column.value(i);
    }
    return out + "\"]\n";
}

std::string render_tracker(const kernel::time_vector_tracker& tracker) {
    std::string out = fmt::format("global_version: {}\n", tracker.global_version);
    for (const auto& [index, use] : tracker.columns) {
        // A key without a use entry is shown with a count of 0, so the result is compared with
        // end() before it is read.
        const auto uses = tracker.key_uses.find(use.key_name);
        out += fmt::format("column: {}, '{}', fingerprint: {}, ref count: {}\n", index,
                           persistence::key_text(use.key_name), use.fingerprint,
                           uses == tracker.key_uses.end() ? 0 : uses->second);
    }
    for (const auto& [fingerprint, key] : tracker.fingerprints)
        out += fmt::format("fingerprint {} -> key '{}'\n", fingerprint, persistence::key_text(key));
    for (const auto& [key, used] : tracker.key_uses)
        out += fmt::format("key '{}' -> used {}\n", persistence::key_text(key), used);
    return out;
}

}  // namespace mvl::dbtool
