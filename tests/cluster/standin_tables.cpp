/*
 * Parses a text option into a table name and its description, puts such a table into a cluster,
 * and renders the rows the cluster's nodes hold as text lines. Parsing goes from the outside in:
 * the option is cut at its colons, the column list at its commas, a column at '=' and '/', and a
 * piece that does not fit makes the whole result empty. Seeding writes to one node, while the
 * listing walks every node. Nothing is remembered between calls.
 */
#include "tests/cluster/standin_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "runtime/names/entry_id.h"
#include "tests/cluster/bucket_rows.h"
#include "tests/cluster/cluster.h"

namespace mvl::testing {
namespace {

// Succeeds only when the number takes up the whole text: "10x", an empty text and a value too
// large for T are refused. After "10x" the output already holds 10, so it may be used only on
// success.
template <typename T>
bool number_of(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc{} && end == text.data() + text.size();
}

// A column type by its name in the query language (any case) or by its number.
std::optional<std::uint8_t> column_type_of(std::string_view text) {
    // A name's position is its type number, so the order matters. The names are in lower case
    // because only the text's side is lowered for the comparison.
    static constexpr std::string_view names[] = {"double", "blob", "int64", "timestamp", "string", "symbol"};
    unsigned value = 0;
    if (number_of(text, value)) {
        if (value < std::size(names)) return static_cast<std::uint8_t>(value);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const bool same =
            std::equal(text.begin(), text.end(), names[i].begin(), names[i].end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (same) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

std::optional<stored_column> column_of(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    stored_column column;
    column.name = std::string(text.substr(0, equals));
    std::string_view type = text.substr(equals + 1);
    if (const auto slash = type.find('/'); slash != std::string_view::npos) {
        column.symbol_table = std::string(type.substr(slash + 1));
        type = type.substr(0, slash);
    }
    const auto value = column_type_of(type);
    if (!value) return std::nullopt;
    column.type = *value;
    // Refuses both mismatches: type 5 without a table, and a table with another type. For
    // "s=5/names" the left side is true and empty() is false, so the column passes; for "d=5" both
    // are true.
    if ((column.type == 5) == column.symbol_table.empty()) return std::nullopt;
    return column;
}

std::string time_text(std::int64_t ns) {
    // Rounds down so that the fraction is not negative: -1'500'000'000 ns gives -2 seconds with
    // 500'000'000 left over, printed as "-2.500000000".
    const std::int64_t seconds = ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
    return fmt::format("{}.{:09d}", seconds, ns - seconds * 1'000'000'000);
}

std::string value_text(const shard_values& values, std::size_t row) {
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if constexpr (std::is_same_v<T, double>) {
                return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(v[row]));
            } else if constexpr (std::is_same_v<T, mvl::timespec>) {
                // Tested first, so the null marker does not enter the multiplication below.
                if (v[row].seconds == mvl::timespec::null_value) return "null";
                return time_text(v[row].seconds * 1'000'000'000 + v[row].nanoseconds);
            } else {
                return fmt::format("{}", v[row]);
            }
        },
        values);
}

}  // namespace

std::optional<std::pair<std::string, stored_table>> parse_table_option(std::string_view text) {
    const auto first = text.find(':');
    if (first == 0 || first == std::string_view::npos) return std::nullopt;
    // Without a column list the table starts with no columns.
    const auto second = text.find(':', first + 1);
    // In "t:1000:d=0" the colons are at 1 and 6, so the size is the four characters between them.
    const auto shard_end = second == std::string_view::npos ? text.size() : second;
    stored_table table;
    if (!number_of(text.substr(first + 1, shard_end - first - 1), table.shard_size_ms) ||
        table.shard_size_ms <= 0)
        return std::nullopt;
    if (second == std::string_view::npos)
        return std::pair{std::string(text.substr(0, first)), std::move(table)};
    std::string_view rest = text.substr(second + 1);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const auto column = column_of(rest.substr(0, comma));
        if (!column) return std::nullopt;
        table.columns.push_back(*column);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        // A comma must be followed by another column; without this test the loop would end on the
        // empty rest and accept "d=0,".
        if (comma != std::string_view::npos && rest.empty()) return std::nullopt;
    }
    if (table.columns.empty()) return std::nullopt;
    return std::pair{std::string(text.substr(0, first)), std::move(table)};
}

void seed_table(cluster& c, const std::string& name, const stored_table& table) {
    // The id covers the name's terminating NUL, hence size() + 1; hashing without it would give a
    // different id and could pick another owner.
    node& owner = c.node(c.owner_of(chord::make_id(name.c_str(), name.size() + 1)));
    owner.tables().put(name, table);
    stored_entry entry;
    entry.type = entry_types::table;
    owner.store().put(name, entry);
}

std::vector<std::string> kept_row_lines(cluster& c) {
    std::vector<std::string> lines;
    for (std::size_t n = 0; n < c.size(); ++n) {
        for (const std::string& bucket : c.node(n).shards().buckets()) {
            const auto rows = c.node(n).shards().rows(bucket);
            if (!rows) continue;
            for (const shard_write& w : rows->as_writes()) {
                for (std::size_t r = 0; r < w.offsets.size(); ++r) {
                    std::string line = fmt::format("kept {} {}", w.table,
                                                   time_text(w.shard_start_ms * 1'000'000 + w.offsets[r]));
                    for (const shard_column& column : w.columns) {
                        line += ' ';
                        line += value_text(column.values, r);
                    }
                    lines.push_back(std::move(line));
                }
            }
        }
    }
    // Sorting makes the result independent of which node or bucket held a row. The order is that
    // of the text, so second 10 comes before second 9, and equal rows stay as repeated lines.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace mvl::testing
