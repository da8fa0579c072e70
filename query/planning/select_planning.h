// The planning of a SELECT: twenty-four rows of steps in a fixed order, run before any request
// leaves the client, each filling members of the query context that later rows and the
// execution read.
//
// - plan_select(): runs the rows below; a guarded row runs only while the status is not an
//   error, a row of two steps runs the second only when the first left no error, and each
//   step's status replaces the status. Rows 4, 5 and 22 are the runner's own steps: they are
//   always entered and return at once after an error. The driver adds no message of its own;
//   its one error is row 7's: tables but no token or no transaction give 0xE3000002.
//
//    1 composed transformations          13 GROUP BY duration, time ranges
//    2 special columns placed            14 output names          (entries selected)
//    3 transaction  (token not set)      15 ORDER BY
//    4 FIND sources            (always)  16 selected columns      (entries selected)
//    5 AS_TABLES sources       (always)  17 ASOF join    (time ranges, an ASOF kind)
//    6 tables resolved                   18 aggregations          (entries selected)
//    7 table information  (tables)       19 WHERE restrictions (a condition or RESTRICT TO)
//    8 selection expanded (items written)20 condition FINDs
//    9 sub-queries                       21 symbol literals       (entries selected)
//   10 GROUP BY             (GROUP BY)   22 table restrictions      (always)
//   11 special-column rules              23 PIVOT                 (PIVOT written)
//   12 PREWHERE, WHERE and RESTRICT TO   24 HAVING
//
// - select_planner: one virtual operation per step, so that a test can record the order; the
//   operations of this class are the real steps. Rows whose planning comes with the statement's
//   execution (23 and 24) leave the context as it is; a SELECT still answers
//   0xF3000011 from its execution until that lands.
// A step may throw; the driver does not catch (the runner's guard does).
// Calling thread only.
#pragma once

#include <list>
#include <vector>

#include "client/api.h"
#include "query/tree/condition.h"
#include "query/tree/join_kinds.h"
#include "query/tree/parsed_select.h"
#include "query/tree/selected_entry.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

class select_planner {
public:
    // The written items are copied (sharing their nodes): placing the special columns reorders
    // the copy, never the parsed statement.
    select_planner(api::handle* h, const ast::parsed_select& select, query_context& context);
    virtual ~select_planner() = default;
    select_planner(const select_planner&) = delete;
    select_planner& operator=(const select_planner&) = delete;

    const ast::parsed_select& select() const noexcept { return select_; }
    const std::list<selected_entry>& items() const noexcept { return items_; }
    query_context& context() const noexcept { return context_; }

    virtual mvl_error_t check_composed_transformations();
    virtual mvl_error_t place_special_columns();
    virtual mvl_error_t prepare_transaction();
    virtual mvl_error_t find_sources_step(mvl_error_t status);
    virtual mvl_error_t as_tables_sources_step(mvl_error_t status);
    virtual mvl_error_t resolve_select_tables();
    virtual mvl_error_t fetch_tables_info();
    virtual mvl_error_t expand_selection();
    virtual mvl_error_t check_subqueries();
    virtual mvl_error_t check_group_by_tables();
    virtual mvl_error_t plan_group_by();
    virtual mvl_error_t check_special_columns();
    virtual mvl_error_t check_prewhere();
    virtual mvl_error_t check_group_by_duration();
    virtual mvl_error_t compute_time_ranges();
    virtual mvl_error_t name_selected_expressions();
    virtual mvl_error_t check_order_by_star();
    virtual mvl_error_t plan_order_by();
    virtual mvl_error_t resolve_selected_columns();
    virtual mvl_error_t plan_asof_join();
    virtual mvl_error_t plan_join_tables();
    virtual mvl_error_t plan_aggregations();
    virtual mvl_error_t plan_where_restrictions();
    // True when some condition holds a FIND; the nodes are kept for run_condition_finds().
    virtual bool collect_condition_finds();
    virtual mvl_error_t run_condition_finds();
    virtual mvl_error_t resolve_symbol_literals();
    virtual mvl_error_t table_restrictions_step(mvl_error_t status);
    virtual mvl_error_t plan_pivot();
    virtual mvl_error_t plan_having();

protected:
    api::handle* handle_;
    const ast::parsed_select& select_;
    query_context& context_;
    std::list<selected_entry> items_;
    std::vector<const find*> condition_finds_;
};

mvl_error_t plan_select(select_planner& planner);

}  // namespace mvl::query
