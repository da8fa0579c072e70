/*
 * Reads the value of each found blob or integer entry and lays the values out as columns sorted by
 * name, with one row per run of equal alias prefixes. entries_to_columns drives this: for each
 * entry it splits the alias, settles the row and reads the value, then has column_for find or
 * create the column and pad it so that the pushed value lands in that row. Row keys gather in a
 * separate list and become the "$key" column last, after prefixes are cut and columns padded.
 * describe_entry_columns turns finished columns into types and positions.
 */
#include "query/runner/entry_columns.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "client/requests/single_entry_requests.h"
#include "runtime/platform/precise_clock.h"

namespace mvl::query {

namespace {

// These three are the indexes of the alternatives in entry_column::values and must follow the
// order of that variant; describe_entry_columns indexes its type table the same way.
constexpr std::size_t integer_values = 0;
constexpr std::size_t string_values = 1;
constexpr std::size_t blob_values = 2;
constexpr std::uint8_t blob_type = 0;
constexpr std::uint8_t integer_type = 1;
constexpr std::string_view key_column = "$key";

// The column of that name, inserted empty with values of kind `kind` when there is none.
entry_column& column_named(std::vector<entry_column>& columns, std::string_view name, std::size_t kind) {
    // The search relies on the columns being sorted by name, and inserting at the place found
    // keeps them so. An insert may move the columns, so a reference returned earlier must not be
    // used after a call that adds one.
    const auto at = std::lower_bound(columns.begin(), columns.end(), name,
                                     [](const entry_column& c, std::string_view n) { return c.name < n; });
    if (at != columns.end() && at->name == name) return *at;
    entry_column fresh{std::string(name), {}};
    if (kind == string_values) fresh.values.emplace<string_values>();
    if (kind == blob_values) fresh.values.emplace<blob_values>();
    return *columns.insert(at, std::move(fresh));
}

// Only grows a column: one that already has `rows` values or more is left as it is.
void pad_to(entry_column& column, std::size_t rows) {
    std::visit(
        [rows](auto& values) {
            using value = typename std::decay_t<decltype(values)>::value_type;
            if constexpr (std::is_same_v<value, std::int64_t>) {
                // A plain resize would add zeros, which read as real integers.
                if (values.size() < rows) values.resize(rows, std::numeric_limits<std::int64_t>::min());
            } else {
                if (values.size() < rows) values.resize(rows, value{});
            }
        },
        column.values);
}

// The leaf's column, padded with nulls up to `row`, for an entry of type 0 (blob) or 1 (integer);
// null, with the message recorded, when the column holds the other kind.
entry_column* column_for(message_list& messages, std::vector<entry_column>& columns, std::string_view alias,
                         std::uint8_t type, std::string_view leaf, std::size_t row) {
    const std::size_t kind = type == blob_type ? blob_values : integer_values;
    entry_column& column = column_named(columns, leaf, kind);
    // A column keeps the kind of the entry that created it. Without this test the caller's
    // std::get would throw on the other kind.
    if (column.values.index() != kind) {
        push_entry_type_message(messages,
                                kind == blob_values ? "entry '{}' of type '{}' is incompatible with previous "
                                                      "elements of column '{}' (of type 'blob')"
                                                    : "entry '{}' of type '{}' is incompatible with previous "
                                                      "elements of column '{}' (of type 'integer')",
                                alias, static_cast<std::int8_t>(type), leaf);
        return nullptr;
    }
    // With the column filled up to `row`, the caller's push_back stores the value at index `row`:
    // a column first met in row 2 gets two nulls, then the value.
    pad_to(column, row);
    return &column;
}

const std::string* first_prefix_condition(const find_request& request) noexcept {
    for (const find_request::condition& c : request.conditions)
        if (const auto* p = std::get_if<find_request::prefix>(&c)) return &p->text;
    return nullptr;
}

}  // namespace

std::size_t entry_column::size() const noexcept {
    return std::visit([](const auto& v) { return v.size(); }, values);
}

entries_result entries_to_columns(message_list& messages, api::handle& h, const find_groups& groups) {
    entries_result out;
    entry_rows& rows = out.rows;
    // Taken once, before the first read, so all rows share one time.
    rows.read_time = sys::precise_now();
    std::vector<std::string> keys;
    // Drops columns and blobs together, so no view outlives its contents. Messages already
    // recorded stay.
    const auto fail = [&out](mvl_error_t status) {
        out.rows = entry_rows{};
        out.status = status;
        return std::move(out);
    };
    for (const auto& [request, found] : groups) {
        const std::size_t first_key = keys.size();
        std::string_view previous_prefix;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const find_result& entry = found[i];
            std::string_view alias = entry.name;
            if (!alias.empty() && alias.back() == '\0') alias.remove_suffix(1);
            const std::size_t slash = alias.rfind('/');
            const std::string_view prefix =
                slash == std::string_view::npos ? std::string_view() : alias.substr(0, slash);
            const std::string_view leaf = slash == std::string_view::npos ? alias : alias.substr(slash + 1);
            // Only neighbouring entries share a row: prefixes a, a, b, a give rows 0, 0, 1, 2. The
            // first entry of a group opens a row even if the previous group ended on the same
            // prefix, so the keys from first_key on belong to this group alone and can be cut by
            // its own PREFIX.
            if (i == 0 || prefix != previous_prefix) keys.emplace_back(prefix);
            previous_prefix = prefix;
            const std::size_t row = keys.size() - 1;
            const api::entry_key key{alias};
            if (entry.type == blob_type) {
                std::vector<std::uint8_t> content;
                if (const mvl_error_t s = client::blob_get(h, key, content); s != MVL_SUCCESS) return fail(s);
                entry_column* column = column_for(messages, rows.columns, alias, entry.type, leaf, row);
                if (column == nullptr) return fail(entry_type_mismatch);
                // The view points into the stored vector's heap buffer. Growth of rows.blobs moves
                // the vectors but not their buffers, so earlier views stay valid; a copy of the
                // rows would have views into the source's blobs.
                const std::vector<std::uint8_t>& kept = rows.blobs.emplace_back(std::move(content));
                std::get<blob_values>(column->values).emplace_back(kept.data(), kept.data() + kept.size());
            } else if (entry.type == integer_type) {
                std::int64_t value = 0;
                if (const mvl_error_t s = client::integer_get(h, key, value); s != MVL_SUCCESS)
                    return fail(s);
                entry_column* column = column_for(messages, rows.columns, alias, entry.type, leaf, row);
                if (column == nullptr) return fail(entry_type_mismatch);
                std::get<integer_values>(column->values).push_back(value);
            } else {
                push_entry_type_message(messages, "entry '{}' is of unsupported type '{}'", alias,
                                        static_cast<std::int8_t>(entry.type), leaf);
                return fail(entry_type_mismatch);
            }
        }
        // With PREFIX "a/b", the alias "a/bc/x" has the row key "a/bc", which becomes "c".
        if (const std::string* cut = first_prefix_condition(request)) {
            for (std::size_t k = first_key; k < keys.size(); ++k)
                if (keys[k].size() >= cut->size()) keys[k].erase(0, cut->size());
        }
    }
    // Columns whose last value lies in an earlier row are still short. This must come before the
    // keys are moved out, as their number is the row count.
    for (entry_column& column : rows.columns) pad_to(column, keys.size());
    entry_column& key = column_named(rows.columns, key_column, string_values);
    // The keys go only into a string column without values; a column already filled by entries
    // whose leaf is "$key" keeps what it holds.
    if (key.size() == 0 && key.values.index() == string_values)
        std::get<string_values>(key.values) = std::move(keys);
    return out;
}

column_map describe_entry_columns(const std::vector<entry_column>& columns) {
    static constexpr std::int8_t types[] = {2, 4, 1};  // int64, string, blob
    column_map out;
    out.reserve(columns.size());
    // Advances even for a name that is already in the map, so a position equals the column's index
    // in `columns`.
    std::int64_t position = 0;
    for (const entry_column& c : columns)
        out.emplace(c.name,
                    column_info{types[c.values.index()], position++, std::nullopt});  // keeps the first
    return out;
}

}  // namespace mvl::query
