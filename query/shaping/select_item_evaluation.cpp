/*
 * Makes one pass over the selected entries, skipping repeats, executing each remaining expression
 * and handing its columns to a table_filing, which gives up the finished tables at the end.
 */
#include "query/shaping/select_item_evaluation.h"

#include "query/shaping/table_filing.h"
#include "query/tree/repeated_entries.h"

namespace mvl::query {

select_outcome evaluate_per_table(statement_environment& environment, api::handle* client,
                                  const column_request_table& columns, const table_name_map& table_names,
                                  const std::list<selected_entry>& entries, const group_by_shape& group_by,
                                  bool group_by_table, const client::transaction_token* token) {
    const bool merge_tables = group_by.columns == 0 && !group_by_table;
    const bool merge_by_timestamp = group_by.has_duration();
    // A GROUP BY duration alone leaves the first flag true and clears the second; a GROUP BY
    // column or "$table" clears both.
    table_filing filing(merge_tables, merge_tables && !group_by.has_duration());
    // A second column of an entry printing alike would be merged in as rows of its own.
    repeated_entries evaluated;
    for (const selected_entry& entry : entries) {
        if (evaluated.repeats(entry)) continue;
        expression_outcome outcome = execute_expression(environment, entry.expression, client, columns,
                                                        table_names, merge_tables, merge_by_timestamp, token);
        // Leaving here drops whatever earlier entries had filed, so a caller gets a status or
        // complete tables.
        if (!outcome.has_value()) return select_outcome(outcome.status());
        filing.file(entry, std::move(outcome.value()));
    }
    return select_outcome(std::move(filing).tables());
}

}  // namespace mvl::query
