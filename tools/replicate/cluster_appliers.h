// The operations applied to the destination cluster, each on the connections of the worker's
// environment: point copies (one range read of the source column, one truncating write of the
// same ranges), table creation, column additions, tags, renames and removals, and the erasure of
// an applied operation's log entry.
//
// - The mismatches that replaying old operations meets (a table gone on either side, a table
//   already created with the same shard size, or with another one) are warnings whose second
//   line says how replaying leads there; the operation then counts as applied.
// - Any other failure is logged and thrown: the job fails and the operation stays in the log,
//   rather than counting as applied while the synchronised timestamp moves past it.
// - A column that the source table does not have is unknown_column_error, before anything is read.
// Called from every worker thread at once; the cache locks itself.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/replicate/apply_operations.h"
#include "tools/replicate/environment.h"
#include "tools/replicate/timeseries_cache.h"

namespace mvl::replicate {

class cluster_appliers final : public operation_appliers<environment> {
public:
    void apply(environment& env, const remove_table_operation& op) override;
    void apply(environment& env, const create_table_operation& op) override;
    void apply(environment& env, const add_columns_operation& op) override;
    void apply(environment& env, const update_points_operation& op) override;
    void apply(environment& env, const actualize_tags_operation& op) override;
    void apply(environment& env, const rename_columns_operation& op) override;
    void erase_applied(environment& env, std::uint32_t index) override;
};

// The source columns that the destination lacks: both lists walked from the start, a source
// column whose name differs from the destination's at the current place is missing; what is
// left once the destination list ends is missing too.
std::vector<column_description> missing_columns(std::span<const column_description> source,
                                                std::span<const column_description> destination);

// "\"a\" TO \"b\", \"c\" TO \"d\"".
std::string renames_to_text(std::span<const column_rename> renames);

// "({begin}, {end}), ..." with UTC times.
std::string ranges_to_text(std::span<const time_range> ranges);

// apply_operations with the client library's exception named.
void apply_operations_on_clusters(replication_pool& pool, update_operations batch,
                                  const std::function<bool()>& stopped = {});

}  // namespace mvl::replicate
