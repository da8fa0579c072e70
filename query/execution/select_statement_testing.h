// A planned SELECT as the executor and the result builder read it, without planning: a query
// context over named tables with its select items and output names set by hand. ready() binds
// the environment to it (which forgets received columns); columns are added after that.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query::select_statement_testing {

struct select_statement {
    query_context context{nullptr};

    explicit select_statement(const std::vector<std::string>& tables) {
        for (const std::string& t : tables) insert_table_name(context.tables, api::entry_key(t));
        context.where_truth = 1;
        context.environment.statement_type = 1;
    }

    void select(std::string name, expression e, std::uint32_t position, bool hidden = false) {
        if (context.output_names.size() <= position) context.output_names.resize(position + 1);
        if (!hidden) context.output_names[position] = name;
        context.pending_expressions.emplace_back(std::move(name), std::move(e), position, hidden);
    }

    statement_environment& ready() {
        context.environment.refresh(context);
        return context.environment;
    }
    statement_environment& environment() { return context.environment; }

    std::shared_ptr<timestamped_column> add(const std::string& table, const std::string& column,
                                            std::shared_ptr<timestamped_column> rows) {
        context.environment.columns[column_request_testing::plain_request_key(table, column)] = rows;
        return rows;
    }
};

}  // namespace mvl::query::select_statement_testing
