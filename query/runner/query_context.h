// The state of one query: what its statement records, names and fetches, and the view of it the
// execution steps receive.
//
// - messages: what went wrong, in order; they become the text of an error result.
// - token and transaction: empty until a statement obtains a token; the transaction is built
//   from it and, still open when replaced or destroyed, released.
// - tables: the tables whose information a statement needs, sorted by name (then the value
//   given by whoever added it), without duplicates; table_infos holds what was fetched for them.
// - table_cache: when set, the fetched descriptions also go there (a cache that outlives the
//   query); null for none.
// - none_entries: the blobs and integers FIND sources found, per FIND; the "$none" fetch lays them
//   out as none_rows.
// A status is an error when any severity bit (0x0F000000) is set; other non-zero statuses are
// outcomes that do not stop a statement.
// - The planning members below the first group are what SELECT planning settles, one statement
//   at a time; each step initialises what it owns. pending_expressions are the selected
//   entries in output order, table_infos the fetched table records.
// - environment: the view the execution and the result builder read; refresh() re-binds it to
//   the context after a statement's binding, so that it shows that statement's plan.
// One thread runs a context; completions that write into it hold the fetch's context lock.
#pragma once

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "client/api.h"
#include "client/network/transaction_token.h"
#include "client/requests/table_cache.h"
#include "client/requests/transaction.h"
#include "client/wire/column_request_key.h"
#include "client/wire/range_requests.h"
#include "query/planner/table_info.h"
#include "query/planner/timestamped_column.h"
#include "query/planning/from_tables.h"
#include "query/planning/join_plan.h"
#include "query/planning/pivot_plan.h"
#include "query/planning/symbol_literals.h"
#include "query/planning/table_restrictions.h"
#include "query/runner/entry_columns.h"
#include "query/runner/statement_messages.h"
#include "query/tree/condition.h"
#include "query/tree/named_expression.h"
#include "query/tree/parsed_delete.h"
#include "query/tree/select_clauses.h"
#include "query/tree/selected_entry.h"
#include "runtime/names/entry_key.h"
#include "runtime/time/calendar.h"
#include "runtime/time/range_generator.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

inline constexpr std::uint32_t severity_bits = 0x0F000000u;
constexpr bool is_error(mvl_error_t status) noexcept {
    return (static_cast<std::uint32_t>(status) & severity_bits) != 0;
}

struct named_table {
    api::entry_key key;
    std::uint32_t value = 0;
    friend bool operator<(const named_table& a, const named_table& b) noexcept {
        return std::tie(a.key.alias, a.value) < std::tie(b.key.alias, b.value);
    }
};

// Inserts the key unless a table of that name is in the set already; true when it did.
bool insert_table_name(std::set<named_table>& tables, api::entry_key key);

// A reference to a column of the table (the table alone when `column` is empty).
identifier column_of_table(const api::entry_key& table, std::string column = {});
identifier column_of_table(const table_info& table, std::string column = {});

inline constexpr std::uint32_t no_statement_type = 19;

// Truth of a condition as planning records it: 1 true, 2 false, 3 depends on the rows; 4 until
// planning has looked at it.
inline constexpr int truth_unplanned = 4;
inline constexpr std::uint8_t no_restriction = 21;

// Per table, the columns a clause names: ordered by column index, one element per index.
struct indexed_column {
    std::uint64_t index = 0;
    std::string name;
};
struct indexed_column_less {
    bool operator()(const indexed_column& a, const indexed_column& b) const noexcept {
        return a.index < b.index;
    }
};
using indexed_column_set = std::set<indexed_column, indexed_column_less>;
using table_columns_map = tsl::robin_map<identifier, indexed_column_set, identifier_hash, identifier_equal>;

// The FIND nodes of the conditions evaluated per table, each with that table's found values, in
// the order they were evaluated.
using table_find_map = tsl::robin_map<identifier, std::vector<find>, identifier_hash, identifier_equal>;

// The columns the nodes sent back for the statement, by what was asked.
using column_request_table =
    tsl::robin_map<column_request_key, std::shared_ptr<timestamped_column>, column_request_key_hash>;

struct query_context;

// Per FROM table (its name), the rows the restriction phase selected, per time range and shard.
using row_selection_map = std::unordered_map<std::string, std::vector<client::ranged_selection>>;

struct order_by_column {
    std::uint64_t position = 0;
    ast::sort_order order = ast::sort_order::asc;
    friend bool operator==(const order_by_column&, const order_by_column&) = default;
};
struct pivot_order_by_entry {
    std::uint32_t place = 0;
    ast::sort_order order = ast::sort_order::asc;
    friend bool operator==(const pivot_order_by_entry&, const pivot_order_by_entry&) = default;
};

// What one table delivers for the statement: each column request with the output position it
// feeds (0xFFFFFFFF: none) and the column's description.
inline constexpr std::uint32_t no_output_position = 0xFFFFFFFFu;
struct planned_column_request {
    std::uint32_t position = no_output_position;
    column_info column;
};
using table_column_requests =
    tsl::robin_map<column_request_key, planned_column_request, column_request_key_hash>;
