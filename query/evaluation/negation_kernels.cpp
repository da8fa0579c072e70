// The negation and cast kernels: a unit of their own, so that the row loops of the kernels are
// instantiated across several units.
#include "query/evaluation/column_kernels.h"
#include "query/evaluation/kernel_loops.h"

namespace mvl::query::kernels {

value_slot& negation_int64_col(value_slot& out, const std::int64_t* first, std::size_t n) {
    return column_of_rows<value_index::int64_col>(out, first, n, negate_int64);
}

value_slot& negation_double_col(value_slot& out, const double* first, std::size_t n) {
    return column_of_rows<value_index::double_col>(out, first, n, negate_double);
}

value_slot& negation_ts_col(value_slot& out, const mvl::timespec* first, std::size_t n) {
    return column_of_rows<value_index::ts_col>(out, first, n,
                                               [](const mvl::timespec& t) { return negate_timespec(t); });
}

value_slot& cast_ts_col(value_slot& out, cast_type type, const mvl::timespec* first, std::size_t n) {
    return column_of_rows<value_index::int64_col>(
        out, first, n, [type](const mvl::timespec& t) { return epoch_count(type, t); });
}

}  // namespace mvl::query::kernels
