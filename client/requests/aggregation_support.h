// Small routines around the aggregation families that the query engine and the handle share.
//
// - aggregations_accept_type(): every aggregation's code applies to the column type
//   (aggregation_supported of aggregation_kinds.h).
// - aggregate_column_by_type(): the typed column aggregation of ts_aggregate: 0 double (114),
//   1 blob and 4 string (113), 2 int64 and 5 symbol (121), 3 timestamp (123); above 5 is
//   0xE3000002 with nothing sent.
// - resolve_aggregation_symbols(): the symbol resolution of several tables' grouped results, in
//   order; the first status with severity bits stops it and is returned.
// - count_entries_with_tags(): how many entries carry each tag, the ring-wide count of the tags'
//   link prefixes ("..tag.'T'."; an empty tag name counts with an empty prefix), one count per
//   tag in order. A tag that cannot name link entries (an apostrophe, a byte outside 0x20 to
//   0x7E) counts 0 and is not sent; when no tag is left, nothing is sent at all.
// Calling thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "client/requests/affix_counts.h"
#include "client/requests/aggregation_families.h"
#include "client/wire/table_aggregation_results.h"

namespace mvl::client {

bool aggregations_accept_type(std::uint8_t column_type,
                              std::span<const range_aggregation> aggregations) noexcept;

inline aggregate_outcome aggregate_column_by_type(api::handle& h, const transaction_token& token,
                                                  table_cache& tables, const api::entry_key& table,
                                                  std::string_view column, std::uint8_t column_type,
                                                  std::span<const range_aggregation> aggregations) {
    return ts_aggregate(h, token, tables, table, column, column_type, aggregations);
}

struct table_grouped_results {
    const api::entry_key* table = nullptr;
    table_aggregation_results* results = nullptr;
};

mvl_error_t resolve_aggregation_symbols(api::handle& h, table_cache& tables,
                                        std::span<const table_grouped_results> tables_results);

affix_counts count_entries_with_tags(api::handle& h, std::span<const std::string_view> tags,
                                     std::uint64_t bound, bool flag);

}  // namespace mvl::client