using table_requests_map =
    std::unordered_map<table_key, table_column_requests, table_key_hash, table_key_equal>;

// The view of a context through which execution and result shaping read the statement's plan.
// References are pointers re-bound by refresh(); null until the first refresh.
struct statement_environment {
    message_list messages;
    std::uint32_t statement_type = no_statement_type;
    const std::vector<time::interval>* time_ranges = nullptr;
    bool timestamp_selected = false;
    bool table_selected = false;
    const time::duration* group_by_duration = nullptr;
    const table_columns_map* group_by_columns = nullptr;
    bool group_by_table = false;
    bool single_qualifier = true;
    int node_truth = truth_unplanned;
    column_request_key restriction;
    table_column_id restriction_by;
    bool restricted = false;
    int joined_truth = truth_unplanned;
    const v0::conditional_expression* joined_condition = nullptr;
    int having_truth = truth_unplanned;
    const v0::conditional_expression* having_condition = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    const std::set<named_table>* tables = nullptr;
    const table_info_records* table_infos = nullptr;
    const std::vector<std::string>* output_names = nullptr;
    const std::list<selected_entry>* selected = nullptr;
    column_request_table columns;
    row_selection_map row_selections;
    // Values fetched for the statement; pool tasks add to it.
    std::atomic<std::uint32_t> extracted_values{0};

    // Re-binds to the context's members and forgets what the previous statement received; the
    // messages, the statement type, OFFSET and LIMIT stay.
    void refresh(const query_context& context);
    // The messages as an error result shows them: one a line.
    std::string join_messages() const;
};

struct query_context {
    explicit query_context(api::handle* h) : handle(h) {}
    query_context(const query_context&) = delete;
    query_context& operator=(const query_context&) = delete;

    message_list messages;
    // Set when the context is built; planning clears it for a statement it could not plan, and
    // DELETE and UPDATE then refuse to run.
    bool planning_flag = true;
    client::transaction_token token;
    std::optional<client::transaction> transaction;
    std::set<named_table> tables;
    table_info_records table_infos;
    client::table_cache* table_cache = nullptr;
    // What FIND sources found that is not a table, and the "$none" rows laid out from it.
    find_groups none_entries;
    mvl::timespec none_read_time{};
    entry_rows none_rows;
    // The selected entries, in output order (SELECT planning, and the "$table" entries of the
    // statements with fixed result columns).
    std::list<selected_entry> pending_expressions;
    std::vector<std::string> output_names;

    // SELECT planning.
    bool timestamp_selected = false;
    bool table_selected = false;
    from_tables from;
    table_find_map table_finds;
    v0::conditional_expression where_condition{true};
    int where_truth = truth_unplanned;
    // The WHERE of an ASOF join; once planned, as the joined rows read it (where_planning.h).
    v0::conditional_expression asof_where_condition{true};
    int asof_where_truth = truth_unplanned;
    // The ASOF WHERE with every column tied to the table that evaluates it.
    v0::conditional_expression asof_where_by_table{true};
    v0::conditional_expression having_condition{true};
    int having_truth = truth_unplanned;
    bool is_asof = false;
    std::uint8_t restriction_kind = no_restriction;
    identifier restriction_column;
    identifier restriction_by_column;
    bool restriction_spans_tables = false;
    bool single_qualifier = true;
    std::vector<time::interval> time_ranges;
    time::duration group_by_duration{};
    table_columns_map group_by_columns;
    bool group_by_table = false;
    duplicate_type where_duplicate_kind = duplicate_type::none;
    table_columns_map where_duplicate_columns;
    // ORDER BY as output positions (from 0) in query order; for PIVOT also by output name, with
    // the place in order_by_columns.
    std::vector<order_by_column> order_by_columns;
    std::unordered_map<std::string, pivot_order_by_entry> pivot_order_by;
    // How many consecutive ORDER BY keys the sort reads as one group; empty: one key a group.
    // A PIVOT that replaces a key by one key per pivot value fills it.
    std::vector<std::uint32_t> order_by_group_sizes;
    pivot_plan pivot;
    // The nodes deliver raw column values and the client aggregates; per table what it delivers.
    bool aggregate_locally = false;
    table_requests_map columns_by_table;
    // The symbol tables the WHERE needs, and the WHERE cut into per-column restrictions.
    loaded_symbol_tables symbol_tables;
    column_restriction_map column_restrictions;
    // The piece written with its table on a column that a piece written without one restricts too:
    // the residue's leaf of each reads its own.
    column_restriction_map qualified_restrictions;
    column_restriction_map default_restrictions;
    std::vector<sub_conditional_expression> restriction_residue;
    // The ASOF join as planned, for the execution and the shaping.
    join_plan join;

    statement_environment environment;
    api::handle* handle;
};

// Forgets the tables an earlier statement on the context resolved (their names, the FROM sides
// and the fetched records): the table steps add to what they find, so a second SELECT would plan
// the first one's tables beside its own.
void forget_statement_tables(query_context& context);

}  // namespace mvl::query
