// A 30-condition WHERE over 3 tables (unqualified columns that one table each has, a column all
// three share, symbol comparisons, a FIND) with a RESTRICT TO: the WHERE and RESTRICT TO checks
// beside the parse of the same query text in the same run ("x_parse" = the checks' time / the
// parse's). The same text with 2x as many conditions shows whether the checks stay linear:
// "ns_per_condition" should stay the same from 1x to 2x.
//
// BM_SymbolsAndRestrictions: a 30-condition WHERE over 3 tables in which each column is named once
// (symbol literals, a FIND on a symbol column, RESTRICT TO): the WHERE checks, the symbol-literal
// resolution (symbol tables in memory) and the cut into per-column restrictions, beside the parse
// of the same text, at 1x and 2x.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "bench/best_of.h"
#include "query/grammar/parse_query.h"
#include "query/planning/condition_finds.h"
#include "query/planning/condition_planning.h"
#include "query/planning/select_planning.h"
#include "query/planning/symbol_literals.h"
#include "query/planning/table_restrictions.h"
#include "query/planning/where_planning.h"
#include "query/runner/query_context.h"
#include "query/tree/parsed_statement.h"

namespace {

// Each benchmark here builds a query text, parses it once, then plans the resulting tree again and
// again against a query_context filled by hand, so no server takes part. A plan lambda makes a new
// context for each pass, starts its clock after that set-up and returns the seconds of the
// planning calls alone. best_planning_seconds keeps the fastest pass, and report sets it against
// the parse time. The tree is shared by all passes through a reference into the parsed statement,
// so the parse can be timed only after the last planning pass, because parsing overwrites that
// statement.
constexpr int base_conditions = 30;

void parse_into(benchmark::State& state, const std::string& text,
                mvl::query::ast::parsed_statement& statement) {
    // parse_query returns a true value on failure. The statement is emptied first so that nothing
    // of an earlier parse stays in it, and that reset counts towards the parse time when this runs
    // under best_seconds_of.
    std::string message;
    statement = {};
    if (mvl::query::parse_query(text.data(), text.data() + text.size(), statement, message))
        state.SkipWithError("the query did not parse");
}

// The best of three planning passes, each timed by the pass itself (its set-up left out).
template <class Plan>
double best_planning_seconds(benchmark::State& state, Plan&& plan) {
    // Zero is what the caller gets when the loop body does not run, as after an earlier
    // SkipWithError.
    double planning = 0;
    for (auto _ : state) {
        // A start of 1e9 seconds lets the first round replace it in the minimum.
        planning = 1e9;
        for (int round = 0; round < 3; ++round) planning = std::min(planning, plan());
        // The registrations need UseManualTime for this value to become the reported time. Each
        // iteration overwrites the result, so the returned value belongs to the last one.
        state.SetIterationTime(planning);
    }
    return planning;
}

void report(benchmark::State& state, int conditions, double planning, double parsing) {
    state.counters["conditions"] = conditions;
    // Planning is in seconds: 60 us over 30 conditions gives 2000 ns per condition. An x_parse
    // below 1 means planning took less time than the parse.
    state.counters["ns_per_condition"] = planning * 1e9 / conditions;
    state.counters["x_parse"] = planning / parsing;
}

// Five condition shapes take turns, and each run of five is joined to the next by OR: 30
// conditions give six runs and five ORs. The table number i % 3 moves on separately from the
// shape, so the first shape names a0 at i = 0, a2 at i = 5 and a1 at i = 10. Longer texts repeat
// the same 13 column names, so the tables need not grow with the condition count.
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

// The names must match those where_text writes. Only the sym columns carry a symbol table name,
// and k is put in all three tables so that the bare name k fits each of them.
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
    const auto parse = [&] { parse_into(state, text, statement); };
    // This parse must come before the reference below is taken, since std::get needs the statement
    // to hold a parsed_select.
    parse();
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    // Once a pass fails this stays false, and the && chain then skips planning in the later
    // passes, so one failure is enough to mark the run.
    bool planned = true;
    const auto plan = [&] {
        // The planning calls store their results in the context, so a used one would not give the
        // next pass the same starting point.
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
    const double planning = best_planning_seconds(state, plan);
    if (!planned) state.SkipWithError("the statement did not plan");
    // Parsing reassigns the statement that select refers to, so it is timed only now that no pass
    // will read select again.
    report(state, conditions, planning, mvl::bench::best_seconds_of(3, parse));
}

// Condition i names column c{i} of table t{i % 3}: every fourth a symbol literal, every seventh a
// FIND on a symbol column, the others numbers.
bool is_symbol_condition(int i) {
    // This must agree with the branches of restriction_text, or a column's type would not fit its
    // condition. Among the first 30 it picks 11 columns: eight by the first test, four by the
    // second, with 17 in both.
    return i % 4 == 1 || i % 7 == 3;
}

std::string restriction_text(int conditions) {
    std::string text = "SELECT c0 FROM t0, t1, t2 WHERE ";
    for (int i = 0; i < conditions; ++i) {
        if (i > 0) text += " AND ";
        // The FIND test goes first, so a number that meets both tests, such as 17, becomes a FIND
        // and not a comparison with 'S17'.
        if (i % 7 == 3)
            text += fmt::format("c{} IN FIND(TAG='tag{}')", i, i);
        else if (i % 4 == 1)
            text += fmt::format("c{} = 'S{}'", i, i);
        else
            text += fmt::format("c{} > {}", i, i);
    }
    return text + " RESTRICT TO max(k)";
}

// Symbol tables without a server: the name S{n} has the code n, whichever table is asked for. load
// hands out S0 to S63, which covers the literals of the 60-condition text, whose highest is S57.
class table_symbols final : public mvl::query::symbol_source {
public:
    mvl_error_t load(const std::string&, mvl::client::symbol_name_map& entries) override {
        for (int i = 0; i < 64; ++i) entries.emplace(i, fmt::format("S{}", i));
        return MVL_SUCCESS;
    }
    mvl_error_t look_up(const std::string&, const mvl::client::symbol_name_set&) override {
        return MVL_SUCCESS;
    }
    // The code is read from the text itself and not from the loaded entries, so S99 gives 99
    // although load stops at S63. Text that is too short or lacks the leading S has no code; what
    // follows the S must start with a number, or stoll throws.
    std::optional<std::int64_t> code_of(const std::string&, std::string_view text) override {
        if (text.size() < 2 || text[0] != 'S') return std::nullopt;
        return std::stoll(std::string(text.substr(1)));
    }
};

// Deals the columns out by i % 3, as the conditions expect: with 30 conditions t1 gets c1, c4 and
// so on up to c28. Each of these columns also gets a request under its table in columns_by_table,
// while k gets none. Column c{i} takes the number i + 1 because k already has 0.
void fill_restriction_tables(mvl::query::query_context& context, int conditions) {
    for (int t = 0; t < 3; ++t) {
        const std::string name = fmt::format("t{}", t);
        const mvl::api::entry_key key(name);
        mvl::query::table_info info{key.id, key.alias, {}, 0};
        info.columns.emplace("k", mvl::query::column_info{2, 0, std::nullopt});
        auto& requests = context.columns_by_table[mvl::query::table_key{key.id, name}];
        for (int i = t; i < conditions; i += 3) {
            const std::string column = fmt::format("c{}", i);
            if (is_symbol_condition(i))
                info.columns.emplace(column, mvl::query::column_info{5, i + 1, fmt::format("codes{}", t)});
            else
                info.columns.emplace(column, mvl::query::column_info{2, i + 1, std::nullopt});
            mvl::query::column_request_key request;
            request.column = mvl::query::table_column_id{key.id, name, column};
            requests.emplace(request, mvl::query::planned_column_request{});
        }
        mvl::query::insert_table_info(context.table_infos, std::move(info));
    }
}

void BM_SymbolsAndRestrictions(benchmark::State& state) {
    const int conditions = base_conditions * static_cast<int>(state.range(0));
    const std::string text = restriction_text(conditions);
    mvl::query::ast::parsed_statement statement;
    const auto parse = [&] { parse_into(state, text, statement); };
    parse();
    const auto& select = std::get<mvl::query::ast::parsed_select>(statement);
    // One set serves every FIND in every pass, so the timed part hands over a shared pointer and
    // does not build the names again.
    const auto found = std::make_shared<std::set<std::string>>(std::set<std::string>{"S1", "S2", "S99"});
    // Keeps the last failure of any pass; a later success does not clear it.
    mvl_error_t failed = MVL_SUCCESS;
    const auto plan = [&] {
        mvl::query::query_context context(nullptr);
        fill_restriction_tables(context, conditions);
        for (const auto& item : select.select_list) context.pending_expressions.emplace_back(item);
        const auto& r = select.restriction;
        table_symbols symbols;
        const auto start = std::chrono::steady_clock::now();
        mvl_error_t s = mvl::query::check_prewhere({false, select.prewhere, select.where,
                                                    static_cast<std::uint8_t>(r.restriction), r.column,
                                                    r.by_column, context});
        // Each planning step runs only if the ones before it succeeded, so s ends as the first
        // error.
        if (s == MVL_SUCCESS) s = mvl::query::plan_where_restrictions(context);
        // What the FIND found, as the condition-FIND row leaves it.
        for (const mvl::query::find* f : mvl::query::collect_condition_finds(context))
            const_cast<mvl::query::find*>(f)->entry_names = found;
        if (s == MVL_SUCCESS) s = mvl::query::resolve_symbol_literals(symbols, context);
        mvl::query::restriction_work_list work;
        if (s == MVL_SUCCESS) s = mvl::query::build_table_restrictions(context, work);
        if (s != MVL_SUCCESS) failed = s;
        benchmark::DoNotOptimize(context.column_restrictions.size());
        // The clock is read before the locals are destroyed, so freeing the context and the work
        // list is not counted.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const double planning = best_planning_seconds(state, plan);
    if (failed != MVL_SUCCESS) state.SkipWithError("the statement did not plan");
    report(state, conditions, planning, mvl::bench::best_seconds_of(3, parse));
}

}  // namespace

// The argument multiplies base_conditions, giving 30 and 60 conditions. One iteration is enough
// because best_planning_seconds repeats the pass itself.
BENCHMARK(BM_SymbolsAndRestrictions)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);
BENCHMARK(BM_WherePlanning)->Arg(1)->Arg(2)->UseManualTime()->Iterations(1);

BENCHMARK_MAIN();
