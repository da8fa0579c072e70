// Fixture of the PIVOT tests: a context over FROM tables whose requested columns are put by
// hand, the PIVOT column and its value columns recorded as planning records them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "query/execution/column_request_testing.h"
#include "query/runner/query_context.h"

namespace mvl::query::pivot_testing {

struct pivot_fixture {
    query_context context{nullptr};

    explicit pivot_fixture(std::string pivot_column, std::int8_t type) {
        context.pivot.column = std::move(pivot_column);
        context.pivot.column_type = type;
    }
    // A FROM table with its PIVOT column and value columns, each a requested column.
    void table(const std::string& name, std::shared_ptr<timestamped_column> pivot,
               std::vector<std::pair<std::string, std::shared_ptr<timestamped_column>>> values) {
        context.from.left.tables.insert(identifier(name));
        context.environment.columns[column_request_testing::plain_request_key(name, context.pivot.column)] =
            std::move(pivot);
        for (auto& [column, rows] : values) {
            context.pivot.value_columns.push_back(identifier(name, column));
            context.environment.columns[column_request_testing::plain_request_key(name, column)] =
                std::move(rows);
        }
    }
    const timestamped_column* column(const std::string& table, const std::string& name) const {
        const auto found =
            context.environment.columns.find(column_request_testing::plain_request_key(table, name));
        return found == context.environment.columns.end() ? nullptr : found->second.get();
    }
};

}  // namespace mvl::query::pivot_testing
