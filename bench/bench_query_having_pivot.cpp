// HAVING and PIVOT planning over a selection of 1000 entries, then of 2000: "ns_per_entry"
// should stay the same from 1x to 2x. HAVING names a fixed handful of the entries (by alias and
// by expression), since each selected entry is matched against the whole condition; PIVOT
// selects the PIVOT column and 1000 value columns, plain and aggregated, of one table.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <string>

#include "query/grammar/parse_query.h"
#include "query/planning/having_planning.h"
#include "query/planning/pivot_planning.h"
#include "query/planning/selection_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"

namespace {

constexpr int base_entries = 1000;
constexpr int having_terms = 10;

// The parser's message is dropped, so callers learn only that the text failed; a returned value of
// 0 is the success case.
bool parse(const std::string& text, mvl::query::ast::parsed_statement& statement) {
    std::string message;
    return mvl::query::parse_query(text.data(), text.data() + text.size(), statement, message).value() == 0;
}

// Registers t in the three places of the context filled here: the table names, the left side of
// FROM and the table infos. The name and the info share one key, so their ids agree. The columns
// are symbol at position 0 and c0, c1 and so on at position i + 1, which gives every column the
// queries name an entry here.
void add_table(mvl::query::query_context& context, int columns) {
    const mvl::api::entry_key key("t");
    mvl::query::insert_table_name(context.tables, key);
    context.from.left.tables.insert(mvl::query::identifier("t"));
    mvl::query::table_info info{key.id, key.alias, {}, 0};
    info.columns.emplace("symbol", mvl::query::column_info{0, 0, std::nullopt});
    for (int i = 0; i < columns; ++i)
        info.columns.emplace(fmt::format("c{}", i), mvl::query::column_info{2, i + 1, std::nullopt});
    mvl::query::insert_table_info(context.table_infos, std::move(info));
}

// Queues the parsed items in the order of the select list. The statement is only read, so one
// parse can fill several contexts.
void select_items(mvl::query::query_context& context, const mvl::query::ast::parsed_select& select) {
    for (const auto& item : select.select_list) context.pending_expressions.emplace_back(item);
}

// The selection is named once, outside the timing, and the same context is then planned in every
// round.
void BM_HavingPlanning(benchmark::State& state) {
    const int entries = base_entries * static_cast<int>(state.range(0));
    std::string text = "SELECT ";
    for (int i = 0; i < entries; ++i) text += fmt::format("{}sum(c{}) AS s{}", i == 0 ? "" : ", ", i, i);
    text += " FROM t HAVING ";
    // Spreads the terms evenly over the selection, even ones by alias and odd ones by expression.
    // With 1000 entries this gives s0 > 0 AND sum(c100) < 1 AND s200 > 2, up to sum(c900) < 9.
    // Multiplying before dividing keeps the spacing right when the division is not exact.
    for (int i = 0; i < having_terms; ++i)
        text += fmt::format(fmt::runtime(i % 2 == 0 ? "{}s{} > {}" : "{}sum(c{}) < {}"),
                            i == 0 ? "" : " AND ", i * entries / having_terms, i);
    mvl::query::ast::parsed_statement statement;
    if (!parse(text, statement)) return state.SkipWithError("the query did not parse");
    // The select is a reference into the statement, which must outlive it; std::get throws if
    // another kind of statement was parsed.
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    mvl::query::query_context context(nullptr);
    add_table(context, entries);
    select_items(context, select);
    if (mvl::query::name_selected_expressions(mvl::query::join_type::none, context) != MVL_SUCCESS)
        return state.SkipWithError("the selection was not named");
    bool planned = true;
    double best = 0;
    for (auto _ : state) {
        best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            // Once a round fails, the && skips planning in the later ones, whose times then mean
            // nothing; the error set after the loop marks the run as failed.
            planned = planned && mvl::query::plan_having(select, context) == MVL_SUCCESS;
            benchmark::DoNotOptimize(context.having_condition.index());
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        state.SetIterationTime(best);
    }
    if (!planned) state.SkipWithError("HAVING did not plan");
    state.counters["entries"] = entries;
    state.counters["ns_per_entry"] = best * 1e9 / entries;
}

void BM_PivotPlanning(benchmark::State& state) {
    const int entries = base_entries * static_cast<int>(state.range(0));
    std::string text = "SELECT symbol";
    // Gives symbol, t.c0, max(t.c1), t.c2 and so on: one pivot column followed by as many value
    // columns as there are entries.
    for (int i = 0; i < entries; ++i)
        text += fmt::format(fmt::runtime(i % 2 == 0 ? ", t.c{}" : ", max(t.c{})"), i);
    text += " FROM t PIVOT ON symbol";
    mvl::query::ast::parsed_statement statement;
    if (!parse(text, statement)) return state.SkipWithError("the query did not parse");
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    bool planned = true;
    double best = 0;
    for (auto _ : state) {
        best = 1e9;
        for (int round = 0; round < 3; ++round) {
            // Planning takes the pivoted entries out of the selection: each round starts afresh.
            mvl::query::query_context context(nullptr);
            add_table(context, entries);
            select_items(context, select);
            // Naming comes before the clock starts, so the time covers plan_pivot alone.
            planned = planned && mvl::query::name_selected_expressions(mvl::query::join_type::none,
                                                                       context) == MVL_SUCCESS;
            const auto start = std::chrono::steady_clock::now();
            planned = planned && mvl::query::plan_pivot(select, context) == MVL_SUCCESS;
            benchmark::DoNotOptimize(context.pivot.value_columns.size());
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // The pivot column is not counted among the value columns, so 1000 entries must give
            // exactly 1000.
            planned = planned && context.pivot.value_columns.size() == static_cast<std::size_t>(entries);
        }
        state.SetIterationTime(best);
    }
    if (!planned) state.SkipWithError("PIVOT did not plan");
    state.counters["entries"] = entries;
    state.counters["ns_per_entry"] = best * 1e9 / entries;
}

}  // namespace

// The arguments multiply the base of 1000 entries. Manual time makes the library report the best
// round passed to SetIterationTime, leaving out the setup inside the loop.
BENCHMARK(BM_HavingPlanning)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PivotPlanning)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
