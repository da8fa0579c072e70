/*
 * Runs the statement pipeline with lambdas as builder, binding and core, and checks the status,
 * messages, log lines and leftover context for the ways a half can end. A pipeline_run does the
 * whole run in its constructor and keeps the context for inspection; raising_run() uses it to
 * raise an exception in one chosen half, and one test calls execution_step() directly. Log lines
 * reach the shared `logged` vector only while a sink_scope is alive, so the scope has to be opened
 * before the run whose lines are checked.
 */
#include "query/runner/statement_pipeline.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace mvl::query;

std::vector<std::string> logged;
void keep(std::uint8_t level, std::string_view text) {
    // std::to_string promotes the level to int, so level 4 is kept as the digit "4" at the front
    // of the line.
    logged.push_back(std::to_string(level) + " " + std::string(text));
}

// Installs keep() for one scope and puts the earlier sink back at its end. `logged` is emptied on
// entry, so a scope opened inside a loop gives each row a log of its own.
struct sink_scope {
    mvl::api::log_sink before;
    sink_scope() : before(mvl::api::set_log_sink(keep)) { logged.clear(); }
    ~sink_scope() { mvl::api::set_log_sink(before); }
};

// Stands in for a statement's request set; execution_step() value-initializes it and hands it to
// the binding and then to the core.
struct empty_set {};

// A pipeline whose builder and core do what the row says, with the context's messages set.
struct pipeline_run {
    query_context context{nullptr};
    bool executed = false;
    mvl_error_t status = MVL_SUCCESS;

    // The pipeline has finished when the constructor returns, so the fields are results and not
    // settings. `bind` is the status the binding returns; an error there keeps the core from
    // running.
    template <class Build, class Core>
    pipeline_run(Build build, Core core, mvl_error_t bind = MVL_SUCCESS) {
        // A message that is there before the run shows that a failed half appends to the
        // environment's messages instead of replacing them.
        context.environment.messages = {"parse"};
        // One pending expression is enough to tell the two failures apart: a failed builder
        // empties the list, a failed step leaves it.
        context.pending_expressions.emplace_back("$table", mvl::query::expression{});
        status = run_pipeline(
            context, [&] { return build(context); },
            [&] {
                // The type code 2 appears in the environment only once the binding has succeeded,
                // so the tests read it to see how far the step came.
                return execution_step<empty_set>(
                    context, 2, [&](empty_set&) { return bind; },
                    [&](empty_set&, statement_environment&) {
                        // Set before the core is called, so a core that throws still counts as
                        // executed.
                        executed = true;
                        return core(context);
                    });
            });
    }
};

// A run whose builder records "recorded" and raises when asked; otherwise the core raises.
pipeline_run raising_run(bool throw_in_builder, const std::function<void()>& raise) {
    // The message is recorded before anything is raised, so the context holds one whichever half
    // fails. When the core is to raise, the builder returns success and the pipeline goes on to
    // the step.
    return pipeline_run(
        [&](query_context& c) {
            c.messages.push_back("recorded");
            if (throw_in_builder) raise();
            return MVL_SUCCESS;
        },
        [&](query_context&) {
            raise();
            return MVL_SUCCESS;
        });
}

TEST(StatementPipeline, GuardsTurnExceptionsIntoStatuses) {
    struct row {
        const char* what;
        bool throw_in_builder;
        std::function<void()> raise;
        mvl_error_t status;
        std::string line;
    };
    // An allocation failure in the builder ends as the general internal error, since
    // build_prerequests() has no handler of its own for it; the same exception from the core
    // becomes MVL_E_NO_MEMORY_LOCAL. In the last row the code is not of the query category, so
    // keep_refusals() throws it on and the outer guard logs it like any other standard exception.
    const row rows[] = {
        {"builder, standard exception", true, [] { throw std::runtime_error("no"); }, MVL_E_INTERNAL_LOCAL,
         "4 exception caught during prerequest building: no"},
        {"builder, allocation", true, [] { throw std::bad_alloc(); }, MVL_E_INTERNAL_LOCAL,
         "4 exception caught during prerequest building: std::bad_alloc"},
        {"core, allocation", false, [] { throw std::bad_alloc(); }, MVL_E_NO_MEMORY_LOCAL,
         "4 unable to allocate memory locally: std::bad_alloc"},
        {"core, standard exception", false, [] { throw std::out_of_range("key not found"); },
         MVL_E_INTERNAL_LOCAL, "4 exception caught during request execution: key not found"},
        {"builder, error code of another layer", true,
         [] {
             throw boost::system::system_error(
                 boost::system::errc::make_error_code(boost::system::errc::io_error), "disk");
         },
         MVL_E_INTERNAL_LOCAL,
         "4 exception caught during prerequest building: disk: " +
             boost::system::errc::make_error_code(boost::system::errc::io_error).what()},
    };
    for (const row& r : rows) {
        sink_scope sink;
        const pipeline_run run = raising_run(r.throw_in_builder, r.raise);
        EXPECT_EQ(run.status, r.status) << r.what;
        // Comparing the whole vector also proves that the guard logs once: a second line would
        // fail the row.
        EXPECT_EQ(logged, std::vector<std::string>{r.line}) << r.what;
        EXPECT_EQ(run.executed, !r.throw_in_builder) << r.what;
        // A failed half appends the context's messages after the parse message; only a failed
        // builder empties the pending expressions.
        EXPECT_EQ(run.context.environment.messages, (std::vector<std::string>{"parse", "recorded"}))
            << r.what;
        EXPECT_EQ(run.context.pending_expressions.empty(), r.throw_in_builder) << r.what;
    }
}

