/*
 * Cuts a WHERE over several tables into one restriction per column plus a residue, and fills in
 * each restriction from the column's table. The build step gathers pieces from the caller's list
 * and from the split, swaps in the table's own FIND nodes, adds the column and RESTRICT TO details
 * and files the result under the table-qualified column. Requested columns get their defaults
 * last, because that pass checks which columns already have a piece. All results and messages go
 * into the query context, which is not cleared here, so entries left from an earlier run would
 * count as pieces of the same column.
 */
#include "query/planning/table_restrictions.h"

#include <fmt/format.h>

#include "query/planner/condition_dependencies.h"
#include "query/planner/table_binding.h"
#include "query/runner/query_context.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_printer.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// Gives a requested column the identifier form the restriction maps are keyed by, so it can be
// looked up among the filed pieces.
identifier reference_of(const table_column_id& c) {
    identifier id;
    id.table_identity = c.table_id;
    id.table = c.table;
    id.column = c.column;
    return id;
}

void fill_column(column_restriction& r, const table_info& table, const column_info& column) {
    r.table_value = table.shard_size;
    r.column_type = static_cast<std::uint8_t>(column.type);
    r.column_index = static_cast<std::uint64_t>(column.index);
    r.column_symtable = column.symbol_table;
}

// A restriction made for a column of `table`, the RESTRICT TO part taken from that table.
std::pair<column_restriction, mvl_error_t> restriction_in_table(query_context& context,
                                                                const table_info& table,
                                                                const column_info& column, condition c) {
    // Comes first because it creates the restriction; fill_column then writes other fields of it.
    // On failure the message is already in the context.
    auto [r, status] = restrict_to_info(context, table.columns);
    if (status != MVL_SUCCESS) return {column_restriction{}, status};
    fill_column(r, table, column);
    r.condition = std::move(c);
    return {std::move(r), MVL_SUCCESS};
}

// Hands the status back so that a caller can report and return in one statement.
mvl_error_t cannot_cut(query_context& context, mvl_error_t status) {
    context.messages.emplace_back("Cannot cut the WHERE condition into per-column restrictions.");
    return status;
}

// A column's pieces written without a table (given to every table with the column) and the one
// written with its table are filed apart: the residue reads each leaf's own restriction and so
// joins them as the WHERE does. The split's order files the former first; a column restricted
// by two pieces of one kind cannot be cut.
mvl_error_t file_restriction(query_context& context, const identifier& column, column_restriction&& r,
                             bool written_with_table) {
    // try_emplace does not move from `r` when the key exists, so the next line can still file it
    // whole. With pieces on a and then t1.a, the first is filed here under t1.a and the second in
    // qualified_restrictions; another piece on t1.a fits neither map.
    if (context.column_restrictions.try_emplace(column, std::move(r)).second) return MVL_SUCCESS;
    if (written_with_table && context.qualified_restrictions.try_emplace(column, std::move(r)).second)
        return MVL_SUCCESS;
    log::log(log::level::debug, "column {} is restricted in two separate places: not implemented",
             identifier_text(column));
    return cannot_cut(context, MVL_E_NOT_IMPLEMENTED);
}

}  // namespace

// Serves as a size hint for reserve in this file, not as a limit.
std::size_t count_column_requests(const query_context& context) {
    std::size_t n = 0;
    for (const auto& [table, requests] : context.columns_by_table) n += requests.size();
    return n;
}

condition condition_for_table(const query_context& context, const identifier& table, const condition& c) {
    // Just the table name of `table` is read, so callers may pass a column's identifier. A table
    // without FINDs of its own gets a plain copy.
    const auto entry = context.table_finds.find(column_of_table(api::entry_key(table.table)));
    if (entry == context.table_finds.end()) return c;
    return condition_for_table(entry->second, c);
}

condition condition_for_table(std::span<const find> finds, const condition& c) {
    if (finds.empty()) return c;
    // Rebuilt where a FIND changes.
    using result = std::optional<condition>;
    // The two optional levels differ: an empty outer one means the node has operands to visit, an
    // empty inner one a leaf that stays as it is, and a filled inner one its replacement.
    const auto leaf = [&](const condition& t) -> std::optional<result> {
        if (const auto* f = std::get_if<find>(&t)) {
            // FINDs match on their request conditions alone and the first match wins; one without
            // a match keeps its node.
            for (const find& own : finds)
                if (own.request.conditions == f->request.conditions) return result(condition(own));
            return result();
        }
        if (tree_walk::operands_of(t).count == 0) return result();
        return std::nullopt;
    };
    const auto node = [](const condition&, const auto& v, std::span<result> operands) -> result {
        return rebuilt_where_changed(v, operands);
    };
    result out = tree_walk::rebuild<result>(c, leaf, node);
    // An empty result at the root means that nothing was replaced, so the original is copied.
    return out ? std::move(*out) : c;
}

