// Every road gives the same rows: generated SELECTs over generated tables written into stand-ins
// of one and of three nodes. Each statement must give the same rows on two runs (the second with
// one node's reply held back, so the replies arrive in another order), on one node and on three,
// with and without a WHERE that keeps every row (the per-shard road against the nodes' own reads
// and aggregations), unqualified and with every FROM table's column named (the restriction road
// over several tables), with LIMIT and OFFSET as the first rows of its unlimited result where its
// order is defined, and, where the row model reaches, the rows and column names the model
// computes from the rows written (or the refusal and its message). Between them DELETEs and
// UPDATEs change both stand-ins: their outcome and the rows read back after each must be what the
// model computes. A difference is shrunk to a small statement and printed with its seed, and with
// the few rows that show it on fresh stand-ins when the rows of its ranges alone do.
//
// MVL_RANDOM_ROADS_STATEMENTS  statements and changes per seed (default 500)
// MVL_RANDOM_ROADS_SEED        the first seed (default: the fixed CI seeds)
// MVL_RANDOM_ROADS_SEEDS       how many seeds from MVL_RANDOM_ROADS_SEED (default 1), dealt among
//                              the tests Seeds/RandomRoads.*/0, /1 and /2 (filter '*RandomRoads*')
// MVL_RANDOM_ROADS_FEATURES    switches to turn on, comma-separated names ("-name" turns one off)
// MVL_RANDOM_ROADS_FAILURES    differences shown per seed before it stops (default 3)
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/cluster/aggregation_state_writer.h"
#include "tests/cluster/cluster.h"
#include "tests/road/change_model.h"
#include "tests/road/output_names.h"
#include "tests/road/random_statements.h"
#include "tests/road/random_tables.h"
#include "tests/road/row_model.h"
#include "tests/road/statement_results.h"
#include "tests/road/statement_shrinker.h"
#include "tests/road/written_ring.h"

