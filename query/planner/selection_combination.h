// Evaluation of a residual tree over the row selections of its leaves' columns: and_, or_ and
// not_ combine selections bucket by bucket, 64 rows at a time where two buckets hold the same
// rows and by matching time stamps where they do not.
//
// - A leaf is a copy of its column's buckets for the current range (nothing when the column or
//   the range is missing). The result of AND and OR follows the left list's buckets.
// - A bucket meets the other side's buckets of its base_time (merged into one when there are
//   several). A bucket that has no counterpart: AND clears it (nothing on the other side is
//   selected), OR keeps it and also takes the other side's buckets of base times it lacks, ASSIGN
//   clears it (the condition selected nothing there).
// - By time, rows pair one to one in time order; a row without a partner is cleared by AND and
//   ASSIGN and kept by OR.
// - Any other node kind is refused: one debug line, then a boost::system::error_code of value 5
//   in the query category is thrown. A bucket whose words do not cover its rows is refused with
//   the status 0xA3000031 (thrown as mvl_error_t).
#pragma once

#include "query/planner/bucket_selection.h"
#include "query/planner/sub_condition.h"

namespace mvl::query {

struct sub_condition_context {
    const range_selection* current;  // only its interval is read
    const column_selections* selections;
};

selection_list evaluate_sub_condition(sub_condition_context context, const sub_conditional_expression& tree);
selection_list evaluate_sub_condition_leaf(sub_condition_context context, const identifier& column);

void and_selections(selection_list& left, const selection_list& right);
void or_selections(selection_list& left, const selection_list& right);
void assign_selections(selection_list& left, const selection_list& right);

// One record of the run's rows, on the first record's base (an empty run: an empty record).
bucket_selection merge_selection_run(selection_list::const_iterator first,
                                     selection_list::const_iterator end);

void and_selection_words(bucket_selection& left, const bucket_selection& right);
void or_selection_words(bucket_selection& left, const bucket_selection& right);
void and_selection_by_time(bucket_selection& left, const bucket_selection& right);
void or_selection_by_time(bucket_selection& left, const bucket_selection& right);
void assign_selection_by_time(bucket_selection& left, const bucket_selection& right);

// Throws 0xA3000031 unless the words cover exactly row_count rows and the offsets at most that.
void check_bucket_shape(const bucket_selection& b);

}  // namespace mvl::query