// These exceptions are settled inside keep_refusals(), before the logging handlers of either guard
// can see them, so the status is the refusal's own and the log stays empty.
TEST(StatementPipeline, RefusalsForTheCallerKeepTheirStatusAndText) {
    struct row {
        const char* what;
        bool throw_in_builder;
        std::function<void()> raise;
        mvl_error_t status;
        std::vector<std::string> messages;
    };
    // A status thrown by value brings no text, so those rows end with "recorded". A query error
    // thrown without a text still adds a sentence, the category's own message for its code.
    const row rows[] = {
        {"builder, api exception",
         true,
         [] { throw mvl::api_exception(MVL_E_INVALID_ARGUMENT, "Invalid lookup type: SYMBOL"); },
         MVL_E_INVALID_ARGUMENT,
         {"parse", "recorded", "Invalid lookup type: SYMBOL"}},
        {"core, api exception",
         false,
         [] { throw mvl::api_exception(MVL_E_ALIAS_NOT_FOUND, "Could not find table 'x'."); },
         MVL_E_ALIAS_NOT_FOUND,
         {"parse", "recorded", "Could not find table 'x'."}},
        {"builder, status by value",
         true,
         [] { throw MVL_E_INVALID_ARGUMENT; },
         MVL_E_INVALID_ARGUMENT,
         {"parse", "recorded"}},
        {"core, status by value", false, [] { throw MVL_E_TIMEOUT; }, MVL_E_TIMEOUT, {"parse", "recorded"}},
        {"builder, query error",
         true,
         [] { throw boost::system::system_error(make_error(query_error::malformed), "too many ranges"); },
         MVL_E_INVALID_QUERY,
         {"parse", "recorded", "too many ranges"}},
        {"core, query error",
         false,
         [] { throw boost::system::system_error(make_error(query_error::invalid_regex), "the pattern"); },
         MVL_E_INVALID_REGEX,
         {"parse", "recorded", "the pattern"}},
        {"core, query error without a text",
         false,
         [] { throw boost::system::system_error(make_error(query_error::malformed)); },
         MVL_E_INVALID_QUERY,
         {"parse", "recorded", make_error(query_error::malformed).message()}},
    };
    for (const row& r : rows) {
        sink_scope sink;
        const pipeline_run run = raising_run(r.throw_in_builder, r.raise);
        EXPECT_EQ(run.status, r.status) << r.what;
        EXPECT_TRUE(logged.empty()) << r.what;
        EXPECT_EQ(run.context.environment.messages, r.messages) << r.what;
    }
}

// A binding that expands the statement's time ranges can be refused by them: the refusal keeps
// its status and text, and nothing runs.
TEST(StatementPipeline, ABindingRefusalKeepsItsStatusAndText) {
    // execution_step() is called without run_pipeline() around it, so the refusal's text is found
    // in the context's own messages; copying them to the environment is run_pipeline()'s work.
    query_context context{nullptr};
    const std::uint32_t type_before = context.environment.statement_type;
    bool executed = false;
    const mvl_error_t status = execution_step<empty_set>(
        context, 2,
        [](empty_set&) -> mvl_error_t {
            // The lambda only throws, so its return type is written out; deduced as void, it could
            // not supply the status that keep_refusals() returns.
            throw boost::system::system_error(make_error(query_error::malformed), "too many ranges");
        },
        [&](empty_set&, statement_environment&) {
            executed = true;
            return MVL_SUCCESS;
        });
    EXPECT_EQ(status, MVL_E_INVALID_QUERY);
    EXPECT_EQ(context.messages, std::vector<std::string>{"too many ranges"});
    EXPECT_FALSE(executed);
    EXPECT_EQ(context.environment.statement_type, type_before);
}

TEST(StatementPipeline, StatusesBetweenTheHalves) {
    // Makes a builder that replaces the context's messages with three and returns the given
    // status; three of them let the test see that their order survives the copy.
    const auto recording = [](mvl_error_t status) {
        return [status](query_context& c) {
            c.messages = {"one", "two", "three"};
            return status;
        };
    };
    const auto ok = [](query_context&) { return MVL_SUCCESS; };
    {
        // The step is never called after a failed builder, so the type code keeps its initial
        // value.
        pipeline_run run(recording(MVL_E_ALIAS_NOT_FOUND), ok);
        EXPECT_EQ(run.status, MVL_E_ALIAS_NOT_FOUND);
        EXPECT_FALSE(run.executed);
        EXPECT_EQ(run.context.environment.messages,
                  (std::vector<std::string>{"parse", "one", "two", "three"}));
        EXPECT_EQ(run.context.environment.statement_type, no_statement_type);
    }
    {
        // A builder's outcome without severity bits still executes; a success keeps its messages
        // in the context.
        pipeline_run run(recording(MVL_CREATED), ok);
        // The status is the core's and not the builder's: MVL_CREATED lets the pipeline go on and
        // is then overwritten by the result of the step.
        EXPECT_EQ(run.status, MVL_SUCCESS);
        EXPECT_TRUE(run.executed);
        EXPECT_EQ(run.context.environment.messages, std::vector<std::string>{"parse"});
        EXPECT_EQ(run.context.environment.statement_type, 2u);
    }
    {
        // A failed binding stops the step before the type code is set or the core runs.
        pipeline_run run(ok, ok, MVL_E_COLUMN_NOT_FOUND);
        EXPECT_EQ(run.status, MVL_E_COLUMN_NOT_FOUND);
        EXPECT_FALSE(run.executed);
        EXPECT_EQ(run.context.environment.statement_type, no_statement_type);
        // The builder succeeded here, and a failing step does not touch the pending expressions.
        EXPECT_FALSE(run.context.pending_expressions.empty());
    }
}

}  // namespace
