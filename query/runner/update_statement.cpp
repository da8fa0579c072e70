/*
 * Carries out UPDATE: it resolves the assignments against each table's columns, sends the
 * statement to all nodes and ends the transaction with the outcome. run_update() passes the
 * pipeline a prerequisite chain and a step that first fills an update_request_set and then
 * executes it. That set holds pointers into the parsed statement and the query context, so both
 * must outlive it. Tables are updated one after another, and the first failure stops the loop, so
 * the order fixed during preparation decides which table an error names.
 */
#include "query/runner/update_statement.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/requests/commit_batch.h"
#include "client/requests/ring_fan_out.h"
#include "client/requests/symbol_creation.h"
#include "client/requests/transaction_end.h"
#include "query/planner/update_readiness.h"
#include "query/planning/find_conditions.h"
#include "query/planning/group_by_planning.h"
#include "query/planning/table_restrictions.h"
#include "query/runner/delete_statement.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/runner/symbol_length.h"
#include "query/tree/parsed_statement.h"
#include "query/tree/tree_printer.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t update_type = 13;
// Compared with the truth of the WHERE condition; on a match run_update() succeeds without sending
// anything.
constexpr int update_truth_false = 2;
// Transactional statement (0x30); the fan-out adds the node-addressed bit.
constexpr std::uint16_t update_flags = 0x30;

// Symbol texts become their codes in the column's symbol table.
mvl_error_t encode_symbols(api::handle& h, const table_info& table,
                           std::vector<statement_assignment>& assignments) {
    // Blob, string and symbol columns all take text values, so the column's type, not the value,
    // decides whether a text is replaced by a code. Texts for the other types are left as they
    // are.
    for (statement_assignment& a : assignments) {
        const auto* text = std::get_if<std::string>(&a.value);
        if (text == nullptr) continue;
        const column_info* column = nullptr;
        // An assignment's key is the column index, while the table's columns are listed by name,
        // hence the search by index.
        for (const auto& [name, info] : table.columns)
            if (static_cast<std::uint64_t>(info.index) == a.key) column = &info;
        if (column == nullptr || column->type != static_cast<std::int8_t>(kernel::column_type::symbol))
            continue;
        if (!column->symbol_table) return MVL_E_INTERNAL_LOCAL;
        client::symbol_code_map codes;
        if (const mvl_error_t s =
                client::get_or_create_symbol_codes(h, *column->symbol_table, {*text}, codes);
            is_error(s))
            return s;
        const auto code = codes.find(*text);
        if (code == codes.end()) return MVL_E_INTERNAL_LOCAL;
        // This overwrites the string that text points to, so text must not be used after it.
        a.value = code->second;
    }
    return MVL_SUCCESS;
}

// Whatever can be refused locally is settled before anything is sent: table information, then
// assignments, then symbol codes. A failure may leave its own message here, and execute_update()
// adds the general line for the table after it.
mvl_error_t update_table(const update_request_set& set, const update_request_set::table& table,
                         message_list& messages) {
    if (table.info == nullptr) {
        messages.push_back(fmt::format("Missing information about table '{}'", table.name));
        return MVL_E_ALIAS_NOT_FOUND;
    }
    // The payload builder of DELETE supplies the table and time range part; the condition and the
    // assignments are what UPDATE adds.
    statement_payload payload = delete_rows_payload(*table.info, set.time_ranges);
    payload.condition = statement_condition_bytes(table.condition);
    if (const mvl_error_t s =
            build_update_assignments(*table.info, *set.assignments, messages, payload.assignments);
        is_error(s))
        return s;
    api::handle& h = *set.handle;
    if (const mvl_error_t s = encode_symbols(h, *table.info, payload.assignments); is_error(s)) {
        messages.push_back(fmt::format("Could not prepare batch to update table '{}'.", table.name));
        return s;
    }
    // Each table gets its own request state and counter, with a fresh copy of the transaction's
    // token.
    client::request_state state(set.transaction->token().copy(), {});
    std::uint64_t counter = 0;
    if (const mvl_error_t s = client::send_to_all_nodes(
            h, state, [&] { return build_statement_message(statement_ids::update, payload); }, counter,
            update_flags);
        s != MVL_SUCCESS) {
        messages.push_back(fmt::format("Could not prepare batch to update table '{}'.", table.name));
        return s;
    }
    return client::commit_batch(h, state, *set.transaction);
}

