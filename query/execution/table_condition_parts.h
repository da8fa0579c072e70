// The parts of a statement's condition the FROM tables' fetches carry (table_part_of_condition():
// what of the condition concerns each table), worked out once per distinct part rather than once
// per table: a thousand tables under a condition of thousands of terms would otherwise narrow, copy
// and write the whole condition a thousand times.
//
// - Which part a table gets depends only on which of the condition's unqualified columns the table
//   has and on whether its name qualifies any reference; tables alike in both share one narrowing
//   and one written template (client::qualifier_template). A table's bytes are that template with
//   the table's name as every reference's qualifier, the bytes table_part_of_condition() and
//   client::expression_bytes() give for it alone.
// - The fetches together may carry at most max_fetch_condition_nodes condition nodes (a table's part
//   counted once per table): past that the constructor throws boost::system::system_error of the
//   query category (malformed query) whose text names the bound, before anything is sent, since
//   every node would take every table's part apart.
// - A table with FIND nodes of its own (table_finds: the values a FIND over `$table` tags filed
//   under it) gets its part of the condition with those nodes in place of the statement's
//   (condition_for_table()); such tables share a part when their written parts are equal.
// - bytes_for(): none when the condition says nothing of the table (its fetch keeps every row) or
//   the table was not among those given.
// Built on one thread before the fetches; then read-only, shared by the fetch jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/requests/expression_request.h"
#include "query/planner/table_info.h"
#include "query/runner/query_context.h"
#include "query/tree/condition.h"

namespace mvl::query {

inline constexpr std::uint64_t max_fetch_condition_nodes = 4'000'000;

class table_condition_parts {
public:
    table_condition_parts(const v0::conditional_expression& condition,
                          std::span<const table_info* const> tables,
                          const table_find_map* table_finds = nullptr);

    std::optional<std::vector<std::uint8_t>> bytes_for(const table_info& table) const;

    std::size_t distinct_parts() const noexcept { return parts_.size(); }

private:
    struct part {
        std::optional<client::qualifier_template> written;  // none: nothing concerns the tables
        std::uint64_t nodes = 0;
    };
    // Appends the part of `c` for `table`.
    void add_part(const v0::conditional_expression& c, const table_info& table);

    std::vector<part> parts_;
    std::unordered_map<std::string, std::size_t> part_of_table_;
};

}  // namespace mvl::query
