/*
 * Turns fetched column values into the contents of the aliases they name, each alias being a
 * prefix followed by the value's text. run_late_query_steps() gathers the distinct aliases, reads
 * the usable ones in one batch, puts the contents into the columns and then renames the selected
 * lookups. The steps share a lookup_alias_set, whose aliases, refusals and contents are parallel
 * lists with an index from alias to position. Applying rebuilds the aliases from the original
 * values, and renaming moves columns away from the keys used to find them, so renaming comes last.
 */
#include "query/execution/late_lookups.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

#include "client/api/handle.h"
#include "client/api/status.h"
#include "query/execution/lookup_values.h"
#include "query/planning/pivot_planning.h"
#include "query/runner/query_context.h"
#include "query/shaping/pivot_tables.h"

namespace mvl::query {

namespace {

// The overloads give lookup_aliases_of() a text for each kind of stored value: 42 after the prefix
// "k" makes the alias "k42".
std::string value_text(std::int64_t v) {
    return fmt::format("{}", v);
}
std::string value_text(double v) {
    return fmt::format("{}", v);
}
// A null buffer gives an empty text, so its row looks up the bare prefix.
std::string value_text(const mvl::shared_buffer& v) {
    return v ? std::string(reinterpret_cast<const char*>(v->data()), v->size()) : std::string();
}
std::string value_text(const mvl::timespec& v) {
    return format_timespec_key(v);
}

column_request_key request_of(const identifier& id) {
    column_request_key key;
    key.column = table_column_id{id.table_identity, id.table, id.column};
    return key;
}

// Every looked-up column with its prefix: the selected lookups, then the PIVOT column of each
// pivoted table when it is written as a lookup.
template <class Context, class Visit>
void for_each_lookup(Context& context, Visit&& visit) {
    // The context is a template parameter because collecting passes it as const, while applying
    // needs columns it can write to.
    auto& columns = context.environment.columns;
    const auto column_at = [&](const column_request_key& key) {
        const auto found = columns.find(key);
        if (found == columns.end()) throw std::out_of_range("key not found");
        return found->second;
    };
    for (const auto& [id, prefix] : context.pivot.prefixes) visit(*column_at(request_of(id)), prefix);
    if (!context.pivot.column_prefix) return;
    const auto tables = pivot_tables(from_table_names(context), context.join);
    if (!tables) return;
    // The names in this list are table names held in the identifier's column member, hence
    // table.column as the table.
    for (const identifier& table : *tables)
        visit(*column_at(request_of(identifier(table.column, context.pivot.column))),
              *context.pivot.column_prefix);
}

mvl::shared_buffer content_of(const client::batch_get_entry& entry) {
    // An integer entry becomes its decimal text, so every looked-up column can hold strings.
    if (entry.kind == 1) {
        const std::string text = fmt::format("{}", entry.value);
        return mvl::make_shared_buffer(text.data(), text.size());
    }
    if (entry.kind == 0 && entry.result != nullptr)
        return mvl::make_shared_buffer(static_cast<const char*>(entry.result), entry.result_size);
    // An existing but empty entry gives an empty buffer, distinct from the null one that stands
    // for no content.
    if (entry.kind == 0) return mvl::make_shared_buffer("", 0);
    return {};
}

using kept_column = std::pair<column_request_key, std::shared_ptr<timestamped_column>>;

// A column selected plainly as well as looked up is in the plan's value columns twice, and
// renaming takes the first: the other still names the plain column, whose values are kept
// aside before the lookup replaces them.
std::vector<kept_column> plain_copies(const query_context& context) {
    std::vector<kept_column> kept;
    for (const auto& entry : context.pivot.prefixes) {
        const identifier& id = entry.first;
        const auto& values = context.pivot.value_columns;
        const auto same = [&](const identifier& v) { return v.table == id.table && v.column == id.column; };
        if (std::count_if(values.begin(), values.end(), same) < 2) continue;
        column_request_key key = request_of(id);
        const auto found = context.environment.columns.find(key);
        if (found == context.environment.columns.end()) continue;  // the lookup itself throws
        // A copy of the column itself, not of its pointer: apply_late_lookups() assigns into the
        // shared object and would change both.
        kept.emplace_back(std::move(key), std::make_shared<timestamped_column>(*found->second));
    }
    return kept;
}

}  // namespace

// One alias per row in row order, duplicates included; apply_late_lookups() relies on the
// positions matching.
std::vector<std::string> lookup_aliases_of(const std::string& prefix, const timestamped_column& column) {
    std::vector<std::string> out;
    std::visit(
        [&](const auto& rows) {
            out.reserve(rows.values.size());
            for (const auto& v : rows.values) out.push_back(prefix + value_text(v));
        },
        column.storage());
    return out;
}

void collect_lookup_aliases(const query_context& context, lookup_alias_set& set) {
    for_each_lookup(context, [&](const timestamped_column& column, const std::string& prefix) {
        for (std::string& alias : lookup_aliases_of(prefix, column)) {
            // The values 1, 2, 1 with the prefix "k" give k1 at 0 and k2 at 1; the repeated k1 is
            // skipped and read only once.
            const auto [at, inserted] = set.index.try_emplace(alias, set.aliases.size());
            if (!inserted) continue;
            // Has to run before the alias is moved into the list on the next line.
            set.refused.push_back(unusable_lookup_alias(alias));
            set.aliases.push_back(std::move(alias));
            set.contents.emplace_back();
        }
    });
}

void apply_late_lookups(query_context& context, const lookup_alias_set& set) {
    for_each_lookup(context, [&](timestamped_column& column, const std::string& prefix) {
        timestamped_column looked_up(column.kind_word(), MVL_QUERY_CELL_STRING);
        looked_up.set_aggregation(column.aggregation());
        // Built before the column is overwritten, since the aliases come from its old values.
        const std::vector<std::string> aliases = lookup_aliases_of(prefix, column);
        std::visit(
            [&](const auto& rows) {
                looked_up.reserve(rows.times.size());
                for (std::size_t row = 0; row < rows.times.size(); ++row) {
                    const auto found = set.index.find(aliases[row]);
                    if (found == set.index.end()) throw std::out_of_range("key not found");
                    looked_up.append(rows.times[row], mvl::shared_buffer(set.contents[found->second]));
                }
            },
            column.storage());
        column = std::move(looked_up);
    });
}

void rename_late_lookup_columns(query_context& context) {
    column_request_table& columns = context.environment.columns;
    for (const auto& [id, prefix] : context.pivot.prefixes) {
        const std::string text = fmt::format("lookup('{}', {})", prefix, id.column);
        for (identifier& value : context.pivot.value_columns)
            if (value.table == id.table && value.column == id.column) {
                // Only the first match is renamed, so a second entry of the same column keeps
                // naming the plain values.
                value.column = text;
                break;
            }
        const auto found = columns.find(request_of(id));
        if (found == columns.end()) throw std::out_of_range("key not found");
        // Taken out before the erase, which destroys the entry that holds it.
        std::shared_ptr<timestamped_column> column = std::move(found.value());
        columns.erase(found);
        column_request_key renamed = request_of(id);
        renamed.column.column = text;
        columns.try_emplace(std::move(renamed), std::move(column));
    }
}

mvl_error_t run_late_query_steps(query_context& context, api::handle* client) {
    lookup_alias_set set;
    collect_lookup_aliases(context, set);
    if (set.empty()) return MVL_SUCCESS;

    lookup_key_set readable;
    // Maps each read back to its alias, as refused ones leave gaps: if alias 1 of 3 is refused,
    // the second read fills contents[2].
    std::vector<std::size_t> read_alias;
    for (std::size_t i = 0; i < set.aliases.size(); ++i)
        if (!set.refused[i]) {
            readable.keys.push_back(set.aliases[i]);
            read_alias.push_back(i);
        }
    std::vector<client::batch_operation> ops = make_lookup_get_operations(readable);
    if (!ops.empty()) {
        // A client is needed only when something is to be read, so a set of refused aliases alone
        // works without one.
        if (client == nullptr) return MVL_E_INVALID_HANDLE;
        const tracked_contents contents(*client, ops);
        // A failed batch returns before any column has been changed.
        if (const mvl_error_t status = fetch_lookup_entries(*client, context.token, ops); is_error(status))
            return status;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const client::batch_operation& op = ops[i];
            if (api::is_failure(op.error)) {
                // A missing alias is an ordinary result that leaves a null content; other failures
                // do the same but add a message.
                if (op.error != MVL_E_ALIAS_NOT_FOUND)
                    context.environment.messages.push_back(
                        fmt::format("Lookup of '{}' failed: {}", quoted_lookup_content(readable.keys[i]),
                                    api::status_message(op.error)));
                continue;
            }
            set.contents[read_alias[i]] = content_of(op.get_entry);
        }
    }
    for (std::size_t i = 0; i < set.aliases.size(); ++i)
        if (set.refused[i])
            context.environment.messages.push_back(
                fmt::format("Invalid lookup key: '{}'", quoted_lookup_content(set.aliases[i])));
    // The copies are taken before the values are replaced and put back after renaming has freed
    // their keys; earlier, try_emplace would find the key taken and drop them.
    std::vector<kept_column> kept = plain_copies(context);
    apply_late_lookups(context, set);
    rename_late_lookup_columns(context);
    for (auto& [key, column] : kept)
        context.environment.columns.try_emplace(std::move(key), std::move(column));
    return MVL_SUCCESS;
}

}  // namespace mvl::query
