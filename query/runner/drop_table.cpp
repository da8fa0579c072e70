/*
 * Drops tables in parallel: workers take table names from a shared counter, and each removes its
 * table in a transaction of its own. The workers share an atomic status, an atomic flag for any
 * removal and a message list behind a mutex. These are read or handed back only after the workers
 * have been joined. One table's failure does not stop the others.
 */
#include "query/runner/drop_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "client/api/retry_policy.h"
#include "client/api/timestamps.h"
#include "client/requests/entry_removal.h"
#include "client/requests/transaction.h"
#include "client/requests/transaction_end.h"
#include "query/runner/prerequest_chains.h"
#include "query/runner/statement_pipeline.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t drop_table_type = 4;

}  // namespace

void shared_messages::push(std::string text) {
    // The lock covers just the append; callers format their text before they get here, so workers
    // do not wait on each other's formatting.
    const std::lock_guard lock(mutex_);
    messages_->push_back(std::move(text));
}

mvl_error_t drop_one_table(api::handle& h, const std::string& table, bool if_exists,
                           shared_messages& messages, bool& removed) {
    const api::entry_key key(table);
    client::transaction_token token;
    mvl_error_t status = client::acquire_timestamp(token, h, key.id, false, true);
    if (!is_error(status)) {
        client::transaction t(h, std::move(token));
        // The removal is evaluated as an argument, so it runs first and its status decides how the
        // transaction ends. The status kept is that of the end, so a failed commit counts as a
        // failed drop.
        status = client::end_transaction(
            t, client::remove_table_entry(h, t, key, client::entry_type_codes::table));
    }
    if (!is_error(status)) {
        // Set only after the transaction ended without error; a missing table tolerated below
        // leaves it false and so does not make the statement unrepeatable.
        removed = true;
        return MVL_SUCCESS;
    }
    if (status == MVL_E_ALIAS_NOT_FOUND) {
        if (if_exists) return MVL_SUCCESS;
        messages.push(fmt::format("Could not find table '{}'.", table));
        return status;
    }
    messages.push(fmt::format("Could not drop table '{}'.", table));
    return status;
}

mvl_error_t execute_drop_table(const drop_table_request_set& set, message_list& messages) {
    shared_messages shared(messages);
    std::atomic<mvl_error_t> status{MVL_SUCCESS};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> any_removed{false};
    const auto work = [&] {
        // fetch_add gives each index to one worker. With 3 tables and 2 workers, indexes 0, 1 and
        // 2 are worked on, and the draws of 3 and 4 end the two loops.
        for (std::size_t i = next.fetch_add(1); i < set.tables.size(); i = next.fetch_add(1)) {
            bool removed = false;
            const mvl_error_t s = drop_one_table(*set.handle, set.tables[i], set.if_exists, shared, removed);
            if (removed) any_removed = true;
            // A success never overwrites a stored failure.
            if (s != MVL_SUCCESS) status.exchange(s);
        }
    };
    // At least one worker, but no more than there are tables: 8 query threads and 3 tables give 3,
    // a thread count of 0 gives 1, and an empty table list gives none.
    const std::size_t threads =
        std::min<std::size_t>(std::max<std::uint32_t>(set.handle->query_threads(), 1), set.tables.size());
    {
        // The enclosing block matters: destroying the jthreads joins them, so the flag and status
        // are final when read below, and the locals captured by reference outlive their users.
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (std::size_t i = 0; i < threads; ++i) pool.emplace_back(work);
    }
    // Run again after a conflict, the statement would find the tables it dropped missing.
    if (any_removed) api::note_attempt_may_have_written();
    return status.load();
}

mvl_error_t run_drop_table(query_context& context, const ast::parsed_drop_table& statement) {
    const auto build = [&] {
        prerequest_performer perform{&context, {}};
        perform.inputs.tables = &statement.tables;
        perform.inputs.if_exists = statement.if_exists;
        return run_prerequest_chain(prerequest_chain(ast::statement_index::drop_table), perform);
    };
    const auto step = [&] {
        return execution_step<drop_table_request_set>(
            context, drop_table_type,
            [&](drop_table_request_set& set) {
                set.handle = context.handle;
                set.if_exists = statement.if_exists;
                set.tables.reserve(context.tables.size());
                // Names come from the context's resolved tables, not from the statement, and are
                // copied into the set, which the workers then only read.
                for (const named_table& t : context.tables) set.tables.push_back(t.key.alias);
                return MVL_SUCCESS;
            },
            [&](const drop_table_request_set& set, statement_environment&) {
                return execute_drop_table(set, context.messages);
            });
    };
    return run_pipeline(context, build, step);
}

}  // namespace mvl::query
