/*
 * Makes a condition operand of a bound column, choosing by the column's kind and by whether a
 * symbol table is given. Without a table the operand views the bound data, which must therefore
 * outlive it; decoded names are copies and depend on neither the codes nor the table.
 */
#include "query/evaluation/bound_columns.h"

#include <stdexcept>

namespace mvl::query {

namespace {

// Keeps row order and copies a name again for each repeated code. A single unknown code abandons
// the whole column, so no partial result is returned.
condition_value decoded_symbols(std::span<const std::int64_t> codes, const symbol_table& symbols) {
    std::vector<std::string> names;
    names.reserve(codes.size());
    for (const std::int64_t code : codes) {
        const auto found = symbols.find(code);
        if (found == symbols.end()) throw std::out_of_range("key not found");
        names.push_back(found->second);
    }
    return make_value<value_index::str_col>(std::move(names));
}

}  // namespace

condition_value value_of_bound_column(const bound_column& column, const symbol_table* symbols) {
    switch (column.index()) {
        case 0:
            if (symbols != nullptr) return null_truth();
            return make_value<value_index::double_span>(std::get<0>(column));
        case 1:
            if (symbols != nullptr) return decoded_symbols(std::get<1>(column), *symbols);
            return make_value<value_index::int64_span>(std::get<1>(column));
        case 2:
            if (symbols != nullptr) return null_truth();
            return make_value<value_index::ts_span>(std::get<2>(column));
        case 3:
            if (symbols != nullptr) return null_truth();
            return make_value<value_index::blob_view>(std::get<3>(column));
        case 4:
            if (symbols != nullptr) return null_truth();
            return make_value<value_index::bool_bytes>(std::get<4>(column));
        // Takes index 5. A kind added to bound_column without its own case would land here too,
        // and std::get<5> would throw std::bad_variant_access.
        default:
            if (symbols != nullptr) return null_truth();
            return make_value<value_index::str_span>(std::get<5>(column));
    }
}

}  // namespace mvl::query
