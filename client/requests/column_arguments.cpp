/*
 * Checks the column arguments of a statement one by one and lays out a view for each accepted one.
 * The three prepare functions share check_reserved_name and stop at the first refusal, which
 * returns no views, only a status, with one sentence added to the messages. Nothing is copied from
 * the names, so the caller's array must stay alive and unchanged while the views are used.
 */
#include "client/requests/column_arguments.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace mvl::query {

namespace {

// Also the highest type accepted, as the range check in prepare_column_definitions compares
// against it.
constexpr std::uint8_t symbol_type = 5;

// For example "abc" gives 4. The pointer laid out beside this length comes from c_str(), so the
// counted NUL is really there.
std::uint32_t length_with_nul(const std::string& s) {
    return static_cast<std::uint32_t>(s.size() + 1);
}

// Used after check_reserved_name has failed: that call has already added its sentence, so adding
// another here would report one fault twice.
template <class View>
prepared_columns<View> refused(mvl_error_t status) {
    return {{}, status};
}

// A refusal with the sentence that says why, for the statement's messages.
template <class View>
prepared_columns<View> refused(message_list& messages, std::string message) {
    messages.push_back(std::move(message));
    return {{}, MVL_E_INVALID_ARGUMENT};
}

}  // namespace

mvl_error_t check_reserved_name(message_list& messages, const char* text, std::size_t length,
                                bool counts_nul) {
    // Drops the counted NUL, so "x" given with length 2 is checked as one character. A length of 0
    // is left alone, as decrementing it would wrap around.
    if (counts_nul && length > 0) --length;
    if (length == 0) {
        messages.push_back("Got empty column name.");
        return MVL_E_INVALID_ARGUMENT;
    }
    const std::string_view name(text, length);
    // front() needs a non-empty name, which the check above ensures. One leading dot is accepted;
    // only two are reserved.
    if (name.front() == '$' || name.starts_with("..")) {
        messages.push_back(fmt::format("Got reserved column '{}'.", name));
        return MVL_E_RESERVED_ALIAS;
    }
    return MVL_SUCCESS;
}

prepared_columns<definition_view> prepare_column_definitions(const column_definition_argument* definitions,
                                                             std::size_t count, message_list& messages) {
    prepared_columns<definition_view> out;
    out.views.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const column_definition_argument& d = definitions[i];
        // The type is looked at before the name, so a definition with both wrong reports the type.
        // A definition whose type was never set still holds 255 and stops here.
        if (d.type > symbol_type)
            return refused<definition_view>(
                messages, fmt::format("Got column '{}' of unknown type {}.", d.name, d.type));
        if (const mvl_error_t s = check_reserved_name(messages, d.name.data(), d.name.size(), false))
            return refused<definition_view>(s);
        // An empty symbol table name counts as none: it is refused for a SYMBOL column and
        // accepted for the other types.
        const bool has_symbol_table = d.symbol_table && !d.symbol_table->empty();
        if (has_symbol_table) {
            if (const mvl_error_t s =
                    check_reserved_name(messages, d.symbol_table->data(), d.symbol_table->size(), false))
                return refused<definition_view>(s);
            if (d.symbol_table->find('.') != std::string::npos)
                return refused<definition_view>(
                    messages, fmt::format("Got symbol table '{}' with a '.' for column '{}'.",
                                          *d.symbol_table, d.name));
        }
        if (d.type == symbol_type && !has_symbol_table)
            return refused<definition_view>(
                messages,
                fmt::format("Got SYMBOL column '{}' without a symbol table: write SYMBOL(table).", d.name));
        if (d.type != symbol_type && has_symbol_table)
            return refused<definition_view>(
                messages, fmt::format("Got symbol table '{}' for column '{}', which is not a SYMBOL column.",
                                      *d.symbol_table, d.name));
        definition_view v{d.name.c_str(), length_with_nul(d.name), d.type, nullptr, 0};
        // Tests for presence, not for content, so a given but empty name yields a non-null pointer
        // with length 0.
        if (d.symbol_table) {
            v.symbol_table = d.symbol_table->c_str();
            v.symbol_table_length = static_cast<std::uint32_t>(d.symbol_table->size());
        }
        out.views.push_back(v);
    }
    // Runs after the loop, so a fault in a single definition is reported before a repeated name.
    // The comparison is exact and ignores the type: "a" as type 0 and "a" as type 2 still collide.
    // The set holds views into the definitions, not copies.
    std::unordered_set<std::string_view> seen;
    seen.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!seen.insert(definitions[i].name).second)
            return refused<definition_view>(messages,
                                            fmt::format("Got column '{}' twice.", definitions[i].name));
    return out;
}

// Repeated names are not looked for here, unlike in the definitions.
prepared_columns<name_view> prepare_column_names(const std::string* names, std::size_t count,
                                                 message_list& messages) {
    prepared_columns<name_view> out;
    out.views.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (const mvl_error_t s = check_reserved_name(messages, names[i].data(), names[i].size(), false))
            return refused<name_view>(s);
        out.views.push_back({names[i].c_str(), length_with_nul(names[i])});
    }
    return out;
}

prepared_columns<rename_view> prepare_column_renames(const column_rename_argument* renames, std::size_t count,
                                                     message_list& messages) {
    prepared_columns<rename_view> out;
    out.views.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const column_rename_argument& r = renames[i];
        // The old name has its own checks instead of check_reserved_name, which would refuse a
        // leading '$'. Renaming "$old" to "new" passes and gives the lengths 5 and 4.
        if (r.old_name.empty()) return refused<rename_view>(messages, "Got empty column name.");
        if (r.old_name.starts_with("..")) {
            messages.push_back(fmt::format("Got reserved column '{}'.", r.old_name));
            return refused<rename_view>(MVL_E_RESERVED_ALIAS);
        }
        if (const mvl_error_t s = check_reserved_name(messages, r.new_name.data(), r.new_name.size(), false))
            return refused<rename_view>(s);
        out.views.push_back({r.old_name.c_str(), length_with_nul(r.old_name), r.new_name.c_str(),
                             length_with_nul(r.new_name)});
    }
    return out;
}

}  // namespace mvl::query