std::pair<column_restriction, mvl_error_t> restrict_to_info(query_context& context,
                                                            const column_map& columns) {
    column_restriction r;
    if (context.restriction_kind == no_restriction) return {std::move(r), MVL_SUCCESS};
    // Looked up in the given table, since type, index and symbol table may differ between tables.
    // Every table that gets a restriction must therefore have the RESTRICT TO column, or the step
    // ends here.
    const auto column = columns.find(context.restriction_column.column);
    if (column == columns.end()) {
        context.messages.push_back(
            fmt::format("Could not find column '{}'.", context.restriction_column.column));
        return {column_restriction{}, MVL_E_COLUMN_NOT_FOUND};
    }
    if (context.restriction_by_column.column != "$timestamp") {
        context.messages.push_back(
            fmt::format("Unsupported restriction by column '{}'.", context.restriction_by_column.column));
        return {column_restriction{}, MVL_E_NOT_IMPLEMENTED};
    }
    r.restrict_kind = context.restriction_kind;
    r.restrict_type = static_cast<std::uint8_t>(column->second.type);
    r.restrict_index = static_cast<std::uint64_t>(column->second.index);
    r.restrict_symtable = column->second.symbol_table;
    return {std::move(r), MVL_SUCCESS};
}

std::pair<column_restriction, mvl_error_t> make_column_restriction(query_context& context,
                                                                   const identifier& column, condition c) {
    const table_info* table = find_table_info(context.table_infos, column.table);
    if (table == nullptr) {
        context.messages.push_back(fmt::format("Could not find table '{}'.", column.table));
        return {column_restriction{}, MVL_E_ALIAS_NOT_FOUND};
    }
    const column_info* info = find_column_info(*table, column.column);
    if (info == nullptr) {
        context.messages.push_back(fmt::format("Could not find column '{}'.", column.column));
        return {column_restriction{}, MVL_E_COLUMN_NOT_FOUND};
    }
    // The condition is moved on only after both look-ups have succeeded.
    return restriction_in_table(context, *table, *info, std::move(c));
}

mvl_error_t build_table_restrictions(query_context& context, restriction_work_list& work) {
    const std::size_t n = count_column_requests(context);
    work.reserve(n);
    context.default_restrictions.reserve(n);
    context.restriction_residue.reserve(n);
    // With a single qualifier nothing is split: `work` holds what the caller put there, and the
    // residue receives just the bare references added at the end.
    if (!context.single_qualifier) {
        column_restrictions pieces;
        try {
            annotate_dependencies(context.where_condition);
            // The split's residue is the first entry and the bare references follow it. Pieces go
            // to a local first, so a split that throws adds nothing to `work`.
            context.restriction_residue.push_back(split_condition(context.where_condition, pieces));
        } catch (mvl_error_t status) {
            // The split logs why at debug level only; the query still says what failed.
            return cannot_cut(context, status);
        }
        for (auto& [column, c] : pieces) work.push_back({column, std::move(c)});
    }
    context.column_restrictions.reserve(n);
    // Pieces are read, not used up: one without a table may be copied into several restrictions.
    for (const restriction_piece& piece : work) {
        if (!piece.column.table.empty()) {
            auto [r, status] = make_column_restriction(
                context, piece.column, condition_for_table(context, piece.column, piece.condition));
            if (status != MVL_SUCCESS) return status;
            if (const mvl_error_t filed = file_restriction(context, piece.column, std::move(r), true);
                filed != MVL_SUCCESS)
                return filed;
            continue;
        }
        for (const table_info& t : context.table_infos) {
            const column_info* info = find_column_info(t, piece.column.column);
            // A table lacking the column is passed over, whereas a piece that names its table ends
            // the step when the column is missing.
            if (info == nullptr) continue;
            // The key names the table, so a piece on a held by t1 and t2 is filed twice, as t1.a
            // and t2.a, each with its own table's type and index.
            const identifier column = column_of_table(t, piece.column.column);
            auto [r, status] = restriction_in_table(context, t, *info,
                                                    condition_for_table(context, column, piece.condition));
            if (status != MVL_SUCCESS) return status;
            if (const mvl_error_t filed = file_restriction(context, column, std::move(r), false);
                filed != MVL_SUCCESS)
                return filed;
        }
    }
    for (const auto& [table, requests] : context.columns_by_table)
        for (const auto& [key, request] : requests) {
            const identifier column = reference_of(key.column);
            // Checking this one map is enough: a piece enters qualified_restrictions only when
            // column_restrictions already holds the column.
            if (!context.column_restrictions.contains(column))
                context.restriction_residue.emplace_back(column);
            // The condition true stands for no limit. The default is made even for a column that
            // has a piece, since it lives in a map of its own.
            auto [r, status] = make_column_restriction(context, column, condition(true));
            if (status != MVL_SUCCESS) return status;
            context.default_restrictions.try_emplace(column, std::move(r));
        }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