// The context's tables (a set by name) in the order the statement writes them, which decides
// the table a refused assignment is reported for: each at the first source that names it, the
// tables FIND sources found at the first of them in the order found.
std::vector<const named_table*> in_statement_order(const from_list& sources, const query_context& context) {
    // For the sources b, FIND, a, where FIND found c, the ranks are b 0, c 1 and a 2, although the
    // set iterates a, b, c. The size is read before the insertion, so a repeated name keeps its
    // first rank and uses up no number. The keys are views, so the names must outlive the map.
    std::unordered_map<std::string_view, std::size_t> rank;
    bool found_ranked = false;
    for (const table_source& s : sources) {
        if (const auto* named = std::get_if<named_identifier>(&s)) {
            rank.try_emplace(named->name.column, rank.size());
        } else if (!found_ranked) {
            found_ranked = true;
            for (const find_result& e : context.from.left.find_entries)
                rank.try_emplace(entry_name(e), rank.size());
        }
    }
    std::vector<const named_table*> out;
    out.reserve(context.tables.size());
    for (const named_table& t : context.tables) out.push_back(&t);
    const auto rank_of = [&rank](const named_table* t) {
        const auto at = rank.find(t->key.alias);
        // A table without a rank gets a number above all the others and so goes last; the stable
        // sort keeps such tables in set order.
        return at == rank.end() ? rank.size() : at->second;
    };
    std::stable_sort(out.begin(), out.end(),
                     [&](const named_table* a, const named_table* b) { return rank_of(a) < rank_of(b); });
    return out;
}

}  // namespace

mvl_error_t prepare_update_requests(const ast::parsed_update& statement, query_context& context,
                                    update_request_set& set) {
    set.handle = context.handle;
    // The pointer refers to the transaction inside the context. It is null when the token is not
    // set or there is no transaction, which run_update() checks before execution.
    set.transaction = context.token.is_set() && context.transaction ? &*context.transaction : nullptr;
    set.truth = context.where_truth;
    set.time_ranges = expand_time_ranges(statement.time_ranges);
    // The ranges are checked against the tables before any per-table condition is built.
    if (const mvl_error_t bounded = check_table_ranges(context, set.time_ranges.size()); is_error(bounded))
        return bounded;
    set.assignments = &statement.assignments;
    set.condition = &context.where_condition;
    set.tables.reserve(context.tables.size());
    // A table without information is still added, with a null pointer; update_table() reports it
    // when its turn comes.
    for (const named_table* t : in_statement_order(statement.tables, context))
        set.tables.push_back(
            {t->key.alias, find_table_info(context.table_infos, t->key.alias),
             condition_for_table(context, column_of_table(t->key), context.where_condition)});
    return context.planning_flag ? MVL_SUCCESS : MVL_E_NOT_IMPLEMENTED;
}

// The value's variant index must equal the kind listed for the column type. Type 2 wants kind 1,
// so a double (kind 2) is refused with "can only accept integers". An empty value matches no kind,
// so callers have to let it pass beforehand.
mvl_error_t check_update_value(message_list& messages, const std::string& column, std::uint8_t type,
                               const point_value& value) {
    struct accepted {
        std::size_t kind;
        const char* word;
    };
    // By column type: the value kind it takes (point_value's alternative) and its word.
    static constexpr accepted by_type[] = {{2, "numbers"},    {4, "blobs"},   {1, "integers"},
                                           {3, "timestamps"}, {4, "strings"}, {4, "symbols"}};
    // Must come before the table is indexed. The caller converts a signed type, so a negative one
    // such as -1 arrives as 255 and is caught here too.
    if (type >= std::size(by_type)) {
        messages.push_back(fmt::format("Column '{}' has unknown type {}.", column, type));
        return MVL_E_INTERNAL_LOCAL;
    }
    if (value.index() == by_type[type].kind) return MVL_SUCCESS;
    messages.push_back(fmt::format("Column '{}' of type {} can only accept {}.", column,
                                   format_column_type(static_cast<std::int8_t>(type)), by_type[type].word));
    return MVL_E_INVALID_QUERY;
}

