// The switches and kernels of the text operators: concatenation, pattern match and IN FIND.
//
// - concat: the left text followed by the right one (text_join.h), for the operands with a text
//   form (int64, string, string_ref, int64 and text columns and views, blob views); every other
//   pair gives the null truth, NULL included.
// - match / no_match: a text or a blob range against the pattern literal, the whole value
//   (query/tree/pattern_match.h); a single text gives a bool, rows a bitmap; no_match negates.
//   Every other left operand gives the null truth. A match the engine abandons throws
//   MVL_E_INVALID_REGEX, never a silent no-match.
// - in_: int64 and double values (truncated toward zero; NaN and beyond ±2^63 the int64 minimum)
//   in the FIND's integers, texts and blob bytes in its names; an absent set holds nothing.
//   Single values give a bool, rows a bitmap; every other left operand the null truth.
// Kernels take (slot, first row, row count, literal) and return the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "query/evaluation/binary_dispatch.h"

namespace mvl::query {

// For every right operand with a text form.
value_slot& dispatch_concat_right_text(value_slot& out, const operand_binding& operands,
                                       const condition_value& left);
value_slot& dispatch_match_right_regex_ref(value_slot& out, const operand_binding& operands,
                                           const condition_value& left);
value_slot& dispatch_no_match_right_regex_ref(value_slot& out, const operand_binding& operands,
                                              const condition_value& left);
value_slot& dispatch_in_right_find_ref(value_slot& out, const operand_binding& operands,
                                       const condition_value& left);

// Toward zero; NaN and every value outside the int64 range give the int64 minimum.
std::int64_t truncate_to_int64(double x) noexcept;

}  // namespace mvl::query

namespace mvl::query::kernels {

value_slot& match_str_col_regex_ref(value_slot& out, const std::string* first, std::size_t n,
                                    const regex& pattern);
value_slot& no_match_str_col_regex_ref(value_slot& out, const std::string* first, std::size_t n,
                                       const regex& pattern);
value_slot& match_blob_view_regex_ref(value_slot& out, const blob_element* first, std::size_t n,
                                      const regex& pattern);
value_slot& no_match_blob_view_regex_ref(value_slot& out, const blob_element* first, std::size_t n,
                                         const regex& pattern);

value_slot& in_int64_col_find_ref(value_slot& out, const std::int64_t* first, std::size_t n, const find& set);
value_slot& in_double_col_find_ref(value_slot& out, const double* first, std::size_t n, const find& set);
value_slot& in_str_col_find_ref(value_slot& out, const std::string* first, std::size_t n, const find& set);
value_slot& in_blob_view_find_ref(value_slot& out, const blob_element* first, std::size_t n, const find& set);

}  // namespace mvl::query::kernels
