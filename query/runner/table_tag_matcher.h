// The tables of a statement under which FIND files one found entry by its `$table` tags, found
// without testing every table against every entry (ten thousand of each would be 10^8 tests).
//
// - A tag can only match a table whose name stands in it where the condition's first `$table`
//   part falls, right after its leading literals: those names are looked up in an index of the
//   table names, then each one is tested with tag_condition_holds().
// - With a positive condition, the tables are those the first positive one names that every
//   condition holds for. With only negative ones, every table but those a condition names.
// - match(): the table-set positions the entry joins, as a list or as the list it does not join.
// - tested(): how many (table, condition) tests the matcher ran so far.
// Calling thread; the matcher keeps views of the table names.
#pragma once

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "query/planning/find_conditions.h"
#include "query/runner/query_context.h"

namespace mvl::query {

struct table_match {
    // True: the entry joins every table but those listed.
    bool all_but = false;
    // Table-set positions, ascending, each once.
    std::vector<std::size_t> tables;

    std::size_t count(std::size_t table_count) const noexcept {
        return all_but ? table_count - tables.size() : tables.size();
    }
};

class table_tag_matcher {
public:
    table_tag_matcher(const std::set<named_table>& tables, const std::vector<table_tag>& conditions);

    table_match match(std::span<const std::string> tags);
    std::size_t table_count() const noexcept { return names_.size(); }
    std::uint64_t tested() const noexcept { return tested_; }

private:
    // Positions of the tables whose name stands where the condition's first `$table` part falls
    // in one of the tags; unsorted, possibly repeated.
    void named_by(const table_tag& condition, std::span<const std::string> tags,
                  std::vector<std::size_t>& out);
    bool holds(std::size_t table, const table_tag& condition, std::span<const std::string> tags);

    std::vector<std::string_view> names_;
    // Name -> first position and count (a name may stand twice in the set, with two values).
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> index_;
    std::size_t longest_ = 0;
    const std::vector<table_tag>& conditions_;
    std::uint64_t tested_ = 0;
};

}  // namespace mvl::query
