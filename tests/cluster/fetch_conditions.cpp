/*
 * Keeps the conditions sent to each node in one process-wide map, keyed by the node's address and
 * guarded by a mutex. Noting appends, taking empties the list, and forgetting removes the entry.
 */
#include "tests/cluster/fetch_conditions.h"

#include <map>
#include <mutex>

namespace mvl::testing {

namespace {

struct records {
    std::mutex mutex;
    std::map<const node*, std::vector<query::v0::conditional_expression>> by_node;
};

// Never destroyed: a node that ends during the process's exit still finds it.
records& kept() {
    static records& r = *new records;
    return r;
}

}  // namespace

void note_fetch_condition(const node& n, query::v0::conditional_expression condition) {
    records& r = kept();
    const std::lock_guard lock(r.mutex);
    auto& conditions = r.by_node[&n];
    // At 64 kept conditions the oldest makes room, so the 65th pushes out the first.
    if (conditions.size() == kept_fetch_conditions) conditions.erase(conditions.begin());
    conditions.push_back(std::move(condition));
}

std::vector<query::v0::conditional_expression> take_fetch_conditions(const node& n) {
    records& r = kept();
    const std::lock_guard lock(r.mutex);
    std::vector<query::v0::conditional_expression> taken;
    // The swap leaves an empty list behind, so no condition is handed out twice.
    taken.swap(r.by_node[&n]);
    return taken;
}

void forget_fetch_conditions(const node& n) {
    records& r = kept();
    const std::lock_guard lock(r.mutex);
    r.by_node.erase(&n);
}

}  // namespace mvl::testing
