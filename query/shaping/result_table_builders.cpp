/*
 * Assembles a query's result table from evaluated columns. Both public builders run the same
 * template and differ only in the passes they hand it: one pass per table, or a single pass over
 * the columns of all tables. The template decides how many rows need building, runs the passes,
 * moves rows and pool into the result, fills sub-select cells and drops hidden columns last. Until
 * that last step rows keep their hidden cells, so sort keys given for finished rows are mapped to
 * full-width positions.
 */
#include "query/shaping/result_table_builders.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "client/api/api_exception.h"
#include "query/shaping/row_assembly.h"

namespace mvl::query {

namespace {

// The highest output position plus one, hidden items included, and never less than 1: positions 0
// and 4 give 5.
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

// The keeper of the request's first rows over rows of `width` cells before the hidden columns go,
// or none when every row must be built and held.
std::unique_ptr<first_rows_keeper> first_rows_keeper_for(const result_table_inputs& inputs,
                                                         std::uint32_t width) {
    const first_rows_request* request = inputs.first_rows;
    if (request == nullptr || request->count == 0 || request->keys.empty()) return nullptr;
    std::vector<bool> hidden(width, false);
    if (inputs.items != nullptr)
        for (const selected_entry& item : *inputs.items)
            if (item.hidden && item.position && *item.position < width) hidden[*item.position] = true;
    // A finished row's position p is the (p+1)-th position that is not hidden.
    std::vector<std::uint32_t> shown;
    for (std::uint32_t p = 0; p < width; ++p)
        if (!hidden[p]) shown.push_back(p);
    std::vector<order_by_column> keys(request->keys.begin(), request->keys.end());
    // With width 4 and position 1 hidden, shown is {0, 2, 3}, so key 1 becomes position 2. A key
    // past the visible columns gives no keeper, and all rows are built.
    for (order_by_column& key : keys) {
        if (key.position >= shown.size()) return nullptr;
        key.position = shown[static_cast<std::size_t>(key.position)];
    }
    return std::make_unique<first_rows_keeper>(
        std::move(keys), std::vector<std::uint32_t>(request->group_sizes.begin(), request->group_sizes.end()),
        request->count);
}

// `passes` makes the assembler's passes, in the order their rows come.
template <class Passes>
query_result build_rows(const result_table_inputs& inputs, const evaluated_tables& tables,
                        Passes&& assemble) {
    query_result result;
    result.table_names.reserve(tables.size());
    // The names take the iteration order of tables, the same order in which the builders number
    // their tables, so a column entry's table index fits this list.
    for (const auto& [name, items] : tables) result.table_names.push_back(name);
    if (inputs.output_names != nullptr) result.column_names = *inputs.output_names;

    const bool selects_sub_select =
        inputs.items != nullptr &&
        std::any_of(inputs.items->begin(), inputs.items->end(), [](const auto& item) {
            return classify_expression(item.expression) == item_class::sub_select;
        });
    const std::uint32_t width = row_width(inputs.items);
    row_assembler assembler(result.table_names, inputs.second_names, width, inputs.items, inputs.lookups);
    // Sub-select cells are filled once the rows exist, and may be keys: then every row is built.
    std::unique_ptr<first_rows_keeper> keeper =
        selects_sub_select ? nullptr : first_rows_keeper_for(inputs, width);
    // Read now, because the move below empties the pointer.
    const bool kept = keeper != nullptr;
    assembler.keep_first_rows(std::move(keeper));
    // Without keys the first rows are those built first: the others are never built.
    std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
    if (inputs.first_rows != nullptr && inputs.first_rows->keys.empty() && inputs.first_rows->count != 0)
        cap = inputs.first_rows->count;
    assembler.keep_rows_up_to(cap);
    std::vector<row_assembler::column_pass> passes = assemble(assembler);
    if (!kept) {
        // The rows of every pass first, so that their block is made once.
        std::uint64_t rows = 0;
        // The sum stops once it reaches the cap: with a cap of 10 and passes of 6, 8 and 5 rows it
        // ends at 14, and 10 rows are reserved.
        for (auto pass = passes.begin(); pass != passes.end() && rows < cap; ++pass)
            rows += assembler.rows_of(*pass);
        assembler.reserve_rows(static_cast<std::size_t>(std::min(rows, cap)));
    }
    for (const row_assembler::column_pass& pass : passes) {
        if (assembler.full()) break;
        assembler.add_pass(pass);
    }
    passes.clear();
    result.rows = std::move(assembler.rows());
    result.pool = std::move(assembler.pool());

    if (inputs.items == nullptr) return result;
    // Sub-selects run before the hidden columns go, so they get the result with its cells still at
    // their selected positions.
    if (selects_sub_select) {
        // These statuses are thrown as bare mvl_error_t values, unlike the api_exception below, so
        // both types can leave this function.
        if (!inputs.sub_selects) throw MVL_E_NOT_IMPLEMENTED;
        if (const mvl_error_t status = inputs.sub_selects(result); is_error(status)) throw status;
    }
    if (const mvl_error_t status = remove_hidden_columns(result, *inputs.items); status != MVL_SUCCESS)
        throw api_exception(status, "a hidden result column outside the result table");
    return result;
}

}  // namespace

// Rows come table by table in the order of tables. The index advances for a table without items
// too, which keeps it in step with the table names.
query_result build_rows_per_table(const result_table_inputs& inputs, const evaluated_tables& tables) {
    return build_rows(inputs, tables, [&](const row_assembler& assembler) {
        std::vector<row_assembler::column_pass> passes;
        passes.reserve(tables.size());
        std::uint32_t index = 0;
        for (const auto& [name, items] : tables) {
            std::vector<column_entry> entries;
            entries.reserve(items.size());
            add_table_entries(entries, items, index++);
            passes.push_back(assembler.make_pass(std::move(entries)));
        }
        return passes;
    });
}

// All tables' columns share one pass, where the table index still tells which table an entry came
// from.
query_result build_rows_merged(const result_table_inputs& inputs, const evaluated_tables& tables) {
    return build_rows(inputs, tables, [&](const row_assembler& assembler) {
        std::vector<column_entry> entries;
        std::uint32_t index = 0;
        for (const auto& [name, items] : tables) add_table_entries(entries, items, index++);
        std::vector<row_assembler::column_pass> passes;
        passes.push_back(assembler.make_pass(std::move(entries)));
        return passes;
    });
}

mvl_error_t remove_hidden_columns(query_result& result, const std::list<selected_entry>& items) {
    std::vector<std::uint32_t> hidden;
    for (const selected_entry& item : items)
        if (item.hidden && item.position) hidden.push_back(*item.position);
    if (hidden.empty()) return MVL_SUCCESS;
    // Sorting and removing duplicates serve the walks below, which compare just the next hidden
    // position. With {1, 1, 3} a walk would wait at the second 1 and keep column 3.
    std::sort(hidden.begin(), hidden.end());
    hidden.erase(std::unique(hidden.begin(), hidden.end()), hidden.end());

    // Checked before anything moves: a position past a row's end is never erased.
    const std::uint32_t last = hidden.back();
    // As the list is sorted, checking its last entry covers the others.
    if (last >= result.column_names.size()) return MVL_E_INTERNAL_LOCAL;
    // A table without rows may not have a width yet; remove_columns ignores positions beyond it.
    if (!result.rows.empty() && last >= result.rows.width()) return MVL_E_INTERNAL_LOCAL;

    const auto erase_positions = [&hidden](auto& values) {
        std::size_t kept = 0, next = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (next < hidden.size() && hidden[next] == i) {
                ++next;
                continue;
            }
            // Skips self-moves, which could empty a value that stays in place. For four names with
            // position 1 hidden, the third and fourth move down by one and the list shrinks to 3.
            if (kept != i) values[kept] = std::move(values[i]);
            ++kept;
        }
        values.resize(kept);
    };
    erase_positions(result.column_names);
    result.rows.remove_columns(hidden);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
