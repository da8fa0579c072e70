// GROUP BY and the time ranges of a statement.
//
// - check_group_by_tables(): GROUP BY without tables records "GROUP BY clause without tables is
//   not allowed." (0xC2000018).
// - plan_group_by(): the one duration (a second one, or one with both a date and a time part,
//   0xC2000042), "$table" (unqualified, once), and the columns: a qualified one registered for its
//   table, an unqualified one for every table that has it; each must be selected as a plain
//   column. Then GROUP BY $table is refused with an ASOF join, and transformations that cannot
//   be grouped (cumulative_sum, moving_sum, moving_min, moving_max, cumulative_product, rsi)
//   with 0xF3000011. single_qualifier tells whether all grouped columns share one qualifier; it
//   keeps its value when an item is refused.
// - expand_time_ranges(): the generated or written ranges, cut by a non-zero duration, empty
//   ones dropped, sorted by begin then end, exact duplicates once; overlaps stay.
// - check_group_by_duration(): a GROUP BY duration needs an IN RANGE other than the default
//   (0xC2000042).
// - compute_time_ranges(): the statement's ranges, cut only by a duration with a date part; a
//   duration that would cut them into more than time::max_generated_intervals buckets throws
//   the query error of split_time_ranges; one that would cut them into more than that many
//   buckets over all the statement's tables (each table's buckets counted) is refused with a
//   message naming the table count and the cap; then check_table_ranges().
// - check_table_ranges(): a statement's time ranges times its tables (context.tables, its FIND
//   sources resolved) may come to at most max_statement_table_ranges, since every table's request
//   carries every range; past that it is refused (invalid query) with a message naming the
//   product and the bound, before any table is asked anything. SELECT, DELETE and UPDATE check it.
// Calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/api.h"
#include "query/tree/group_by_key.h"
#include "query/tree/parsed_select.h"
#include "query/tree/time_ranges_spec.h"

namespace mvl::query {

struct query_context;

inline constexpr std::uint64_t max_statement_table_ranges = 1'000'000;

mvl_error_t check_group_by_tables(query_context& context);
mvl_error_t plan_group_by(const ast::parsed_select& select, query_context& context);

bool is_generating(const time_ranges_spec& spec) noexcept;
bool is_default_time_ranges_spec(const time_ranges_spec& spec) noexcept;
std::vector<time::interval> expand_time_ranges(const time_ranges_spec& spec, const time::duration& step = {});
mvl_error_t check_group_by_duration(const time_ranges_spec& spec, const group_by_keys& keys,
                                    query_context& context);
mvl_error_t compute_time_ranges(const time_ranges_spec& spec, query_context& context);
mvl_error_t check_table_ranges(query_context& context, std::size_t ranges);

}  // namespace mvl::query