namespace mvl::road_testing::random_roads_cluster_test {
namespace {

namespace rt = random_tables;
namespace rs = random_statements;
namespace sr = statement_results;
using mvl::testing::fault_trigger;

const std::vector<std::uint64_t> ci_seeds = {101, 202, 303};
constexpr std::size_t rows_per_span = 60;

struct statement_switch {
    const char* name;
    bool rs::statement_features::*member;
};
struct table_switch {
    const char* name;
    bool rt::table_features::*member;
};

const statement_switch statement_switches[] = {
    {"plain_columns", &rs::statement_features::plain_columns},
    {"arithmetic", &rs::statement_features::arithmetic},
    {"where_terms", &rs::statement_features::where_terms},
    {"several_ranges", &rs::statement_features::several_ranges},
    {"group_by_duration", &rs::statement_features::group_by_duration},
    {"group_by_key", &rs::statement_features::group_by_key},
    {"having", &rs::statement_features::having},
    {"order_by", &rs::statement_features::order_by},
    {"limit_offset", &rs::statement_features::limit_offset},
    {"restrict_to", &rs::statement_features::restrict_to},
    {"asof_join", &rs::statement_features::asof_join},
    {"pivot", &rs::statement_features::pivot},
    {"sub_select", &rs::statement_features::sub_select},
    {"two_tables", &rs::statement_features::two_tables},
    {"text_first_last", &rs::statement_features::text_first_last},
    {"aggregation_without_group_by", &rs::statement_features::aggregation_without_group_by},
    {"change_aggregations", &rs::statement_features::change_aggregations},
    {"change_aggregations_ungrouped", &rs::statement_features::change_aggregations_ungrouped},
    {"tied_points", &rs::statement_features::tied_points},
    {"several_ranges_aggregated", &rs::statement_features::several_ranges_aggregated},
    {"two_tables_grouped", &rs::statement_features::two_tables_grouped},
    {"two_tables_symbol_first_last", &rs::statement_features::two_tables_symbol_first_last},
    {"group_by_text", &rs::statement_features::group_by_text},
    {"group_by_without_aggregation", &rs::statement_features::group_by_without_aggregation},
    {"groups_of_no_rows", &rs::statement_features::groups_of_no_rows},
    {"having_over_group_column", &rs::statement_features::having_over_group_column},
    {"group_by_absent_cells", &rs::statement_features::group_by_absent_cells},
    {"repeated_items", &rs::statement_features::repeated_items},
    {"asof_join_before_1970", &rs::statement_features::asof_join_before_1970},
    {"qualified_items", &rs::statement_features::qualified_items},
    {"computed_aggregations", &rs::statement_features::computed_aggregations},
    {"two_tables_aggregated", &rs::statement_features::two_tables_aggregated},
    {"qualified_items_by_column", &rs::statement_features::qualified_items_by_column},
    {"computed_aggregations_grouped", &rs::statement_features::computed_aggregations_grouped},
    {"qualified_beside_unqualified", &rs::statement_features::qualified_beside_unqualified},
    {"qualified_key_and_empty_table", &rs::statement_features::qualified_key_and_empty_table},
    {"aggregation_pairs", &rs::statement_features::aggregation_pairs},
    {"several_ranges_grouped", &rs::statement_features::several_ranges_grouped},
    {"three_tables", &rs::statement_features::three_tables},
    {"qualified_items_ungrouped", &rs::statement_features::qualified_items_ungrouped},
    {"qualified_plain_items", &rs::statement_features::qualified_plain_items},
    {"qualified_where", &rs::statement_features::qualified_where},
    {"where_or_not", &rs::statement_features::where_or_not},
    {"where_texts_and_times", &rs::statement_features::where_texts_and_times},
    {"unknown_columns", &rs::statement_features::unknown_columns},
    {"long_ranges", &rs::statement_features::long_ranges},
    {"without_range", &rs::statement_features::without_range},
    {"changes", &rs::statement_features::changes},
    {"statistics", &rs::statement_features::statistics},
    {"having_conditions", &rs::statement_features::having_conditions},
    {"order_by_aggregation", &rs::statement_features::order_by_aggregation},
    {"local_groups_named_where", &rs::statement_features::local_groups_named_where},
    {"refused_update_order", &rs::statement_features::refused_update_order},
    {"sample_moments_over_tables", &rs::statement_features::sample_moments_over_tables},
    {"aggregation_arithmetic", &rs::statement_features::aggregation_arithmetic},
    {"pivot_aggregations", &rs::statement_features::pivot_aggregations},
    {"table_items", &rs::statement_features::table_items},
};
const table_switch table_switches[] = {
    {"before_1970", &rt::table_features::before_1970},
    {"long_before_1970", &rt::table_features::long_before_1970},
    {"after_2262", &rt::table_features::after_2262},
    {"absent_cells", &rt::table_features::absent_cells},
    {"null_texts", &rt::table_features::null_texts},
    {"shared_times", &rt::table_features::shared_times},
    {"near_shard_ends", &rt::table_features::near_shard_ends},
};

std::uint64_t number_from_environment(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v == nullptr || *v == '\0' ? otherwise : std::strtoull(v, nullptr, 10);
}

// The switches named in MVL_RANDOM_ROADS_FEATURES turned on; "-name" turns one off.
void apply_switches(rs::statement_features& s, rt::table_features& t) {
    const char* v = std::getenv("MVL_RANDOM_ROADS_FEATURES");
    if (v == nullptr) return;
    const std::string all = v;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(',', at);
        if (end == std::string::npos) end = all.size();
        std::string name = all.substr(at, end - at);
        at = end + 1;
        const bool on = name.empty() || name[0] != '-';
        if (!on) name.erase(0, 1);
        bool known = false;
        for (const statement_switch& w : statement_switches)
            if (name == w.name) s.*w.member = on, known = true;
        for (const table_switch& w : table_switches)
            if (name == w.name) t.*w.member = on, known = true;
        EXPECT_TRUE(known || name.empty()) << "no switch " << name;
    }
}

struct ring : written_ring {
    using written_ring::written_ring;
    // The statement with node `late`'s first reply held back a little, so the others come first.
    sr::outcome run_late(const std::string& text, std::size_t late) {
        mvl::testing::fault_script& f = cluster->node(late % cluster->size()).faults();
        f.delay(3, fault_trigger::on_alternative(8));
        f.delay(3, fault_trigger::on_alternative(9));
        sr::outcome out = sr::run(h, text);
        f.clear();
        return out;
    }
};

struct difference {
    std::string check;
    sr::outcome want, got;
    std::string detail;
};

struct counts {
    std::size_t run = 0, modelled = 0, limited = 0, skipped = 0;
    std::size_t table_items = 0;              // run with "$table" selected (compared road against road)
    std::size_t modelled_two_grouped = 0;     // of the modelled: grouped over two FROM tables
    std::size_t modelled_three = 0;           // of the modelled: over three FROM tables
    std::size_t modelled_ranges = 0;          // of the modelled: aggregated over several ranges
    std::size_t modelled_pivot = 0;           // of the modelled: PIVOT
    std::size_t asof = 0, modelled_asof = 0;  // ASOF joins run, and of them the modelled
    std::size_t modelled_named_where = 0;     // of the modelled: a WHERE naming a FROM table
    std::size_t modelled_long = 0;            // of the modelled: a range of more than a day
    std::size_t modelled_unranged = 0;        // of the modelled: without IN RANGE
    std::size_t modelled_statistics = 0;      // of the modelled: a mean, variance, product and the like
    std::size_t modelled_sub_select = 0;      // of the modelled: with a sub-select
    std::size_t modelled_arithmetic = 0;      // of the modelled: arithmetic over an aggregation
    std::size_t modelled_pivot_groups = 0;    // of the modelled pivots: grouped, of aggregations
    std::size_t refusals = 0;                 // of the modelled: refused with the model's message
    std::size_t deletes = 0, updates = 0, changes_refused = 0;
};

bool names_a_table(const std::vector<rs::clause>& where) {
    for (const rs::clause& c : where)
        for (const rs::condition& t : c.terms)
            if (!t.table.empty()) return true;
    return false;
}

bool holds_long_range(const rs::statement& s) {
    return std::any_of(s.ranges.begin(), s.ranges.end(),
                       [](const rs::time_range& r) { return r.end.s - r.begin.s > 86'400; });
}

bool has_sub_select(const rs::statement& s) {
    return std::any_of(s.items.begin(), s.items.end(), [](const rs::item& i) { return i.column == "m"; });
}

// The refusal the model computes for the statement's WHERE, if any.
std::optional<row_model::refusal> refusal_of(const rs::statement& s) {
    if (auto r = row_model::where_refusal(s.where)) return r;
    if (!has_sub_select(s)) return row_model::cut_refusal(s.from, s.where);
    return std::nullopt;
}

sr::outcome refused_outcome(const row_model::refusal& r) {
    sr::outcome out;
    out.status = r.status;
    out.message = r.message;
    return out;
}

bool cut_refused(const sr::outcome& o) {
    return o.status == MVL_E_NOT_IMPLEMENTED &&
           o.message == "Cannot cut the WHERE condition into per-column restrictions.";
}

// Its first difference, or nothing when the statement passes every check.
std::optional<difference> check(const rs::statement& s, ring& one, ring& three, const rt::tables& written,
                                const rs::statement_features& sf, std::size_t index, counts* counted) {
    const std::string text = s.text();
    const sr::outcome a = sr::run(three.h, text);
    const bool ordered = s.ordered();
    const auto differs = [&](const char* what, const sr::outcome& want, const sr::outcome& got,
                             bool is_ordered, bool names = true) -> std::optional<difference> {
        std::string d = sr::difference(want, got, is_ordered, names);
        if (d.empty() && want.status != MVL_SUCCESS && want.message != got.message) d = "another message";
        if (d.empty()) return std::nullopt;
        return difference{what, want, got, d};
    };
    if (counted != nullptr) {
        ++counted->run;
        if (!s.asof.empty()) ++counted->asof;
        if (!s.items.empty() && s.items.front().column == "$table") ++counted->table_items;
    }
    // A WHERE naming a column no table holds, or one that cannot be cut into per-column pieces, is
    // refused with the model's message on every road.
    if (const auto refusal = refusal_of(s)) {
        const sr::outcome want = refused_outcome(*refusal);
        if (auto d = differs("the refusal computed", want, a, ordered)) return d;
        if (auto d = differs("the refusal computed, on 1 node", want, sr::run(one.h, text), ordered))
            return d;
        if (counted != nullptr) ++counted->modelled, ++counted->refusals;
        return std::nullopt;
    }
    // One column restricted unqualified and written with a table: the language may refuse it as a
    // WHERE it cannot cut.
    if (cut_refused(a) && row_model::column_named_both_ways(s.where)) return std::nullopt;
    // The generator draws statements the language takes: a refusal is a fault even when every
    // road refuses alike.
    if (a.status != MVL_SUCCESS) return difference{"refused", {}, a, a.message};
    // The rows the model computes first: where every road gives the same wrong rows, they show it.
    if (const auto model = row_model::expected(s, written)) {
        if (counted != nullptr) {
            ++counted->modelled;
            if (s.from.size() == 2 && s.grouped()) ++counted->modelled_two_grouped;
            if (s.from.size() == 3) ++counted->modelled_three;
            if (s.ranges.size() > 1 && (s.aggregated() || s.grouped())) ++counted->modelled_ranges;
            if (!s.pivot.empty()) ++counted->modelled_pivot;
            if (!s.pivot.empty() && s.grouped()) ++counted->modelled_pivot_groups;
            if (std::any_of(s.items.begin(), s.items.end(),
                            [](const rs::item& i) { return !i.operands.empty() && !i.function.empty(); }))
                ++counted->modelled_arithmetic;
            if (!s.asof.empty()) ++counted->modelled_asof;
            if (names_a_table(s.where)) ++counted->modelled_named_where;
            if (holds_long_range(s)) ++counted->modelled_long;
            if (s.ranges.empty()) ++counted->modelled_unranged;
            if (std::any_of(s.items.begin(), s.items.end(), [](const rs::item& i) {
                    for (const rs::item& a : i.operands.empty() ? std::vector<rs::item>{i} : i.operands)
                        if (row_model::statistic_function(a.function)) return true;
                    return false;
                }))
                ++counted->modelled_statistics;
            if (has_sub_select(s)) ++counted->modelled_sub_select;
        }
        sr::outcome want;
        want.rows = *model;
        const auto names = row_model::expected_names(s, written);
        if (names) want.columns = *names;
        if (auto d = differs("the rows computed from the rows written", want, a, ordered, names.has_value()))
            return d;
    }
    if (auto d = differs("a second run on 3 nodes, one node's reply late", a, three.run_late(text, index),
                         ordered))
        return d;
    if (auto d = differs("1 node against 3 nodes", a, sr::run(one.h, text), ordered)) return d;
    // A variant with a term that keeps every row gives the statement's rows, or the refusal the
    // model computes for it.
    const auto variant_differs = [&](const char* what, const rs::statement& v) -> std::optional<difference> {
        const sr::outcome got = sr::run(three.h, v.text());
        if (const auto refusal = refusal_of(v)) return differs(what, refused_outcome(*refusal), got, ordered);
        if (cut_refused(got) && row_model::column_named_both_ways(v.where)) return std::nullopt;
        return differs(what, a, got, ordered);
    };
    rs::statement every = s;
    // An ASOF join's unqualified k names both tables, and the joined one is null before its first row.
    every.where.push_back(rs::term_clause({"k", ">=", 0, "", s.asof.empty() ? "" : s.from[0]}));
    if (auto d = variant_differs("with WHERE k >= 0 (keeps every row) against without", every)) return d;
    // Over several tables, the same with every table's column named: the restriction road.
    if (s.asof.empty() && !has_sub_select(s) && s.from.size() > 1 &&
        (sf.local_groups_named_where || !rs::local_groups_over_tables(s))) {
        rs::statement named = s;
        for (const std::string& t : s.from) named.where.push_back(rs::term_clause({"k", ">=", 0, "", t}));
        if (auto d = variant_differs("with WHERE t.k >= 0 for every FROM table t against without", named))
            return d;
    }
    if (ordered && a.status == MVL_SUCCESS && s.limit == 0 && s.offset == 0 && !a.rows.empty()) {
        rs::statement cut = s;
        cut.offset = index % 3 == 0 ? 0 : index % a.rows.size();
        cut.limit = 1 + index % 7;
        sr::outcome want = a;
        want.rows = row_model::limited(a.rows, cut);
        if (counted != nullptr) ++counted->limited;
        if (auto d = differs("LIMIT and OFFSET against the unlimited rows", want,
                             sr::run(three.h, cut.text()), true))
            return d;
    }
    return std::nullopt;
}

// A GROUP BY duration over rows that a WHERE or the range leaves out entirely: skipped until
// such buckets come with count 0 on both roads.
bool groups_of_no_rows(const rs::statement& s, const rt::tables& written) {
    if (s.group_seconds == 0 || !s.group_columns.empty() || s.from.size() != 1) return false;
    rs::statement unconditioned = s;
    unconditioned.where.clear();
    return row_model::kept_rows(s, written).empty() || row_model::kept_rows(unconditioned, written).empty();
}

// Whether the switches allow a statement the shrinker made (the generator draws only such).
bool within(const rs::statement& s, const rs::statement_features& sf, const rt::tables& written) {
    if (!sf.local_groups_named_where && rs::local_groups_over_tables(s) && names_a_table(s.where))
        return false;
    if (!sf.group_by_without_aggregation && !s.group_columns.empty() && !s.aggregated()) return false;
    for (const rs::item& item : s.items)
        for (const rs::item& i : item.operands.empty() ? std::vector<rs::item>{item} : item.operands) {
            const bool changes = i.function == "sum_of_abs_changes" || i.function == "adjacent_count";
            if (changes && !(s.grouped() ? sf.change_aggregations : sf.change_aggregations_ungrouped))
                return false;
            const bool abs_point = i.function == "abs_min" || i.function == "abs_max";
            const bool point = i.function == "min" || i.function == "max";
            if (!sf.tied_points && (abs_point || (point && !s.grouped()))) return false;
        }
    return sf.groups_of_no_rows || !groups_of_no_rows(s, written);
}

// The tables cut to the rows the statement's ranges hold: the others cannot change its rows.
rt::tables within_ranges(const rt::tables& written, const rs::statement& s) {
    rt::tables out = written;
    const std::vector<rs::time_range> ranges = row_model::ranges_read(s);
    for (rt::table& t : out.all)
        std::erase_if(t.rows, [&ranges](const rt::row& r) {
            return std::none_of(ranges.begin(), ranges.end(), [&r](const rs::time_range& range) {
                return r.t >= range.begin && r.t < range.end;
            });
        });
    return out;
}

std::string create_and_inserts(const rt::table& t) {
    std::string out = fmt::format("\n    CREATE TABLE {} {}", t.name, rt::create_columns);
    for (const std::string& insert : rt::insert_statements(t)) out += "\n    " + insert;
    return out;
}

// The statements that write the few rows that still show the difference on fresh stand-ins, or
// why there are none. A sub-select reads rows of its own range, so its statement keeps them all.
std::string rows_that_show(const rs::statement& s, const rt::tables& written,
                           const rs::statement_features& sf, std::size_t index) {
    for (const rs::item& i : s.items)
        if (i.column == "m") return "  (a sub-select: the rows are the seed's)";
    const rt::tables few = within_ranges(written, s);
    ring one(1, few), three(3, few);
    if (!within(s, sf, few) || !check(s, one, three, few, sf, index, nullptr))
        return "  (the rows of the ranges alone do not show it: the seed's rows do)";
    std::string out = "  the rows of its ranges alone show it:";
    for (const rt::table& t : few.all)
        if (std::find(s.from.begin(), s.from.end(), t.name) != s.from.end() || t.name == s.asof)
            out += create_and_inserts(t);
    return out;
}

// The statement that reads the change's tables back over its ranges (the default one where it
// names none), and the rows of those ranges the model holds. A change that wrote elsewhere shows
// in the statements after it.
rs::statement read_back(const rs::change& c) {
    rs::statement s;
    for (const char* column : {"$timestamp", "k", "d", "i", "s", "y", "b", "ts"})
        s.items.push_back({column, "", column});
    s.from = c.tables;
    s.ranges = c.ranges;
    return s;
}
sr::outcome rows_held(const rs::statement& s, const rt::tables& written) {
    sr::outcome out;
    out.columns = output_names::names(s);
    for (const rt::row* r : row_model::kept_rows(s, written)) {
        sr::row cells;
        for (const rs::item& i : s.items)
            cells.push_back(row_model::cell_of(row_model::value_of(*r, i.column)));
        out.rows.push_back(std::move(cells));
    }
    return out;
}

// The first difference of a DELETE or an UPDATE run on the rings, which held `before`: its
// outcome against the model's, then the rows read back against those the model leaves (as
// multisets: rows sharing a time come in the nodes' order).
std::optional<difference> check_change(const rs::change& c, const std::vector<ring*>& rings,
                                       const rt::tables& before, rt::tables& after) {
    after = before;
    const std::optional<row_model::refusal> refused = row_model::apply_change(c, after);
    sr::outcome want;
    if (refused) want.status = refused->status, want.message = refused->message;
    for (ring* r : rings) {
        const sr::outcome got = sr::run(r->h, c.text());
        const std::string on =
            fmt::format(" on {} node{}", r->cluster->size(), r->cluster->size() == 1 ? "" : "s");
        if (got.status != want.status || (refused && got.message != want.message))
            return difference{"the outcome computed" + on, want, got,
                              got.status != want.status ? "another status" : "another message"};
    }
    const rs::statement back = read_back(c);
    const sr::outcome held = rows_held(back, after);
    for (ring* r : rings) {
        const sr::outcome got = sr::run(r->h, back.text());
        const std::string d = sr::difference(held, got, false);
        if (!d.empty())
            return difference{fmt::format("the rows read back on {} nodes after it", r->cluster->size()),
                              held, got, d};
    }
    return std::nullopt;
}

void run_seed(std::uint64_t seed, std::size_t statements, const rs::statement_features& sf,
              const rt::table_features& tf, std::uint64_t most_failures) {
    SCOPED_TRACE(fmt::format("seed {}", seed));
    std::mt19937_64 random(seed);
    rt::tables written = rt::generate(random, tf, 3, rows_per_span);
    auto one = std::make_unique<ring>(1, written);
    auto three = std::make_unique<ring>(3, written);
    rs::generator generate(seed * 7919 + 1, sf, written);
    counts counted;
    std::uint64_t failures = 0;
    for (std::size_t n = 0; n < statements && failures < most_failures; ++n) {
        if (generate.draws_change()) {
            const rs::change c = generate.next_change();
            ++(c.update() ? counted.updates : counted.deletes);
            const rt::tables before = written;
            const std::optional<difference> d = check_change(c, {one.get(), three.get()}, before, written);
            if (row_model::change_refusal(c)) ++counted.changes_refused;
            if (!d) continue;
            ++failures;
            // Each smaller change runs on fresh stand-ins holding the rows before it.
            const rs::change small = statement_shrinker::shrink<rs::change>(
                c,
                [&](const rs::change& x) {
                    ring fresh_one(1, before), fresh_three(3, before);
                    rt::tables ignored;
                    const std::optional<difference> e =
                        check_change(x, {&fresh_one, &fresh_three}, before, ignored);
                    return e && e->check == d->check;
                },
                40);
            ADD_FAILURE() << fmt::format(
                "seed {} statement {}: {}\n  statement: {}\n  shrunk:    {}\n  {}\n  expected: {}\n  got:    "
                "  "
                "{}",
                seed, n, d->check, c.text(), small.text(), d->detail, sr::outcome_text(d->want),
                sr::outcome_text(d->got));
            // The stand-ins go on from the rows the model holds.
            one = std::make_unique<ring>(1, written);
            three = std::make_unique<ring>(3, written);
            continue;
        }
        const rs::statement s = generate.next();
        if (!sf.groups_of_no_rows && groups_of_no_rows(s, written)) {
            ++counted.skipped;
            continue;
        }
        const std::optional<difference> d = check(s, *one, *three, written, sf, n, &counted);
        if (!d) continue;
        ++failures;
        // A smaller statement counts when it fails the same check the same way (a refused
        // statement shows nothing of a difference in rows).
        const rs::statement small = statement_shrinker::shrink<rs::statement>(s, [&](const rs::statement& c) {
            if (!within(c, sf, written)) return false;
            const std::optional<difference> e = check(c, *one, *three, written, sf, n, nullptr);
            return e && e->check == d->check && e->got.status == d->got.status &&
                   e->want.status == d->want.status && (d->check != "refused" || e->detail == d->detail);
        });
        const std::optional<difference> shown = check(small, *one, *three, written, sf, n, nullptr);
        const difference& e = shown ? *shown : *d;
        ADD_FAILURE() << fmt::format(
            "seed {} statement {}: {}\n  statement: {}\n  shrunk:    {}\n  {}\n  expected: {}\n  got:      "
            "{}\n{}",
            seed, n, e.check, s.text(), small.text(), e.detail, sr::outcome_text(e.want),
            sr::outcome_text(e.got), rows_that_show(small, written, sf, n));
    }
    EXPECT_GT(counted.modelled * 5, counted.run) << "few statements modelled";
    std::printf(
        "seed %llu: %zu statements, %zu modelled (%zu grouped over two tables, %zu over three tables, %zu "
        "aggregated over several ranges, %zu pivoted (%zu grouped), %zu with arithmetic over an aggregation, "
        "%zu of %zu ASOF joins, %zu with a WHERE naming a "
        "table, "
        "%zu over more than a day, %zu without IN RANGE, %zu with a statistic, %zu with a sub-select, %zu "
        "refused as computed), %zu "
        "with LIMIT checks, "
        "%zu skipped, %zu with $table; %zu DELETEs and %zu UPDATEs read back (%zu refused)\n",
        static_cast<unsigned long long>(seed), counted.run, counted.modelled, counted.modelled_two_grouped,
        counted.modelled_three, counted.modelled_ranges, counted.modelled_pivot,
        counted.modelled_pivot_groups, counted.modelled_arithmetic, counted.modelled_asof, counted.asof,
        counted.modelled_named_where, counted.modelled_long, counted.modelled_unranged,
        counted.modelled_statistics, counted.modelled_sub_select, counted.refusals, counted.limited,
        counted.skipped, counted.table_items, counted.deletes, counted.updates, counted.changes_refused);
}

// The seeds are dealt among a few tests, so that they run side by side: under ThreadSanitizer a
// seed of 500 statements takes about 30 s.
constexpr int seed_shares = 3;

class RandomRoads : public ::testing::TestWithParam<int> {};

// The nodes send the times of their aggregation states as a real node may, a time before 1970
// split truncating toward zero.
struct truncated_times_on {
    truncated_times_on() { mvl::testing::truncating_time_split = true; }
    ~truncated_times_on() { mvl::testing::truncating_time_split = false; }
    truncated_times_on(const truncated_times_on&) = delete;
    truncated_times_on& operator=(const truncated_times_on&) = delete;
};

TEST_P(RandomRoads, EveryRoadGivesTheSameRows) {
    const truncated_times_on truncated;
    rs::statement_features sf;
    rt::table_features tf;
    apply_switches(sf, tf);
    const std::size_t statements = number_from_environment("MVL_RANDOM_ROADS_STATEMENTS", 500);
    std::vector<std::uint64_t> seeds = ci_seeds;
    if (const std::uint64_t first = number_from_environment("MVL_RANDOM_ROADS_SEED", 0); first != 0) {
        seeds.clear();
        for (std::uint64_t n = 0; n < number_from_environment("MVL_RANDOM_ROADS_SEEDS", 1); ++n)
            seeds.push_back(first + n);
    }
    if (static_cast<std::size_t>(GetParam()) >= seeds.size()) GTEST_SKIP() << "no seed falls to this share";
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < seeds.size(); i += seed_shares)
        run_seed(seeds[i], statements, sf, tf, number_from_environment("MVL_RANDOM_ROADS_FAILURES", 3));
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomRoads, ::testing::Range(0, seed_shares));

}  // namespace
}  // namespace mvl::road_testing::random_roads_cluster_test
