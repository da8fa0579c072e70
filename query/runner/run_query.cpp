#include "query/runner/run_query.h"

#include "client/api/translate_error.h"
#include "client/requests/table_cache.h"
#include "query/grammar/parse_query.h"
#include "query/runner/abandoned_match.h"
#include "query/runner/market_statement.h"
#include "query/runner/market_statement_checks.h"
#include "query/runner/statement_dispatch.h"
#include "query/shaping/result_builder.h"

namespace mvl::query {

namespace {

constexpr std::uint32_t local_origin = 0xE0000000u;

void hand_out(api::handle& h, query_result r, result_view** result) {
    *result = track_query_result(h, make_query_result(std::move(r)));
}

// The arguments first: a refused one is answered with its message, as a failed statement is.
// The statements themselves answer a failure with an untouched (empty) table.
mvl_error_t run_market(query_context& context, const ast::parsed_statement& statement, query_result& r) {
    message_list& messages = context.environment.messages;
    if (const auto* slippage = std::get_if<ast::parsed_slippage>(&statement)) {
        const mvl_error_t checked = check_slippage_arguments(*slippage, messages);
        if (is_error(checked)) return finish_result(context, r, checked);
        return run_slippage_statement(context, *slippage, r);
    }
    const auto& orderbook = std::get<ast::parsed_orderbook>(statement);
    const mvl_error_t checked = check_orderbook_arguments(orderbook, messages);
    if (is_error(checked)) return finish_result(context, r, checked);
    return run_market_statement(context, orderbook, r);
}

}  // namespace

mvl_error_t finish_result(query_context& context, query_result& result, mvl_error_t status) {
    if (is_error(status)) {
        result = make_error_result(context.environment.join_messages());
        return status;
    }
    return build_result(context, result);
}

mvl_error_t set_error_result(query_context& context, result_view** result, mvl_error_t status) {
    query_result r;
    if (is_error(status))
        r = make_error_result(context.environment.join_messages());
    else
        status = build_result(context, r);
    hand_out(*context.handle, std::move(r), result);
    return status;
}

void hand_out_refusal(api::handle& h, std::string sentence, result_view** result) {
    hand_out(h, make_error_result(std::move(sentence)), result);
}

mvl_error_t run_query(api::handle& h, const char* first, const char* last, result_view** result) {
    *result = nullptr;
    // A SELECT's reads describe its tables from what its planning fetched, not each with a
    // request of its own (an aggregation per selected column otherwise asks the table's owner
    // again). The cache lives for this run only: a retry or the next query fetches afresh.
    client::table_cache described_tables;
    query_context context(&h);
    ast::parsed_statement statement;
    std::string message;
    const boost::system::error_code parsed = parse_query(first, last, statement, message);
    if (!message.empty()) context.environment.messages.push_back(message);
    if (parsed) return set_error_result(context, result, api::translate_error(parsed, local_origin));

    if (std::holds_alternative<ast::parsed_select>(statement)) context.table_cache = &described_tables;

    query_result r;
    mvl_error_t status = MVL_SUCCESS;
    if (std::holds_alternative<ast::parsed_orderbook>(statement) ||
        std::holds_alternative<ast::parsed_slippage>(statement))
        status = run_market(context, statement, r);
    else
        status = finish_result(context, r, dispatch_statement(context, statement));
    if (status == MVL_E_INVALID_REGEX) {
        // Raised where no pattern is at hand (a node's reply, a row filter): said here.
        if (std::optional<std::string> said = abandoned_match_message(statement)) {
            context.environment.messages.push_back(std::move(*said));
            r = make_error_result(context.environment.join_messages());
        }
    }
    hand_out(h, std::move(r), result);
    return status;
}

}  // namespace mvl::query
