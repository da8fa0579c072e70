// The fetch of one requested column of the joined-selection phase: its values read by the
// column's type, the second column of a slope fitted against the first, and the task body that
// runs one column's selection and publishes its failure.
//
// - select_column_values(): the statement's time ranges (each begin moved back by the join's
//   LOOKBACK when it has one) read with the range read of the column's type, the row limit
//   (0: none) and the ORDER BY items as (output position, order) pairs; string and symbol
//   columns both come back as texts, type 5. A column of the "$none" pseudo table is taken from
//   the rows the FIND sources laid out instead (a name they lack: status 0, output untouched).
//   The output gets the type, kind word 2 and the values; its row count is added to
//   extracted_values. A failing read is returned with the output untouched. Numeric values go
//   from the received chunks into the column in received order, each chunk freed once copied
//   (take_records()), and a read of 64 MiB or more gives its frames back first. When the
//   statement keeps only the first rows of an ORDER BY on the column's values, those rows are
//   picked straight from the received frames instead (take_first_records()), which go once read.
// - select_slope_second_column(): the second column (double or int64, its type from the table
//   information) read once over the phase's intervals; the output becomes one row at the null
//   time: NaN with aggregation 34 while no slope is known (a first column of at most one point,
//   or a fit the kernel refuses with std::domain_error), else the slope with aggregation 21.
//   Both point counts are added to extracted_values. The second column's points are given back
//   on every path.
// - select_column_task(): select_column() for the task's request; a failure is logged at warning
//   level ("selecting column {} failed: {}") and exchanged into the phase's status slot, a later
//   failure replacing an earlier one. An exception is kept for the phase to rethrow after the
//   join (the first one wins); the other tasks still run.
// Pool threads: each task owns its request and output; extracted_values is atomic, the message
// list is appended under the phase's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

#include "client/api.h"
#include "client/requests/range_reads.h"
#include "client/wire/column_request_key.h"
#include "query/execution/select_execution_view.h"
#include "query/planner/table_info.h"
#include "query/planner/timestamped_column.h"

namespace mvl::query {

// What all tasks of one pool share: the status slot, the lock of the statement's message list
// and the first exception a task let out.
struct selection_slots {
    std::atomic<mvl_error_t> status{MVL_SUCCESS};
    std::mutex messages_lock;
    std::mutex failure_lock;
    std::exception_ptr failure;
};

mvl_error_t select_column_values(selection_work& work, timestamped_column& output,
                                 const table_column_id& column, const column_info& description,
                                 std::uint64_t row_limit);

// The first column's points as the slope stage receives them: x of the fit.
template <class Point>
struct slope_first_points {
    const Point* points = nullptr;
    std::size_t count = 0;
};

struct slope_stage {
    selection_work& work;
    const column_request_key& request;
    const std::string& second_column;
    const column_info& second_description;
};

mvl_error_t select_slope_second_column(const slope_stage& stage,
                                       slope_first_points<client::double_point> first,
                                       timestamped_column& output);
mvl_error_t select_slope_second_column(const slope_stage& stage,
                                       slope_first_points<client::int64_point> first,
                                       timestamped_column& output);

struct selection_task {
    selection_work& work;
    column_request_key request;
    column_info description;
    std::shared_ptr<timestamped_column> result;
    const std::uint64_t* row_limit = nullptr;
    selection_slots* slots = nullptr;
};

void select_column_task(const selection_task& task);

// Gives a tracked points array back to the handle when the scope ends, if the handle is still
// valid and an array was handed out.
class tracked_points {
public:
    explicit tracked_points(api::handle& h) : handle_(h) {}
    tracked_points(const tracked_points&) = delete;
    tracked_points& operator=(const tracked_points&) = delete;
    ~tracked_points();
    void keep(const void* points) noexcept { points_ = points; }

private:
    api::handle& handle_;
    const void* points_ = nullptr;
};

}  // namespace mvl::query
