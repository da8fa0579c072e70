// SELECT * over 200 tables of 50 columns each, and over 2x and 4x as many tables: the selection's
// planning (special columns placed, the star expanded into one entry per column, the entries
// named) beside the parse of the same query text measured in the same run ("x_parse" = the
// planning's time / the parse's). Planning is linear in the entries when x_parse stays flat and
// "ns_per_entry" stays the same from 1x to 4x.
// 1000 selected entries over 10 tables, and 2x as many: half unqualified columns that one table
// each has, half aggregations, sorted by four of them; the column resolution, ORDER BY and
// aggregation planning against the parse of the text, read the same way.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <string>

#include "bench/best_of.h"
#include "query/grammar/parse_query.h"
#include "query/planning/aggregation_planning.h"
#include "query/planning/order_by_planning.h"
#include "query/planning/selected_columns.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"

namespace {

// Both benchmarks generate a query text, parse it once, and then plan from that one parsed
// statement again and again. Each planning round fills a new context with table descriptions that
// match the text, so no node is asked for metadata and no round sees what an earlier one left
// behind. The plan lambdas read the clock themselves, which keeps the filling of the context out
// of the result, and the best of three rounds is reported. The parse is timed last, as the
// yardstick for x_parse.
constexpr int base_tables = 200;
constexpr int columns_per_table = 50;

// Needs at least one table, since t0 is written before the loop; 3 gives "SELECT * FROM t0, t1,
// t2". The names must stay the same as those fill_tables registers.
std::string select_text(int tables) {
    std::string text = "SELECT * FROM t0";
    for (int i = 1; i < tables; ++i) text += fmt::format(", t{}", i);
    return text;
}

void fill_tables(mvl::query::query_context& context, int tables) {
    for (int t = 0; t < tables; ++t) {
        const std::string name = fmt::format("t{}", t);
        mvl::query::insert_table_name(context.tables, mvl::api::entry_key(name));
        const mvl::api::entry_key key(name);
        mvl::query::table_info info{key.id, key.alias, {}, 0};
        // The second number runs against the order of the names: c00 gets 50 and c49 gets 1. The
        // zero padding keeps the names themselves in numeric order.
        for (int c = 0; c < columns_per_table; ++c)
            info.columns.emplace(fmt::format("c{:02}", c),
                                 mvl::query::column_info{2, columns_per_table - c, std::nullopt});
        mvl::query::insert_table_info(context.table_infos, std::move(info));
    }
}

void BM_SelectStarPlanning(benchmark::State& state) {
    const int tables = base_tables * static_cast<int>(state.range(0));
    const std::string text = select_text(tables);
    mvl::query::ast::parsed_statement statement;
    std::string message;
    const auto parse = [&] {
        // Clears what the previous run left, as the same statement is parsed into repeatedly.
        statement = {};
        if (mvl::query::parse_query(text.data(), text.data() + text.size(), statement, message))
            state.SkipWithError("the query did not parse");
    };
    parse();
    // Refers into statement, which parse overwrites, so no plan may run after the timed parses
    // below.
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    std::size_t entries = 0;
    const auto plan = [&] {
        // Context and items are rebuilt in each round because planning changes them.
        mvl::query::query_context context(nullptr);
        fill_tables(context, tables);
        std::list<mvl::query::selected_entry> items;
        for (const auto& item : select.select_list) items.emplace_back(item);
        const auto start = std::chrono::steady_clock::now();
        mvl::query::place_special_columns(items, context);
        mvl::query::expand_selection(items, context);
        mvl::query::name_selected_expressions(mvl::query::join_type::none, context);
        entries = context.pending_expressions.size();
        benchmark::DoNotOptimize(context.output_names.data());
        // The duration is computed before the locals are destroyed, so freeing the context is not
        // counted.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double planning = 0;
    for (auto _ : state) {
        // A start value above any real time, so the first round always replaces it.
        planning = 1e9;
        for (int round = 0; round < 3; ++round) planning = std::min(planning, plan());
        state.SetIterationTime(planning);
    }
    const double parsing = mvl::bench::best_seconds_of(3, parse);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["ns_per_entry"] = planning * 1e9 / static_cast<double>(entries);
    state.counters["x_parse"] = planning / parsing;
}

constexpr int entry_tables = 10;
constexpr int base_entries = 1000;

// The first number is the table and the second the place within it: entry 37 is c7_3, the fourth
// column of t7. Different entries never share a name.
std::string column_name(int entry) {
    return fmt::format("c{}_{}", entry % entry_tables, entry / entry_tables);
}

std::string entries_text(int entries) {
    std::string text = "SELECT ";
    for (int i = 0; i < entries; ++i) {
        if (i > 0) text += ", ";
        // Entry 12 becomes c2_1 and entry 13 becomes sum(t3.c3_1). The table index must be the one
        // column_name uses, or the qualified name would point to a table without that column.
        text += i % 2 == 0 ? column_name(i) : fmt::format("sum(t{}.{})", i % entry_tables, column_name(i));
    }
    text += " FROM t0";
    for (int t = 1; t < entry_tables; ++t) text += fmt::format(", t{}", t);
    // The last entries, which every sort key's search reaches last.
    text += fmt::format(" ORDER BY {} DESC, sum({}), {}, 1", column_name(entries - 2),
                        column_name(entries - 1), column_name(entries - 4));
    return text;
}

void fill_entry_tables(mvl::query::query_context& context, int entries) {
    for (int t = 0; t < entry_tables; ++t) {
        const std::string name = fmt::format("t{}", t);
        mvl::query::insert_table_name(context.tables, mvl::api::entry_key(name));
        const mvl::api::entry_key key(name);
        mvl::query::table_info info{key.id, key.alias, {}, 0};
        // Stepping by entry_tables from t gives table t just the entries whose remainder is t:
        // with 1000 entries, t3 holds c3_0 to c3_99. Each unqualified name is therefore found in
        // one table only.
        for (int i = t; i < entries; i += entry_tables)
            info.columns.emplace(column_name(i), mvl::query::column_info{0, i / entry_tables, std::nullopt});
        mvl::query::insert_table_info(context.table_infos, std::move(info));
    }
}

void BM_SelectedEntriesPlanning(benchmark::State& state) {
    const int entries = base_entries * static_cast<int>(state.range(0));
    const std::string text = entries_text(entries);
    mvl::query::ast::parsed_statement statement;
    std::string message;
    const auto parse = [&] {
        statement = {};
        if (mvl::query::parse_query(text.data(), text.data() + text.size(), statement, message))
            state.SkipWithError("the query did not parse");
    };
    parse();
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    bool planned = true;
    const auto plan = [&] {
        mvl::query::query_context context(nullptr);
        fill_entry_tables(context, entries);
        std::list<mvl::query::selected_entry> items;
        for (const auto& item : select.select_list) items.emplace_back(item);
        // Expansion and naming prepare the entries the timed steps work on, and stay before the
        // clock starts because BM_SelectStarPlanning measures them.
        mvl::query::expand_selection(items, context);
        mvl::query::name_selected_expressions(mvl::query::join_type::none, context);
        const auto start = std::chrono::steady_clock::now();
        // The chain stops at the first failure, and planned then stays false, so later rounds skip
        // these calls and their times mean nothing; the check after the loop reports that as an
        // error.
        planned = planned && mvl::query::resolve_selected_columns(select, context) == MVL_SUCCESS &&
                  mvl::query::check_order_by_star(select, context) == MVL_SUCCESS &&
                  mvl::query::plan_order_by(select, context) == MVL_SUCCESS &&
                  mvl::query::plan_aggregations(select, context) == MVL_SUCCESS;
        benchmark::DoNotOptimize(context.columns_by_table.size());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double planning = 0;
    for (auto _ : state) {
        planning = 1e9;
        for (int round = 0; round < 3; ++round) planning = std::min(planning, plan());
        state.SetIterationTime(planning);
    }
    if (!planned) state.SkipWithError("the statement did not plan");
    const double parsing = mvl::bench::best_seconds_of(3, parse);
    state.counters["entries"] = entries;
    state.counters["ns_per_entry"] = planning * 1e9 / entries;
    state.counters["x_parse"] = planning / parsing;
}

}  // namespace

// The arguments are multipliers: 1000 and 2000 entries here, 200, 400 and 800 tables below, which
// is 10,000 to 40,000 columns. Manual time makes the reported figure the one passed to
// SetIterationTime, and one iteration is enough because the rounds repeat inside it.
BENCHMARK(BM_SelectedEntriesPlanning)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);
BENCHMARK(BM_SelectStarPlanning)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
