// Applying a batch of operations to the destination on the worker pool.
//
// - Kinds one after the other, with a wait between two: removals, creations, tags, then column
//   additions, renames and point copies. Every operation that has been applied has its log entry
//   erased by the job that applied it.
// - Removals, creations and tags: one job an operation, in any order; a failure is logged at
//   error level ("Caught API exception from operation: {}", "Caught std::exception from
//   operation: {}", "Caught unknown exception from operation.") and the operation stays in the
//   log.
// - Column additions, renames and point copies: one job a table, its operations one after the
//   other in batch order; a failure ends the job (the rest of the table's operations stay in the
//   log) and leaves apply_operations through the pool's wait.
// - `stopped`, when given, is asked before each operation: once it is true the operations of the
//   tables not begun are left in the log ("{} operations left in the replication log by the
//   stop."); those of a table begun are applied, so that tables are applied whole.
// `ApiError` is the client library's exception type (with what()). The appliers are called from
// every worker thread at once. From the pool's own thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "runtime/log/log.h"
#include "tools/replicate/thread_pool.h"
#include "tools/replicate/update_operations.h"

namespace mvl::replicate {

template <class Environment>
class operation_appliers {
public:
    virtual ~operation_appliers() = default;
    virtual void apply(Environment& env, const remove_table_operation& op) = 0;
    virtual void apply(Environment& env, const create_table_operation& op) = 0;
    virtual void apply(Environment& env, const add_columns_operation& op) = 0;
    virtual void apply(Environment& env, const update_points_operation& op) = 0;
    virtual void apply(Environment& env, const actualize_tags_operation& op) = 0;
    virtual void apply(Environment& env, const rename_columns_operation& op) = 0;
    // Removes the operation's log entry.
    virtual void erase_applied(Environment& env, std::uint32_t index) = 0;
};

// Stands for the client library's exception until a caller names it: nothing throws it.
struct no_api_error {
    const char* what() const noexcept { return ""; }
};

namespace detail {

// Asked before each operation: once stopped, only the tables already begun go on, so that every
// table is applied whole or not at all. Counts the operations it left.
class stop_gate {
public:
    explicit stop_gate(const std::function<bool()>& stopped) : stopped_(stopped) {}
    bool closed(const std::string& table) {
        std::lock_guard lock(mutex_);
        if (!stopped_ || !stopped_()) {
            begun_.insert(table);
            return false;
        }
        if (begun_.count(table) != 0) return false;
        ++left_;
        return true;
    }
    std::size_t left() {
        std::lock_guard lock(mutex_);
        return left_;
    }

private:
    const std::function<bool()>& stopped_;
    std::mutex mutex_;
    std::set<std::string> begun_;
    std::size_t left_ = 0;
};

template <class ApiError, class Environment, update_type Kind>
void apply_each(thread_pool<Environment>& pool, operation_appliers<Environment>& appliers,
                const std::vector<update_operation<Kind>>& ops, stop_gate& gate) {
    if (ops.empty()) return;
    for (const update_operation<Kind>& op : ops)
        pool.post([&appliers, &op, &gate](Environment& env) {
            if (gate.closed(op.table)) return;
            try {
                appliers.apply(env, op);
                appliers.erase_applied(env, op.index);
            } catch (const ApiError& e) {
                mvl::log::log(mvl::log::level::error, "Caught API exception from operation: {}", e.what());
            } catch (const std::exception& e) {
                mvl::log::log(mvl::log::level::error, "Caught std::exception from operation: {}", e.what());
            } catch (...) {
                mvl::log::log(mvl::log::level::error, "Caught unknown exception from operation.");
            }
        });
    pool.wait();
}

}  // namespace detail

// One job a run of one table's operations; their batch order is kept within the table.
template <class Environment, update_type Kind>
void apply_updates_by_tables(thread_pool<Environment>& pool, operation_appliers<Environment>& appliers,
                             std::vector<update_operation<Kind>>& ops, detail::stop_gate& gate) {
    if (ops.empty()) return;
    std::stable_sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.table < b.table; });
    for (auto first = ops.begin(); first != ops.end();) {
        const auto last =
            std::find_if(first, ops.end(), [&](const auto& op) { return op.table != first->table; });
        const std::span<const update_operation<Kind>> run(first, last);
        pool.post([&appliers, run, &gate](Environment& env) {
            for (const update_operation<Kind>& op : run) {
                if (gate.closed(op.table)) continue;
                appliers.apply(env, op);
                appliers.erase_applied(env, op.index);
            }
        });
        first = last;
    }
    pool.wait();
}

template <class Environment, class ApiError = no_api_error>
void apply_operations(thread_pool<Environment>& pool, operation_appliers<Environment>& appliers,
                      update_operations batch, const std::function<bool()>& stopped = {}) {
    const std::size_t n = batch.size();
    if (n == 0) return;
    detail::stop_gate gate{stopped};
    detail::apply_each<ApiError>(pool, appliers, batch.template of<update_type::remove_table>(), gate);
    detail::apply_each<ApiError>(pool, appliers, batch.template of<update_type::create_table>(), gate);
    detail::apply_each<ApiError>(pool, appliers, batch.template of<update_type::actualize_tags>(), gate);
    apply_updates_by_tables(pool, appliers, batch.template of<update_type::add_columns>(), gate);
    apply_updates_by_tables(pool, appliers, batch.template of<update_type::rename_columns>(), gate);
    apply_updates_by_tables(pool, appliers, batch.template of<update_type::update_points>(), gate);
    if (const std::size_t left = gate.left(); left != 0)
        mvl::log::log(mvl::log::level::info, "{} operations left in the replication log by the stop.", left);
    else
        mvl::log::log(mvl::log::level::info, "Applied {} operations.", n);
}

}  // namespace mvl::replicate
