/*
 * Holds the row count check and three plain functions over the kernel templates, each wrapping a
 * pointer and a count as the column operand and a reference as the single one.
 */
#include "query/evaluation/arithmetic_kernels.h"

#include "client/api.h"

namespace mvl::query::kernels {

// Only a shorter right column is refused: against 3 left rows, 4 pass and 2 throw.
void check_right_rows(std::size_t left, std::size_t right) {
    if (right < left) throw MVL_E_INVALID_QUERY;
}

value_slot& plus_double_col_double(value_slot& out, const double* first, std::size_t n, const double& right) {
    return arithmetic<plus>(out, many<double>{{first, n}}, one<double>{right});
}

value_slot& times_int64_col_int64(value_slot& out, const std::int64_t* first, std::size_t n,
                                  const std::int64_t& right) {
    return arithmetic<times>(out, many<std::int64_t>{{first, n}}, one<std::int64_t>{right});
}

value_slot& divide_int64_col_int64(value_slot& out, const std::int64_t* first, std::size_t n,
                                   const std::int64_t& right) {
    return arithmetic<divide>(out, many<std::int64_t>{{first, n}}, one<std::int64_t>{right});
}

}  // namespace mvl::query::kernels
