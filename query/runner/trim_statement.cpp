/*
 * Runs TRIM by sending one statement per table to the nodes and adding up the two numbers each
 * reply carries. run_trim() hands the pipeline a prerequisite chain and an execution step; the
 * step checks the context, and execute_trim() then gathers the sums and turns them into result
 * columns. The sums are tied to their tables by position alone, so they must follow the iteration
 * order of the context's table set.
 */
#include "query/runner/trim_statement.h"

#include "client/wire/statement_messages.h"
#include "query/planning/group_by_planning.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/result_columns.h"
#include "query/runner/statement_pipeline.h"
#include "query/runner/table_statement_batch.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t trim_statement_type = 17;
constexpr std::int32_t trim_value_type = 2;
// The execution step is a template over a prepared request set. TRIM prepares nothing, so it
// passes this empty type and a preparation that simply succeeds.
struct no_trim_set {};

}  // namespace

mvl_error_t check_trim_ready(const query_context& context) {
    if (context.handle == nullptr || !context.token.is_set() || !context.transaction)
        return MVL_E_INTERNAL_LOCAL;
    return MVL_SUCCESS;
}

// Walks the sums and the set in step, so sums[0] belongs to the first table in set order, and
// stops at the shorter of the two.
void make_trim_result(statement_environment& environment, const std::set<named_table>& tables,
                      const std::vector<client::trim_counts>& sums) {
    auto table = tables.begin();
    for (std::size_t t = 0; t < sums.size() && table != tables.end(); ++t, ++table) {
        add_result_column(environment, table->key, "count", trim_value_type)
            .append(mvl::timespec::null(), static_cast<std::int64_t>(sums[t].count));
        add_result_column(environment, table->key, "bytes", trim_value_type)
            .append(mvl::timespec::null(), static_cast<std::int64_t>(sums[t].bytes));
    }
}

mvl_error_t execute_trim(query_context& context, const ast::parsed_trim& statement) {
    // The sums start at zero, one per table. The decoder captures them by reference, so they must
    // live until the batch has finished.
    std::vector<client::trim_counts> sums(context.tables.size());
    const table_reply_decoder decode = [&sums](std::size_t table, std::uint64_t,
                                               std::span<const std::uint8_t> content) {
        serialization::input_stream in(content);
        client::trim_counts counts;
        // Decoding goes into a local first, so an unreadable reply adds nothing to the sums.
        // Replies of 3 and 4 for one table make a count of 7.
        if (auto ec = client::read_trim_counts(in, counts)) return ec;
        // Each node trimmed only the shards it holds.
        sums[table].count += counts.count;
        sums[table].bytes += counts.bytes;
        return boost::system::error_code{};
    };
    const mvl_error_t status = run_table_statement_batch(context, statement_ids::trim, "trim",
                                                         expand_time_ranges(statement.time_ranges), decode);
    if (status != MVL_SUCCESS) return status;
    make_trim_result(context.environment, context.tables, sums);
    return MVL_SUCCESS;
}

mvl_error_t run_trim(query_context& context, const ast::parsed_trim& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        perform.inputs.declare_columns = declare_trim_columns;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::trim), perform);
    };
    const auto step = [&] {
        return execution_step<no_trim_set>(
            context, trim_statement_type, [](no_trim_set&) { return MVL_SUCCESS; },
            [&](const no_trim_set&, statement_environment&) {
                const mvl_error_t ready = check_trim_ready(context);
                return is_error(ready) ? ready : execute_trim(context, statement);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
