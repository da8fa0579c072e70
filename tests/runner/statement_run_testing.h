// One statement through mvl_query on a stand-in ring: its status, its message text and its rows as
// the statement files write them; or one statement dispatched on a context the test keeps, whose
// result columns it then reads.
#pragma once

#include <string>
#include <vector>

#include "query/grammar/parse_query.h"
#include "query/runner/statement_dispatch.h"
#include "tests/entries/entry_ring_testing.h"
#include "tests/support/result_text.h"

namespace mvl::query::testing {

struct ran {
    mvl_error_t status = MVL_SUCCESS;
    std::string message;
    std::vector<std::string> rows;
};

inline ran query(entries::testing::entry_ring& r, const std::string& text) {
    mvl_query_result_t* result = nullptr;
    ran out;
    out.status = mvl_query(r.opened.h, text.c_str(), &result);
    if (result != nullptr) {
        if (result->message != nullptr) out.message.assign(result->message, result->message_length);
        out.rows = mvl::testing::row_texts(*result);
        mvl_release(r.opened.h, result);
    }
    return out;
}

inline mvl_error_t run_statement(query_context& context, const std::string& text) {
    ast::parsed_statement statement;
    std::string message;
    if (parse_query(text.data(), text.data() + text.size(), statement, message)) return MVL_E_INVALID_QUERY;
    return dispatch_statement(context, statement);
}

// The column the statement added for (table, column), or null.
inline const timestamped_column* result_column(const query_context& context, const std::string& table,
                                               const std::string& column) {
    column_request_key key;
    key.column.table = table;
    key.column.column = column;
    const auto it = context.environment.columns.find(key);
    return it == context.environment.columns.end() ? nullptr : it->second.get();
}

}  // namespace mvl::query::testing
