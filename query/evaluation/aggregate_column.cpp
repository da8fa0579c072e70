/*
 * Folds the whole input into one state before building the output, which holds at most the one row
 * append_result() makes of that state.
 */
#include "query/evaluation/aggregate_column.h"

namespace mvl::query {

std::shared_ptr<timestamped_column> aggregate_column(const timestamped_column& column,
                                                     aggregation_type code) {
    const aggregation_state state = fold_column(column, code);
    auto out = std::make_shared<timestamped_column>(3);
    out->set_aggregation(code);
    out->append_result(state, aggregate_result_timestamp(state), 1);
    return out;
}

}  // namespace mvl::query
