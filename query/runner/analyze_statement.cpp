/*
 * Sends an ANALYZE statement to the nodes as a batch over the context's tables, collects the
 * broken shards they report and turns them into two result columns per affected table: shard
 * offset and error count. Replies are gathered in one list per table, indexed by the table's place
 * in the context's table set, and the result is built from the same order after the batch
 * succeeds. A table without broken shards adds no columns.
 */
#include "query/runner/analyze_statement.h"

#include <algorithm>
#include <iterator>

#include "client/requests/statement_replies.h"
#include "client/wire/statement_messages.h"
#include "query/planning/group_by_planning.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/result_columns.h"
#include "query/runner/statement_pipeline.h"
#include "query/runner/table_statement_batch.h"
#include "query/tree/parsed_statement.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t analyze_statement_type = 15;
constexpr std::int32_t shard_offset_type = 3;
constexpr std::int32_t error_count_type = 2;
// Empty because there is nothing to bind: the step reads the statement and context directly.
struct no_analyze_set {};

}  // namespace

// An empty column list stands for `*`; naming even one column is refused.
mvl_error_t check_analyze_columns(const ast::parsed_analyze& statement, query_context& context) {
    if (statement.columns.empty()) return MVL_SUCCESS;
    context.messages.emplace_back("Only 'ANALYZE * FROM ...' is currently implemented.");
    return MVL_E_NOT_IMPLEMENTED;
}

// `found[t]` belongs to the t-th table in the set's iteration order, so both must come from the
// same unchanged set. The lists are sorted in place.
void make_analyze_result(statement_environment& environment, const std::set<named_table>& tables,
                         std::vector<std::vector<client::broken_shard>>& found) {
    auto table = tables.begin();
    for (std::size_t t = 0; t < found.size() && table != tables.end(); ++t, ++table) {
        std::vector<client::broken_shard>& shards = found[t];
        if (shards.empty()) continue;
        // The nodes answer in any order; the rows follow the shards' place in time.
        std::stable_sort(
            shards.begin(), shards.end(), [](const client::broken_shard& a, const client::broken_shard& b) {
                // Compared as signed so that shards before 1970 come first: -1000 held as an
                // unsigned 64-bit value is 18446744073709550616 and would sort after 0.
                return static_cast<std::int64_t>(a.offset_ms) < static_cast<std::int64_t>(b.offset_ms);
            });
        timestamped_column& offsets =
            add_result_column(environment, table->key, "shard offset", shard_offset_type);
        timestamped_column& errors =
            add_result_column(environment, table->key, "error count", error_count_type);
        offsets.reset_storage(storage_kind::timestamps);
        errors.reset_storage(storage_kind::int64);
        offsets.reserve(shards.size());
        errors.reserve(shards.size());
        // Both columns grow in the same pass, so row i of each describes the same shard. The rows
        // stand for shards rather than points in time, hence the null timestamps.
        for (const client::broken_shard& s : shards) {
            offsets.append(mvl::timespec::null(),
                           client::shard_offset_time(static_cast<std::int64_t>(s.offset_ms)));
            errors.append(mvl::timespec::null(), static_cast<std::int64_t>(s.errors.size()));
        }
    }
}

mvl_error_t execute_analyze(query_context& context, const ast::parsed_analyze& statement) {
    if (!context.token.is_set() || context.handle == nullptr) return MVL_E_INTERNAL_LOCAL;
    // Sized before the batch starts, one slot per table, because the decoder indexes it directly
    // and never grows it.
    std::vector<std::vector<client::broken_shard>> found(context.tables.size());
    const table_reply_decoder decode = [&found](std::size_t table, std::uint64_t id,
                                                std::span<const std::uint8_t> content) {
        serialization::input_stream in(content);
        std::vector<client::broken_shard> shards;
        // Decoded into a local list first, so a reply that fails to parse adds nothing to the
        // table's kept shards.
        if (auto ec = client::read_broken_shards(in, shards)) return ec;
        if (shards.empty()) {
            log::log(log::level::debug, "no broken shards for batch client id {}", id);
            return boost::system::error_code{};
        }
        // Every node holds shards of its own: each node's list is kept.
        std::vector<client::broken_shard>& kept = found[table];
        kept.insert(kept.end(), std::make_move_iterator(shards.begin()),
                    std::make_move_iterator(shards.end()));
        return boost::system::error_code{};
    };
    const mvl_error_t status = run_table_statement_batch(context, statement_ids::analyze, "analyze",
                                                         expand_time_ranges(statement.time_ranges), decode);
    // Lists gathered before a failure are dropped here, so a partial analysis never reaches the
    // result.
    if (status != MVL_SUCCESS) return status;
    make_analyze_result(context.environment, context.tables, found);
    return MVL_SUCCESS;
}

mvl_error_t run_analyze(query_context& context, const ast::parsed_analyze& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        perform.inputs.declare_columns = declare_analyze_columns;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::analyze), perform);
    };
    const auto step = [&] {
        return execution_step<no_analyze_set>(
            context, analyze_statement_type, [](no_analyze_set&) { return MVL_SUCCESS; },
            [&](const no_analyze_set&, statement_environment&) {
                // The column check goes first, so a refused statement sends no batch.
                const mvl_error_t checked = check_analyze_columns(statement, context);
                return is_error(checked) ? checked : execute_analyze(context, statement);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
