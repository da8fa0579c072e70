/*
 * Turns a column of keys into a column of values by reading the entries those keys name.
 * fetch_lookup_values() runs the whole path: the rows are reduced to distinct key texts, each text
 * becomes one read, the reads go out as one batch, and the replies are converted and spread back
 * over the rows. Rows and operations are tied by index only, so neither list may be reordered in
 * between. The operations point into the key set, and tracked_contents gives the reply buffers
 * back to the handle.
 */
#include "query/execution/lookup_values.h"

#include <fmt/format.h>
#include <tsl/robin_map.h>
#include <xxhash.h>

#include <charconv>
#include <limits>
#include <type_traits>
#include <variant>

#include "client/api/status.h"
#include "client/api/translate_error.h"
#include "client/requests/batch_operations.h"
#include "client/requests/symbol_keys.h"
#include "query/grammar/time_point_prefix.h"
#include "runtime/util/bounded_strlen.h"

namespace mvl::query {

namespace {

constexpr mvl_error_t uninitialized_status = static_cast<mvl_error_t>(0xC300FFFFu);
constexpr std::int64_t lookup_int64_null = std::numeric_limits<std::int64_t>::min();

struct key_text_hash {
    std::size_t operator()(const std::string& s) const noexcept { return XXH3_64bits(s.data(), s.size()); }
};

std::string key_text(const std::int64_t v) {
    return fmt::format("{}", v);
}
std::string key_text(const double v) {
    return fmt::format("{}", v);
}
// A null buffer and an empty one both give an empty text, which collect_lookup_keys() treats as no
// key.
std::string key_text(const mvl::shared_buffer& v) {
    return v ? std::string(reinterpret_cast<const char*>(v->data()), v->size()) : std::string();
}
std::string key_text(const mvl::timespec& v) {
    return format_timespec_key(v);
}

// The spelled-out return type keeps this a reference into keys; a deduced one would copy the
// times. It is valid only while keys lives unchanged.
const std::vector<mvl::timespec>& key_times(const timestamped_column& keys) {
    return std::visit([](const auto& r) -> const std::vector<mvl::timespec>& { return r.times; },
                      keys.storage());
}

// What one key row holds once its entry is read and converted.
using lookup_value = std::variant<std::int64_t, double, mvl::shared_buffer, mvl::timespec>;

// Must give the same alternative as convert_entry() does for a type, because fill_lookup_column()
// appends whichever of the two it gets to one column. Blob and string share the default.
lookup_value null_of(std::int32_t value_type) {
    switch (value_type) {
        case 0:
            return null_double;
        case 2:
            return lookup_int64_null;
        case 3:
            return mvl::timespec::null();
        default:
            return mvl::shared_buffer{};
    }
}

// The messages of one call: at most one per kind of trouble.
struct lookup_reports {
    message_list& messages;
    std::string_view type_name;
    bool conversion = true;
    bool entry = true;

    void conversion_failed(const client::batch_get_entry& e) {
        if (!conversion) return;
        conversion = false;
        if (e.kind == 1)
            messages.push_back(fmt::format("Invalid lookup conversion: {} as {}", e.value, type_name));
        else
            messages.push_back(fmt::format("Invalid lookup conversion: '{}' as {}",
                                           quoted_lookup_content(content_of(e)), type_name));
    }
    void entry_failed(std::string_view key, mvl_error_t status) {
        if (!entry) return;
        entry = false;
        messages.push_back(fmt::format("Lookup of '{}' failed: {}", quoted_lookup_content(key),
                                       api::status_message(status)));
    }

