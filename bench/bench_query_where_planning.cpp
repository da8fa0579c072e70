// A 30-condition WHERE over 3 tables (unqualified columns that one table each has, a column all
// three share, symbol comparisons, a FIND) with a RESTRICT TO: the WHERE and RESTRICT TO checks
// beside the parse of the same query text in the same run ("x_parse" = the checks' time / the
// parse's). The same text with 2x as many conditions shows whether the checks stay linear:
// "ns_per_condition" should stay the same from 1x to 2x.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/best_of.h"
#include "query/grammar/parse_query.h"
#include "query/planning/condition_planning.h"
#include "query/planning/select_planning.h"
#include "query/planning/where_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"

namespace {

constexpr int base_conditions = 30;

std::string where_text(int conditions) {
    std::string text = "SELECT a0 FROM t0, t1, t2 WHERE ";
    for (int i = 0; i < conditions; ++i) {
        if (i > 0) text += i % 5 == 0 ? " OR " : " AND ";
        switch (i % 5) {
            case 0:
                text += fmt::format("a{} > {}", i % 3, i);
                break;
            case 1:
                text += fmt::format("(p{} + 1) < {}.5", i % 3, i);
                break;
            case 2:
                text += fmt::format("sym{} = 'S{}'", i % 3, i);
                break;
            case 3:
                text += fmt::format("k >= {}", i);
                break;
            default:
                text += fmt::format("s{} IN FIND(TAG='tag{}')", i % 3, i);
                break;
        }
    }
    return text + " RESTRICT TO max(k)";
}

void fill_tables(mvl::query::query_context& context) {
    for (int t = 0; t < 3; ++t) {
        const std::string name = fmt::format("t{}", t);
        const mvl::api::entry_key key(name);
        mvl::query::table_info info{key.id, key.alias, {}, 0};
        info.columns.emplace(fmt::format("a{}", t), mvl::query::column_info{2, 0, std::nullopt});
        info.columns.emplace(fmt::format("p{}", t), mvl::query::column_info{0, 1, std::nullopt});
        info.columns.emplace(fmt::format("sym{}", t),
                             mvl::query::column_info{5, 2, fmt::format("codes{}", t)});
        info.columns.emplace(fmt::format("s{}", t), mvl::query::column_info{4, 3, std::nullopt});
        info.columns.emplace("k", mvl::query::column_info{2, 4, std::nullopt});
        mvl::query::insert_table_info(context.table_infos, std::move(info));
    }
}

void BM_WherePlanning(benchmark::State& state) {
    const int conditions = base_conditions * static_cast<int>(state.range(0));
    const std::string text = where_text(conditions);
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
        fill_tables(context);
        for (const auto& item : select.select_list) context.pending_expressions.emplace_back(item);
        const auto& r = select.restriction;
        const auto start = std::chrono::steady_clock::now();
        planned = planned &&
                  mvl::query::check_prewhere({mvl::query::is_asof_join(select.from.kind), select.prewhere,
                                              select.where, static_cast<std::uint8_t>(r.restriction),
                                              r.column, r.by_column, context}) == MVL_SUCCESS &&
                  mvl::query::plan_where_restrictions(context) == MVL_SUCCESS;
        benchmark::DoNotOptimize(context.where_condition.index());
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
    state.counters["conditions"] = conditions;
    state.counters["ns_per_condition"] = planning * 1e9 / conditions;
    state.counters["x_parse"] = planning / parsing;
}

}  // namespace

BENCHMARK(BM_WherePlanning)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
