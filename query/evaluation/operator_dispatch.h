// The operator dispatch of value expressions: for one pair of operand columns (or one operand),
// the result type, the kernel by operator, shape and storages, and the result's kind word.
//
// - Value types: -1 none, 0 double, 1 blob, 2 int64, 3 timestamp, 4 count, 5 string. Kernels are
//   chosen by storage (int64 for int64 and count, double for none and double, buffers for blob
//   and string, time points for timestamp), the result type by the type codes.
// - Two gates, both failing with 0xB1000022 (thrown as mvl_error_t) before any row is computed:
//   the type rule of the operator on the codes, then the kernel table on the storages (string +
//   string and timestamp x timestamp pass the rule and have no kernel).
// - Arithmetic rule (plus, minus, times, divide, modulus, bitwise_and): equal codes give that
//   code; a none gives none; double with int64 or count gives double; int64 with count int64.
//   Kernels: the four numeric storage pairs, bitwise_and int64 x int64 only, plus and minus for
//   two time points.
// - Concat rule: a none gives none; two texts their code when equal, else string; a text with an
//   int64, and two int64s, give string. Kernels: text x text, text x int64, int64 x text and
//   int64 x int64.
// - Negation: none, double and int64 keep their code, count gives int64; int64 or double storage.
// - Shapes: an operand is single when its kind word is 1 (a literal) or 3 (an aggregate) and it
//   has exactly one row. Result kind word: two singles give 1 when both are literals, else 3;
//   any other pair gives 2. Negation and $timestamp keep the operand's kind word.
// - A null operand computes as a new empty column (type none, int64 storage, kind word 0).
// Operands are never changed; the result is a new column.
#pragma once

#include <cstdint>
#include <memory>

#include "query/planner/timestamped_column.h"
#include "query/tree/operator_tags.h"

namespace mvl::query {

bool is_single_value(const timestamped_column& column) noexcept;

std::int32_t arithmetic_result_type(std::int32_t left, std::int32_t right);
std::int32_t concat_result_type(std::int32_t left, std::int32_t right);
std::int32_t negation_result_type(std::int32_t type);

// Op is one of plus, minus, times, divide, modulus, bitwise_and and concat. Never null.
template <class Op>
std::shared_ptr<timestamped_column> apply_binary_operator(std::shared_ptr<timestamped_column> left,
                                                          std::shared_ptr<timestamped_column> right);

// Negation.
std::shared_ptr<timestamped_column> apply_unary_operator(std::shared_ptr<timestamped_column> operand);

// The column of the operand's own times (for $timestamp), with the operand's kind word.
std::shared_ptr<timestamped_column> apply_timestamps_as_values(const timestamped_column& operand);

}  // namespace mvl::query
