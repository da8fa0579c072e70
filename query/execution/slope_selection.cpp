/*
 * Checks a slope request down to its second column, then turns the first column's run-time type
 * into a template argument and reads its points in that type. select_column_slope puts the request
 * and the second column's name and description into a slope_stage; slope_of_first_column passes
 * that stage on with the points to select_slope_second_column, which gets the result to fill. A
 * failed check or read returns its status before that stage starts.
 */
#include "query/execution/slope_selection.h"

#include <string>
#include <type_traits>
#include <variant>

#include "client/requests/column_hand_back.h"
#include "query/execution/column_selection.h"

namespace mvl::query {

namespace {

// N is the column type code: 0 reads double_point, and 2, the other value used below, reads
// int64_point.
template <int N>
mvl_error_t slope_of_first_column(selection_work& work, timestamped_column& result,
                                  const column_info& description, const table_info& table,
                                  const slope_stage& stage) {
    using point = std::conditional_t<N == 0, client::double_point, client::int64_point>;
    point* points = nullptr;
    std::size_t count = 0;
    tracked_points release(work.client);
    const client::range_table where{table.name, table.shard_size};
    const client::range_column what{static_cast<client::column_type>(description.type), description.index};
    const mvl_error_t s = client::ts_get_ranges_into_points<N>(work.client, work.view.context.token, where,
                                                               &what, work.intervals, 0, {}, points, count);
    // Handed over before the status is looked at, so points set by a read that then fails are
    // given back too. The release object lives until the return, so the points last through the
    // second stage.
    release.keep(points);
    if (s != MVL_SUCCESS) return s;
    return select_slope_second_column(stage, slope_first_points<point>{points, count}, result);
}

}  // namespace

mvl_error_t select_column_slope(selection_work& work, timestamped_column& result,
                                const column_request_key& request, const column_info& description) {
    // The size is tested first, so front() is not reached on an empty argument list.
    if (request.arguments.size() != 1 || !std::holds_alternative<std::string>(request.arguments.front()))
        return MVL_E_INTERNAL_LOCAL;
    const std::string& second = std::get<std::string>(request.arguments.front());
    const table_info* table = find_table_info(work.view.context.table_infos, request.column.table);
    if (table == nullptr) return MVL_E_INTERNAL_LOCAL;
    const column_info* second_description = find_column_info(*table, second);
    if (second_description == nullptr) return MVL_E_COLUMN_NOT_FOUND;
    if (second_description->type != 0 && second_description->type != 2) return MVL_E_INCOMPATIBLE_TYPE;
    const slope_stage stage{work, request, second, *second_description};
    // The first column's type is judged last: with an unsupported first column and an unknown
    // second one the caller gets MVL_E_COLUMN_NOT_FOUND, not MVL_E_INCOMPATIBLE_TYPE.
    switch (description.type) {
        case 0:
            return slope_of_first_column<0>(work, result, description, *table, stage);
        case 2:
            return slope_of_first_column<2>(work, result, description, *table, stage);
        default:
            return MVL_E_INCOMPATIBLE_TYPE;
    }
}

}  // namespace mvl::query
