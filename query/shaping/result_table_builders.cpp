#include "query/shaping/result_table_builders.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "client/api/api_exception.h"
#include "query/shaping/row_assembly.h"

namespace mvl::query {

namespace {

std::uint32_t row_width(const std::list<selected_entry>* items) {
    std::uint32_t width = 1;
    if (items == nullptr) return width;
    for (const selected_entry& item : *items)
        if (item.position) width = std::max(width, *item.position + 1);
    return width;
}

void add_table_entries(std::vector<column_entry>& entries, const std::vector<evaluated_item>& items,
                       std::uint32_t table_index) {
    for (const evaluated_item& item : items) {
        if (!item.position)
            throw api_exception(MVL_E_INTERNAL_LOCAL, "result column '{}' without an output position",
                                item.name);
        entries.push_back({item.column, table_index, *item.position});
    }
}

template <class Assemble>
query_result build_rows(const result_table_inputs& inputs, const evaluated_tables& tables,
                        Assemble&& assemble) {
    query_result result;
    result.table_names.reserve(tables.size());
    for (const auto& [name, items] : tables) result.table_names.push_back(name);
    if (inputs.output_names != nullptr) result.column_names = *inputs.output_names;

    row_assembler assembler(result.table_names, inputs.second_names, row_width(inputs.items), inputs.items,
                            inputs.lookups);
    assemble(assembler);
    result.rows = std::move(assembler.rows());
    result.pool = std::move(assembler.pool());

    if (inputs.items == nullptr) return result;
    const bool selects_sub_select = std::any_of(
        inputs.items->begin(), inputs.items->end(),
        [](const auto& item) { return classify_expression(item.expression) == item_class::sub_select; });
    if (selects_sub_select) {
        if (!inputs.sub_selects) throw MVL_E_NOT_IMPLEMENTED;
        if (const mvl_error_t status = inputs.sub_selects(result); is_error(status)) throw status;
    }
    if (const mvl_error_t status = remove_hidden_columns(result, *inputs.items); status != MVL_SUCCESS)
        throw api_exception(status, "a hidden result column outside the result table");
    return result;
}

}  // namespace

query_result build_rows_per_table(const result_table_inputs& inputs, const evaluated_tables& tables) {
    return build_rows(inputs, tables, [&](row_assembler& assembler) {
        std::uint32_t index = 0;
        for (const auto& [name, items] : tables) {
            std::vector<column_entry> entries;
            entries.reserve(items.size());
            add_table_entries(entries, items, index++);
            assembler.add_columns(std::move(entries));
        }
    });
}

query_result build_rows_merged(const result_table_inputs& inputs, const evaluated_tables& tables) {
    return build_rows(inputs, tables, [&](row_assembler& assembler) {
        std::vector<column_entry> entries;
        std::uint32_t index = 0;
        for (const auto& [name, items] : tables) add_table_entries(entries, items, index++);
        assembler.add_columns(std::move(entries));
    });
}

mvl_error_t remove_hidden_columns(query_result& result, const std::list<selected_entry>& items) {
    std::vector<std::uint32_t> hidden;
    for (const selected_entry& item : items)
        if (item.hidden && item.position) hidden.push_back(*item.position);
    if (hidden.empty()) return MVL_SUCCESS;
    std::sort(hidden.begin(), hidden.end());
    hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());

    // Checked before anything moves: a position past a row's end is never erased.
    const std::uint32_t last = hidden.back();
    if (last >= result.column_names.size()) return MVL_E_INTERNAL_LOCAL;
    for (const auto& row : result.rows)
        if (last >= row.size()) return MVL_E_INTERNAL_LOCAL;

    const auto erase_positions = [&hidden](auto& values) {
        std::size_t kept = 0, next = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (next < hidden.size() && hidden[next] == i) {
                ++next;
                continue;
            }
            if (kept != i) values[kept] = std::move(values[i]);
            ++kept;
        }
        values.resize(kept);
    };
    erase_positions(result.column_names);
    for (auto& row : result.rows) erase_positions(row);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
