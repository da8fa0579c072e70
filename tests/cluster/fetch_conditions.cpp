#include "tests/cluster/fetch_conditions.h"

#include <map>
#include <mutex>

namespace mvl::testing {

namespace {

std::mutex conditions_mutex;
std::map<const node*, std::vector<query::v0::conditional_expression>> conditions_by_node;

}  // namespace

void note_fetch_condition(const node& n, query::v0::conditional_expression condition) {
    const std::lock_guard lock(conditions_mutex);
    auto& kept = conditions_by_node[&n];
    if (kept.size() == kept_fetch_conditions) kept.erase(kept.begin());
    kept.push_back(std::move(condition));
}

std::vector<query::v0::conditional_expression> take_fetch_conditions(const node& n) {
    const std::lock_guard lock(conditions_mutex);
    std::vector<query::v0::conditional_expression> taken;
    taken.swap(conditions_by_node[&n]);
    return taken;
}

}  // namespace mvl::testing
