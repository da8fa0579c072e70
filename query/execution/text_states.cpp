/*
 * Picks the route by symbol table first and by type second, so a column with a symbol table never
 * reaches the STRING test.
 */
#include "query/execution/text_states.h"

#include "client/requests/grouped_symbols.h"
#include "client/wire/grouped_symbol_passes.h"
#include "query/tree/value_kinds.h"

namespace mvl::query {

mvl_error_t show_text_states(api::handle& h, const column_info& column,
                             std::vector<aggregation_state>& states) {
    if (column.symbol_table) return client::name_symbol_codes(h, *column.symbol_table, states);
    // Each state is replaced in place, and this route reports no error.
    if (column.type == static_cast<std::int8_t>(kernel::column_type::string))
        for (aggregation_state& s : states) s = client::relabel_string_state(s);
    return MVL_SUCCESS;
}

}  // namespace mvl::query
