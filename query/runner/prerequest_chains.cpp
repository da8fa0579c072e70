#include "query/runner/prerequest_chains.h"

#include <array>

#include "query/planning/duplicate_columns.h"
#include "query/planning/statement_transaction.h"
#include "query/runner/tables_info_fetch.h"
#include "query/tree/parsed_statement.h"

namespace mvl::query {

namespace {

using s = prerequest_step;
namespace k = ast::statement_index;

constexpr std::array alter_table{s::duplicate_columns, s::transaction, s::find_sources, s::resolve_tables,
                                 s::table_information};
constexpr std::array analyze{s::transaction, s::find_sources, s::resolve_tables, s::table_information,
                             s::result_columns};
constexpr std::array create_table{s::duplicate_columns};
constexpr std::array delete_{s::transaction,        s::find_sources,      s::resolve_tables,   s::conditions,
                             s::referenced_sources, s::table_information, s::duplicates_clause};
constexpr std::array drop_table{s::transaction, s::find_sources, s::resolve_tables_if_exists};
constexpr std::array insert_table{s::duplicate_columns, s::transaction, s::insert_table,
                                  s::table_information};
constexpr std::array select{s::plan_select};
constexpr std::array show_with_tables{s::transaction, s::find_sources, s::named_tables, s::result_columns};
constexpr std::array show_tables{s::transaction, s::result_columns};
constexpr std::array trim{s::transaction, s::find_sources, s::resolve_tables, s::table_information,
                          s::result_columns};
constexpr std::array grant{s::transaction, s::find_sources, s::named_tables};
constexpr std::array update{s::transaction, s::find_sources,       s::resolve_tables,
                            s::conditions,  s::referenced_sources, s::table_information};
constexpr std::array reload_user_config{s::transaction};

}  // namespace

std::span<const prerequest_step> prerequest_chain(std::size_t kind) noexcept {
    switch (kind) {
        case k::alter_table:
            return alter_table;
        case k::analyze:
            return analyze;
        case k::create_table:
            return create_table;
        case k::delete_:
            return delete_;
        case k::drop_table:
            return drop_table;
        case k::insert_table:
            return insert_table;
        case k::select:
            return select;
        case k::show_grants:
        case k::show_table:
        case k::show_disk_usage:
            return show_with_tables;
        case k::show_tables:
            return show_tables;
        case k::trim:
            return trim;
        case k::grant:
        case k::revoke:
            return grant;
        case k::update:
            return update;
        case k::reload_user_config:
            return reload_user_config;
        default:
            return {};
    }
}

mvl_error_t transaction_step(query_context& context) {
    if (context.token.is_set()) return MVL_SUCCESS;
    return prepare_transaction(*context.handle, context);
}

mvl_error_t table_information_step(query_context& context) {
    if (context.tables.empty()) return MVL_SUCCESS;
    if (!context.token.is_set() || !context.transaction) return MVL_E_INTERNAL_LOCAL;
    tables_info_fetcher fetcher(*context.handle, context);
    return fetch_tables_info(fetcher);
}

mvl_error_t prerequest_performer::operator()(prerequest_step step) {
    query_context& c = *context;
    switch (step) {
        case s::transaction:
            return transaction_step(c);
        case s::table_information:
            return table_information_step(c);
        case s::duplicate_columns:
            return check_duplicate_columns(c.messages, inputs.column_names);
        case s::insert_table:
            if (inputs.table.empty()) return MVL_E_INVALID_ARGUMENT;
            c.tables.clear();
            c.tables.insert({api::entry_key(inputs.table), 0});
            return MVL_SUCCESS;
        default:
            return MVL_E_NOT_IMPLEMENTED;
    }
}

}  // namespace mvl::query
