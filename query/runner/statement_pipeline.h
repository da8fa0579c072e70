// The two halves every statement runs through, and the guards that keep exceptions inside them.
//
// - build_prerequests(): runs a builder; a standard exception escaping it is logged at error
//   level, "exception caught during prerequest building: {}", and becomes 0xE3000002.
// - execute_requests(): runs an execution core; an allocation failure is logged "unable to
//   allocate memory locally: {}" and becomes 0xE3000003, any other standard exception "exception
//   caught during request execution: {}" and 0xE3000002.
// - In both, a refusal meant for the caller keeps its status (keep_refusals): an `api_exception`
//   adds its text to the messages, a status thrown by value is returned as it is, and an error
//   code of the query category (a statement the planning refuses, such as too many time ranges)
//   adds the text it was thrown with and becomes its translated status (0xC2000042 for a
//   malformed query). Otherwise the caller would see an internal error and lose the sentence.
//   Other exceptions pass both guards.
// - run_pipeline(): the builder, then (unless it failed) the execution step. A failed builder
//   empties the pending named expressions; a failed half appends the context's messages, in
//   order, to the environment's. A status without severity bits does not stop the pipeline.
// - execution_step(): binds an empty request set, keeping its refusals as the guards do (DELETE
//   and UPDATE expand their time ranges there); a failed binding returns at once (the type code
//   stays as it was); otherwise the environment is refreshed from the context, takes the
//   statement's type code and the core runs under the execution guard. The refresh comes before
//   the core, since the core's replies go into the environment. The request set lives for the
//   step only.
// Calling thread only.
#pragma once

#include <fmt/format.h>

#include <boost/system/system_error.hpp>
#include <cstdint>
#include <exception>
#include <new>

#include "client/api/api_exception.h"
#include "client/api/library_log.h"
#include "client/api/translate_error.h"
#include "query/runner/query_context.h"
#include "query/runner/statement_messages.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

inline constexpr std::uint8_t error_level = 4;

// Runs `body`; the refusals meant for the caller become their status (above), every other
// exception goes on.
template <class Body>
mvl_error_t keep_refusals(Body&& body, message_list& messages) {
    try {
        return body();
    } catch (const api_exception& e) {
        messages.emplace_back(e.what());
        return e.status();
    } catch (mvl_error_t status) {
        return status;
    } catch (const boost::system::system_error& e) {
        if (e.code().category() != query_category()) throw;
        messages.push_back(query_error_text(e));
        return api::translate_error(e.code(), MVL_ORIGIN_LOCAL_SYSTEM);
    }
}

template <class Builder>
mvl_error_t build_prerequests(Builder&& builder, message_list& messages) {
    try {
        return keep_refusals(builder, messages);
    } catch (const std::exception& e) {
        api::log_line(error_level, fmt::format("exception caught during prerequest building: {}", e.what()));
        return MVL_E_INTERNAL_LOCAL;
    }
}

template <class Core>
mvl_error_t execute_requests(Core&& core, message_list& messages) {
    try {
        return keep_refusals(core, messages);
    } catch (const std::bad_alloc& e) {
        api::log_line(error_level, fmt::format("unable to allocate memory locally: {}", e.what()));
        return MVL_E_NO_MEMORY_LOCAL;
    } catch (const std::exception& e) {
        api::log_line(error_level, fmt::format("exception caught during request execution: {}", e.what()));
        return MVL_E_INTERNAL_LOCAL;
    }
}

inline void append_context_messages(query_context& context) {
    auto& out = context.environment.messages;
    out.insert(out.end(), context.messages.begin(), context.messages.end());
}

template <class Builder, class Step>
mvl_error_t run_pipeline(query_context& context, Builder&& builder, Step&& step) {
    mvl_error_t status = build_prerequests(builder, context.messages);
    if (is_error(status)) {
        context.pending_expressions.clear();
        append_context_messages(context);
        return status;
    }
    status = step();
    if (is_error(status)) append_context_messages(context);
    return status;
}

template <class RequestSet, class Bind, class Core>
mvl_error_t execution_step(query_context& context, std::uint32_t type_code, Bind&& bind, Core&& core) {
    RequestSet set{};
    const mvl_error_t status = keep_refusals([&] { return bind(set); }, context.messages);
    if (is_error(status)) return status;
    context.environment.refresh(context);
    context.environment.statement_type = type_code;
    return execute_requests([&] { return core(set, context.environment); }, context.messages);
}

}  // namespace mvl::query
