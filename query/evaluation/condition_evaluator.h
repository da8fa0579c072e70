// The condition evaluator: a condition tree into true (1), false (2), null (3) or a bitmap of the
// rows that satisfy it (4).
//
// - Depth first, from an explicit stack: a condition of any depth evaluates on a worker thread's
//   small stack. A binary node evaluates its left operand, then its right, then goes to its
//   operator's dispatcher (binary_dispatch.h); cast, aggregation and negation go to
//   unary_operators.h; AND, OR and NOT are computed here over truth records.
// - AND skips its right operand when the left is false (kind 2 or a bitmap with no bit set),
//   OR when the left is true (kind 1 or a bitmap with every bit set); a bitmap of 0 rows is
//   both. Otherwise combine_and/combine_or: a decided side decides, a true (false) left gives
//   the right, and two undecided records give the null truth when either is null, else the
//   word-wise AND (OR) of the two bitmaps; bitmaps of different row counts are refused with
//   MVL_E_INVALID_QUERY before any word is read.
// - Truth of a value (truth_of_value): null markers count as false, as zero and the empty text
//   do; the NULL literal is false. Columns and views give bitmaps through the column kernels.
// - Identifiers resolve through the context: the first binding whose leaf is the one evaluated
//   (by identity, not by name), its column, the binding's symbol table; anything missing gives
//   the null truth. An evaluation over many bindings indexes them once, so each reference
//   resolves in constant time.
// What the kernels and switches throw passes through (std::bad_alloc, MVL_E_INCOMPATIBLE_TYPE
// for a cast type outside 1 to 4, std::out_of_range "key not found", MVL_E_NOT_IMPLEMENTED for
// operators not built yet), every value built so far destroyed. No state between calls.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <span>

#include "query/evaluation/bound_columns.h"
#include "query/evaluation/condition_value.h"

namespace mvl::query {

struct identifier_binding {
    std::uint64_t key{0};
    const identifier* leaf{nullptr};
};

using bound_column_map = tsl::robin_map<std::uint64_t, bound_column>;

// Read only during an evaluation; everything it points to outlives it.
struct evaluation_context {
    std::span<const identifier_binding> bindings;
    std::span<const symbol_table* const> symbol_tables;  // parallel to bindings, or shorter
    const bound_column_map* columns{nullptr};
};

// 1 true, 2 false, 3 null, 4 bitmap; over an empty context.
std::int32_t evaluate_condition(const v0::conditional_expression& condition);

condition_value evaluate_condition_node(const evaluation_context& context,
                                        const v0::conditional_expression& node);

condition_value resolve_identifier(const evaluation_context& context, const identifier& leaf);

condition_result truth_of_value(const condition_value& value);
// A truth's record taken over, any other value converted.
condition_result to_truth(condition_value&& value);

condition_result combine_and(condition_result left, condition_result right);
condition_result combine_or(condition_result left, condition_result right);

}  // namespace mvl::query