    static std::string_view content_of(const client::batch_get_entry& e) noexcept {
        return e.result == nullptr ? std::string_view()
                                   : std::string_view(static_cast<const char*>(e.result), e.result_size);
    }
};

// nullopt means that the entry does not fit the type; the caller then reports it and uses the
// null. An integer entry converts to double, int64 or its decimal text, so 42 becomes "42" in a
// string column, but it gives no time point.
std::optional<lookup_value> convert_entry(std::int32_t value_type, const client::batch_get_entry& e,
                                          std::optional<time_point_prefix_reader>& reader) {
    const bool integer = e.kind == 1;
    const std::string_view content = lookup_reports::content_of(e);
    switch (value_type) {
        case 0:
            if (integer) return static_cast<double>(e.value);
            if (auto v = parse_lookup_double(content)) return *v;
            return std::nullopt;
        case 2:
            if (integer) return e.value;
            if (auto v = parse_lookup_int64(content)) return *v;
            return std::nullopt;
        case 3: {
            if (integer) return std::nullopt;
            // The grammar is built once per call, and only when a time point is to be read.
            if (!reader) reader.emplace();
            if (auto v = reader->read(content)) return *v;
            return std::nullopt;
        }
        default:
            if (integer) {
                const std::string text = fmt::format("{}", e.value);
                return mvl::make_shared_buffer(text.data(), text.size());
            }
            return mvl::make_shared_buffer(content.data(), content.size());
    }
}

}  // namespace

// The alias is handed on as a C string, so a NUL would cut it short and name another entry. A key
// of exactly max_name_length bytes still passes, and an empty one is not caught here.
bool unusable_lookup_alias(std::string_view key) noexcept {
    return key.starts_with("..") || key.find('\0') != std::string_view::npos ||
           key.size() > util::max_name_length;
}

// The handle is tested first because the buffers can only be released through it. Operations
// without a result hold nothing to give back.
tracked_contents::~tracked_contents() {
    if (!api::is_valid_handle(&h_)) return;
    for (const client::batch_operation& op : ops_)
        if (op.get_entry.result != nullptr) h_.objects().release(op.get_entry.result);
}

std::string format_timespec_key(const mvl::timespec& t) {
    return fmt::format("{}.{}", t.seconds, t.nanoseconds);
}

// Values 7, -3, 7 give the keys "7", "-3" and the rows 0, 1, 0. Each input row adds exactly one
// entry to rows, no_lookup_key where nothing can be read, so rows stays aligned with the column.
lookup_key_set collect_lookup_keys(const timestamped_column& keys) {
    lookup_key_set set;
    tsl::robin_map<std::string, std::int32_t, key_text_hash> index;
    std::visit(
        [&](const auto& rows) {
            set.rows.reserve(rows.values.size());
            for (const auto& value : rows.values) {
                std::string text = key_text(value);
                if (text.empty()) {
                    set.rows.push_back(no_lookup_key);
                    continue;
                }
                if (unusable_lookup_alias(text)) {
                    if (!set.refused) set.refused = std::move(text);
                    set.rows.push_back(no_lookup_key);
                    continue;
                }
                // The index is the size before the push, so a new text gets the place it is about
                // to take. The map keeps its own copy, which leaves text free to be moved into
                // keys.
                const auto [it, inserted] =
                    index.try_emplace(text, static_cast<std::int32_t>(set.keys.size()));
                if (inserted) set.keys.push_back(std::move(text));
                set.rows.push_back(it->second);
            }
        },
        keys.storage());
    return set;
}

std::vector<client::batch_operation> make_lookup_get_operations(const lookup_key_set& set) {
    std::vector<client::batch_operation> ops(set.keys.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        client::batch_operation& op = ops[i];
        op = client::batch_operation{};
        op.type = client::batch_types::get_entry;
        // Points into the key set's string, so set must outlive the operations and its keys must
        // not change meanwhile.
        op.alias = set.keys[i].c_str();
        op.error = uninitialized_status;
        // Kind -1 is neither 0 nor 1, the two kinds fill_lookup_column() converts, so an operation
        // without a reply cannot pass for an empty entry.
        op.get_entry = client::batch_get_entry{-1, nullptr, 0, 0};
    }
    return ops;
}

// Success speaks for the batch only; each operation's own outcome is in its error field, which
// fill_lookup_column() judges row by row.
mvl_error_t fetch_lookup_entries(api::handle& h, const client::transaction_token& token,
                                 std::span<client::batch_operation> ops) {
    if (ops.empty()) return MVL_SUCCESS;
    client::request_state state(token.copy(), {});
    const auto count = static_cast<std::uint32_t>(ops.size());
    // Mode 0: a refused read stays refused in its operation and the others still go.
    if (const auto ec = client::group_batch_operations(1, ops.data(), count, 0, state, 0)) {
        const mvl_error_t status = api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
        if (api::is_failure(status)) return status;
    }
    if (state.groups.empty()) return MVL_SUCCESS;
    if (const auto ec = client::send_operation_batch(h, state, ops.data(), count))
        return api::translate_error(ec, MVL_ORIGIN_LOCAL_SYSTEM);
    return MVL_SUCCESS;
}

// These numbers are the cases of null_of() and convert_entry(), so a new type has to be added in
// all three and in lookup_type_name().
std::int32_t lookup_value_type(kernel::column_type type) noexcept {
    switch (type) {
        case kernel::column_type::double_:
            return 0;
        case kernel::column_type::blob:
            return 1;
        case kernel::column_type::int64:
            return 2;
        case kernel::column_type::timestamp:
            return 3;
        default:
            return MVL_QUERY_CELL_STRING;
    }
}

std::string_view lookup_type_name(kernel::column_type type) noexcept {
    switch (type) {
        case kernel::column_type::double_:
            return "DOUBLE";
        case kernel::column_type::blob:
            return "BLOB";
        case kernel::column_type::int64:
            return "INT64";
        case kernel::column_type::timestamp:
            return "TIMESTAMP";
        default:
            return "STRING";
    }
}

// Reads a leading number and ignores what follows it, so "10.5 m" gives 10.5. Empty content, text
// without a number in front and a value out of range give nullopt.
std::optional<double> parse_lookup_double(std::string_view content) noexcept {
    const char* first = content.data();
    const char* last = first + content.size();
    // from_chars takes a minus but no plus; a plus followed by another sign is no number.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+')) return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end == first) return std::nullopt;
    return value;
}

// The content must begin with a digit; reading stops at the first other character, so "0042x"
// gives 42.
std::optional<std::int64_t> parse_lookup_int64(std::string_view content) noexcept {
    std::size_t i = 0;
    if (content.empty() || content[0] < '0' || content[0] > '9') return std::nullopt;
    while (i < content.size() && content[i] == '0') ++i;
    std::uint64_t value = 0;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(content[i] - '0');
        // Tested before multiplying, so that value * 10 + digit cannot pass max. At
        // 922337203685477580 a digit 7 is accepted and reaches max itself, while a digit 8 lowers
        // the limit to 922337203685477579 and is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return static_cast<std::int64_t>(value);
}

// The cut is made before escaping, so the limit counts raw bytes and the escaped text may be
// longer.
std::string quoted_lookup_content(std::string_view content) {
    const bool cut = content.size() > quoted_content_limit;
    std::string out = fmt::format("{}", client::escaped_symbol_name{content.substr(0, quoted_content_limit)});
    if (cut) out += "...";
    return out;
}

void fill_lookup_column(message_list& messages, timestamped_column& values, kernel::column_type type,
                        const timestamped_column& keys, std::span<const std::int32_t> rows,
                        std::span<const client::batch_operation> ops) {
    const std::int32_t value_type = lookup_value_type(type);
    values.set_kind_word(lookup_value_origin);
    values.set_type(value_type);
    // values must not be the keys column: it is emptied before the key times are read.
    values.clear();
    const std::vector<mvl::timespec>& times = key_times(keys);
    values.reserve(times.size());
    lookup_reports reports{messages, lookup_type_name(type)};
    std::optional<time_point_prefix_reader> reader;
    const lookup_value null = null_of(value_type);
    for (std::size_t row = 0; row < times.size(); ++row) {
        const std::int32_t index = row < rows.size() ? rows[row] : no_lookup_key;
        std::optional<lookup_value> value;
        if (index >= 0 && static_cast<std::size_t>(index) < ops.size()) {
            const client::batch_operation& op = ops[static_cast<std::size_t>(index)];
            if (api::is_failure(op.error)) {
                if (op.error != MVL_E_ALIAS_NOT_FOUND) reports.entry_failed(op.alias, op.error);
            } else if (op.get_entry.kind == 0 || op.get_entry.kind == 1) {
                value = convert_entry(value_type, op.get_entry, reader);
                if (!value) reports.conversion_failed(op.get_entry);
            }
        }
        std::visit([&](const auto& v) { values.append(times[row], v); }, value ? *value : null);
    }
    // Sorting has to wait until here, since rows and times are matched by position in the loop.
    values.sort_by_timestamp();
}

mvl_error_t fetch_lookup_values(statement_environment& environment, const lookup& op, api::handle& h,
                                const client::transaction_token& token, const timestamped_column& keys,
                                timestamped_column& values) {
    // Without keys nothing is read, and the column is typed as string whatever op.column_type
    // says.
    if (keys.size() == 0) {
        values.set_kind_word(lookup_value_origin);
        values.set_type(MVL_QUERY_CELL_STRING);
        return MVL_SUCCESS;
    }
    const lookup_key_set set = collect_lookup_keys(keys);
    std::vector<client::batch_operation> ops = make_lookup_get_operations(set);
    // Declared after ops, so it is destroyed first and releases the buffers while the operations
    // still exist, on the early return as well.
    const tracked_contents contents(h, ops);
    if (const mvl_error_t status = fetch_lookup_entries(h, token, ops); api::is_failure(status))
        return status;
    // Added only once the batch has succeeded, so a failed fetch does not report the refused key.
    if (set.refused)
        environment.messages.push_back(
            fmt::format("Invalid lookup key: '{}'", quoted_lookup_content(*set.refused)));
    fill_lookup_column(environment.messages, values, op.column_type, keys, set.rows, ops);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
