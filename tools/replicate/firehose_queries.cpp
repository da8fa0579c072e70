/*
 * Builds query texts by plain formatting and checks the result's header against the same column
 * list, so the columns asked for and the columns accepted cannot drift apart. Both sides take the
 * column count from the caller, which must pass the same one to each.
 */
#include "tools/replicate/firehose_queries.h"

#include <fmt/format.h>

#include <algorithm>

#include "query/tree/tree_printer.h"
#include "tools/replicate/firehose_window.h"
#include "tools/replicate/log_record.h"
#include "tools/replicate/replicate_errors.h"

namespace mvl::replicate {

// column_count must not exceed the seven names of firehose_columns, since it is used as an offset
// into that array.
std::string firehose_query_text(std::size_t column_count, std::string_view firehose_table,
                                const mvl::timespec& from, const mvl::timespec& to,
                                std::optional<std::uint32_t> limit) {
    // The name goes into the text unescaped, so it is checked before anything is formatted.
    if (!quotable_name(firehose_table))
        throw replicate_error(fmt::format(
            "The firehose table name {:?} holds a double quote or a control character: it cannot be queried.",
            firehose_table));
    std::string text =
        fmt::format("SELECT {} FROM \"{}\" IN RANGE ({}, {})",
                    fmt::join(firehose_columns.begin(), firehose_columns.begin() + column_count, ","),
                    firehose_table, mvl::query::format_time_point(from), mvl::query::format_time_point(to));
    if (limit) text += fmt::format(" LIMIT {}", *limit);
    return text;
}

// No name check here: the table is a fixed constant, and only the number varies.
std::string log_query_text(std::uint32_t n) {
    return fmt::format("SELECT $timestamp, \"{}\" FROM \"{}\" LIMIT {}", "operations",
                       remaining_operations_table, n);
}

void check_firehose_shape(std::span<const std::string> names, std::span<const std::int32_t> first_row_types,
                          std::size_t column_count, std::string_view firehose_table) {
    // Must come before the loop below, which indexes names up to column_count.
    if (names.size() != column_count)
        throw corruption_error(firehose_table, fmt::format("expected {} columns", column_count));
    for (std::size_t i = 0; i < column_count; ++i)
        if (names[i] != firehose_columns[i])
            throw corruption_error(
                firehose_table,
                fmt::format("expected columns {}", fmt::join(firehose_columns.begin(),
                                                             firehose_columns.begin() + column_count, ", ")));
    if (first_row_types.empty()) return;
    static constexpr std::int32_t expected[] = {3, 2, 5};
    // Only the first three types are compared. Further ones are ignored, and a shorter list is
    // checked as far as it goes.
    for (std::size_t i = 0; i < std::min(std::size(expected), first_row_types.size()); ++i)
        if (first_row_types[i] != expected[i])
            throw corruption_error(firehose_table,
                                   fmt::format("expected column '{}' to have type {} instead of {}",
                                               firehose_columns[i], expected[i], first_row_types[i]));
}

}  // namespace mvl::replicate