// Translates the statement's assignments for one table, keeping their order and using the column
// index as the key. On failure the output may hold the assignments accepted so far, so it is
// usable only after success.
mvl_error_t build_update_assignments(const table_info& table,
                                     const std::vector<update_assignment>& assignments,
                                     message_list& messages, std::vector<statement_assignment>& out) {
    out.clear();
    out.reserve(assignments.size());
    for (const update_assignment& a : assignments) {
        const column_info* column = find_column_info(table, a.column);
        if (column == nullptr) {
            messages.push_back(fmt::format("Table '{}' does not contain column '{}'.", table.name, a.column));
            return MVL_E_INVALID_QUERY;
        }
        const auto key = static_cast<std::uint64_t>(column->index);
        // Repetition is judged by column index, so two assignments that resolve to the same column
        // clash however they were written.
        for (const statement_assignment& seen : out)
            if (seen.key == key) {
                messages.push_back(
                    fmt::format("Column '{}' must not be repeated in UPDATE query.", a.column));
                return MVL_E_INVALID_QUERY;
            }
        // Only a DOUBLE column holds an integer beyond int64 (as its nearest double).
        if (!a.wide_integer.empty() &&
            column->type != static_cast<std::int8_t>(kernel::column_type::double_)) {
            messages.push_back(wide_integer_message(a.wide_integer, fmt::format("column '{}'", a.column)));
            return MVL_E_INVALID_QUERY;
        }
        // The length is checked here, before encode_symbols() asks for a code, so a text that is
        // too long never gets that far.
        if (const auto* symbol = std::get_if<std::string>(&a.value);
            symbol != nullptr && column->symbol_table)
            if (auto refusal = symbol_length_refusal(*symbol, *column->symbol_table,
                                                     fmt::format("column '{}'", a.column))) {
                messages.push_back(std::move(*refusal));
                return MVL_E_INVALID_ARGUMENT;
            }
        // Works on a copy because the same assignments serve every table: a value of 3 becomes 3.0
        // for a DOUBLE column here, yet must still be the integer 3 if the next table has an
        // integer column of that name.
        point_value value = a.value;
        const auto type = static_cast<std::uint8_t>(column->type);
        // An empty value is accepted for a column of any type and skips both the conversion and
        // the kind check.
        if (!std::holds_alternative<std::monostate>(value)) {
            if (const auto* integer = std::get_if<std::int64_t>(&value);
                integer != nullptr && column->type == static_cast<std::int8_t>(kernel::column_type::double_))
                value = static_cast<double>(*integer);
            if (const mvl_error_t s = check_update_value(messages, a.column, type, value); is_error(s))
                return s;
        }
        out.push_back({key, std::move(value)});
    }
    return MVL_SUCCESS;
}

// Requires a transaction, which run_update() has checked. Success and failure both pass through
// end_transaction(), which receives the last status and whose answer is returned; with no tables
// that status is success.
mvl_error_t execute_update(const update_request_set& set, message_list& messages) {
    mvl_error_t status = MVL_SUCCESS;
    for (const update_request_set::table& table : set.tables) {
        status = update_table(set, table, messages);
        if (is_error(status)) {
            messages.push_back(fmt::format("Could not update table '{}'.", table.name));
            break;
        }
    }
    return client::end_transaction(*set.transaction, status);
}

mvl_error_t run_update(query_context& context, const ast::parsed_update& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        perform.inputs.condition = &statement.condition;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::update), perform);
    };
    const auto step = [&] {
        return execution_step<update_request_set>(
            context, update_type,
            [&](update_request_set& set) { return prepare_update_requests(statement, context, set); },
            [&](const update_request_set& set, statement_environment&) {
                // This comes before the pointer checks, so a condition known to be false needs
                // neither a handle nor a transaction, and end_transaction() is not called on this
                // path.
                if (set.truth == update_truth_false) return MVL_SUCCESS;
                if (set.handle == nullptr || set.transaction == nullptr || set.condition == nullptr)
                    return MVL_E_INTERNAL_LOCAL;
                const update_readiness_fields ready{
                    set.truth, &set.transaction->token(), &set, 1, &set.tables, set.assignments};
                // The readiness check comes last before execution, because execute_update() goes
                // straight to the tables and uses the transaction without a check of its own.
                if (const mvl_error_t s = check_update_ready(ready); is_error(s)) return s;
                return execute_update(set, context.messages);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
