#include "query/execution/symbol_columns.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "client/api/api_exception.h"
#include "client/requests/symbol_name_map.h"
#include "client/wire/grouped_symbol_passes.h"
#include "client/wire/symbol_code_states.h"

namespace mvl::query {

namespace {

bool one_row_per_state(const timestamped_column& column) {
    return column.size() == column.state_store().size();
}

// The rows and states of the column made again from each state as `rewrite` turns it; the
// column changes only once every row is made. Every state had its row, null ones included (a
// group without a value keeps a null row, so that the groups' rows pair by rank): none is dropped,
// and a row of a range keeps its range, by which the tables' rows of one range pair.
template <class Rewrite>
void finalise_again(timestamped_column& column, Rewrite rewrite) {
    timestamped_column out(column.kind_word());
    out.set_aggregation(column.aggregation());
    const std::vector<stored_state>& states = column.state_store();
    const std::vector<std::uint32_t>& ranges = column.row_ranges();
    const bool ranged = ranges.size() == states.size();
    for (std::size_t i = 0; i < states.size(); ++i)
        out.append_result(rewrite(states[i].second), states[i].first, 0, true,
                          ranged ? std::optional<std::uint32_t>(ranges[i]) : std::nullopt);
    column = std::move(out);
}

bool holds_codes(const aggregation_state& state) {
    const std::size_t i = state.index();
    return i == 5 || i == 11 || i == 17 || i == 29;
}

}  // namespace

void collect_symbol_codes(const timestamped_column& column, symbol_column_codes& codes) {
    for (const std::int64_t code : column.rows<int64_rows>().values)
        if (!codes.held.contains(code)) codes.pending.insert(code);
}

void resolve_symbol_column(timestamped_column& column, const symbol_column_codes& codes) {
    const int64_rows& received = column.rows<int64_rows>();
    // Every text is found and copied before the column changes, so a failure leaves it whole.
    buffer_rows texts;
    texts.times = received.times;
    texts.values.reserve(received.values.size());
    for (const std::int64_t code : received.values) {
        if (code == client::null_symbol_code) {
            texts.values.push_back(mvl::make_shared_buffer());
            continue;
        }
        const auto name = codes.names.find(code);
        if (name == codes.names.end())
            throw api_exception(MVL_E_ALIAS_NOT_FOUND, "Could not resolve symbol code {} from symtable '{}'",
                                code, codes.table);
        texts.values.push_back(mvl::make_shared_buffer(name->second.data(), name->second.size()));
    }
    column.reset_storage(storage_kind::buffers);
    column.set_type(5);
    column.reserve(texts.times.size());
    for (std::size_t i = 0; i < texts.times.size(); ++i)
        column.append(texts.times[i], std::move(texts.values[i]));
}

bool holds_result_codes(const timestamped_column& column) {
    if (!one_row_per_state(column)) return false;
    for (const stored_state& s : column.state_store())
        if (holds_codes(s.second)) return true;
    return false;
}

void collect_result_symbols(const timestamped_column& column, symbol_column_codes& codes) {
    client::symbol_resolver found;
    for (const stored_state& s : column.state_store()) client::collect_symbol_codes(s.second, found);
    for (const std::int64_t code : found.wanted)
        if (!codes.held.contains(code)) codes.pending.insert(code);
}

std::optional<std::int64_t> unnamed_result_code(const timestamped_column& column,
                                                const symbol_column_codes& codes) {
    client::symbol_resolver held;
    for (const stored_state& s : column.state_store()) client::collect_symbol_codes(s.second, held);
    for (const std::int64_t code : held.wanted)
        if (!codes.names.contains(code)) return code;
    return std::nullopt;
}

void resolve_result_symbols(timestamped_column& column, const symbol_column_codes& codes) {
    if (const std::optional<std::int64_t> code = unnamed_result_code(column, codes))
        throw api_exception(MVL_E_ALIAS_NOT_FOUND, "Could not resolve symbol code {} from symtable '{}'",
                            *code, codes.table);
    client::symbol_resolver named;
    named.names.insert(codes.names.begin(), codes.names.end());
    finalise_again(column,
                   [&](const aggregation_state& s) { return client::substitute_symbol_codes(s, named); });
}

bool holds_byte_results(const timestamped_column& column) {
    if (!one_row_per_state(column)) return false;
    for (const stored_state& s : column.state_store())
        if (s.second.index() == 3 || s.second.index() == 9) return true;
    return false;
}

void relabel_string_results(timestamped_column& column) {
    finalise_again(column, [](const aggregation_state& s) { return client::relabel_string_state(s); });
}

}  // namespace mvl::query
