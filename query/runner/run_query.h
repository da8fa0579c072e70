// run_query(): one query text from parse to registered result, on a fresh context.
//
// - The parse's message, when there is one, is the environment's first message. A failed parse
//   is translated as a local failure (a syntax error 0xC2000042, memory 0xE3000003) and its
//   result is the error result of the messages.
// - Otherwise the statement's pipeline runs; a failure's result is its messages joined one a line,
//   a success's the result its statement built. ORDERBOOK and SLIPPAGE have their arguments
//   checked (a refusal answered like a failed statement), then run through
//   market_statement.h; their failures answer an empty table.
// - The result, when there is one (a message-only result without message is none), is tracked
//   by the handle as "query result" and its view handed out; otherwise *result is null.
// - set_error_result(): the error result of the messages for an error, else the built result.
//   finish_result(): the status a pipeline returned turned into the result's content.
// Calling thread only; every call builds its own context.
#pragma once

#include "client/api.h"
#include "query/runner/query_context.h"
#include "query/shaping/query_result.h"

namespace mvl::query {

mvl_error_t run_query(api::handle& h, const char* first, const char* last, result_view** result);

mvl_error_t set_error_result(query_context& context, result_view** result, mvl_error_t status);
// The result of a text refused before it parsed: the sentence alone, tracked and handed out.
void hand_out_refusal(api::handle& h, std::string sentence, result_view** result);
mvl_error_t finish_result(query_context& context, query_result& result, mvl_error_t status);

}  // namespace mvl::query
