#include "query/execution/table_condition_parts.h"

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <map>
#include <tuple>
#include <unordered_set>

#include "query/planner/table_binding.h"
#include "query/planning/statement_bounds.h"
#include "query/planning/table_restrictions.h"
#include "query/tree/tree_walk.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {

namespace {

using condition = v0::conditional_expression;

// What of the condition a table's part depends on: the condition's unqualified columns, numbered,
// and every qualifier it names.
struct referenced_names {
    std::unordered_map<std::string, std::size_t> unqualified;
    std::unordered_set<std::string> qualifiers;
};

referenced_names names_in(const condition& c) {
    referenced_names out;
    tree_walk::walk_stack<const condition*> pending;
    pending.push(&c);
    while (!pending.empty()) {
        const condition* current = pending.pop();
        if (const auto* id = std::get_if<identifier>(current)) {
            if (id->table.empty())
                out.unqualified.try_emplace(id->column, out.unqualified.size());
            else
                out.qualifiers.insert(id->table);
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
    return out;
}

// Tables with equal keys get equal parts but for the qualifier of their references.
struct part_key {
    std::vector<std::size_t> columns;  // the numbers of the unqualified columns the table has
    std::string qualifier;             // the table's name when a reference is qualified with it
    friend bool operator<(const part_key& a, const part_key& b) {
        return std::tie(a.columns, a.qualifier) < std::tie(b.columns, b.qualifier);
    }
};

// Walks whichever is smaller, the table's columns or the condition's, so that wide tables under a
// short condition and long conditions over narrow tables both cost the smaller side.
part_key key_of(const table_info& table, const referenced_names& names) {
    part_key key;
    if (table.columns.size() <= names.unqualified.size()) {
        for (const auto& [name, column] : table.columns)
            if (const auto found = names.unqualified.find(name); found != names.unqualified.end())
                key.columns.push_back(found->second);
    } else {
        for (const auto& [name, number] : names.unqualified)
            if (table.columns.contains(name)) key.columns.push_back(number);
    }
    std::sort(key.columns.begin(), key.columns.end());
    if (names.qualifiers.contains(table.name)) key.qualifier = table.name;
    return key;
}

// The FIND nodes filed under the table, when it has any.
const std::vector<find>* own_finds(const table_find_map* finds, const table_info& table) {
    if (finds == nullptr) return nullptr;
    const auto found = finds->find(column_of_table(table));
    return found == finds->end() || found->second.empty() ? nullptr : &found->second;
}

[[noreturn]] void refuse_parts() {
    throw boost::system::system_error(
        make_error(query_error::malformed),
        "The condition's parts for the tables of the statement come to more than " +
            std::to_string(max_fetch_condition_nodes) +
            " condition nodes in all; shorten the condition or name fewer tables.");
}

}  // namespace

void table_condition_parts::add_part(const condition& c, const table_info& table) {
    part p;
    if (const std::optional<condition> narrowed = table_part_of_condition(c, table)) {
        p.written = client::qualifier_template_of(*narrowed);
        p.nodes = condition_nodes(*narrowed);
    }
    parts_.push_back(std::move(p));
}

table_condition_parts::table_condition_parts(const condition& c, std::span<const table_info* const> tables,
                                             const table_find_map* table_finds) {
    const referenced_names names = names_in(c);
    std::map<part_key, std::size_t> parts;
    // The parts of tables with FIND nodes of their own, by what they write: the views point into
    // the parts' byte vectors, whose storage stays put when parts_ grows (they move).
    std::map<std::pair<std::string_view, std::string_view>, std::size_t> own_parts;
    std::uint64_t carried = 0;
    for (const table_info* table : tables) {
        std::size_t index = parts_.size();
        if (const std::vector<find>* own = own_finds(table_finds, *table)) {
            add_part(condition_for_table(*own, c), *table);
            if (const auto& written = parts_.back().written) {
                const std::string_view bytes(reinterpret_cast<const char*>(written->bytes.data()),
                                             written->bytes.size());
                const std::string_view at(reinterpret_cast<const char*>(written->qualifier_at.data()),
                                          written->qualifier_at.size() * sizeof(std::size_t));
                const auto [found, added] = own_parts.try_emplace({bytes, at}, index);
                if (!added) {
                    parts_.pop_back();
                    index = found->second;
                }
            }
        } else {
            const auto [at, added] = parts.try_emplace(key_of(*table, names), parts_.size());
            if (added) add_part(c, *table);
            index = at->second;
        }
        part_of_table_.insert_or_assign(table->name, index);
        carried += parts_[index].nodes;
        if (carried > max_fetch_condition_nodes) refuse_parts();
    }
}

std::optional<std::vector<std::uint8_t>> table_condition_parts::bytes_for(const table_info& table) const {
    const auto found = part_of_table_.find(table.name);
    if (found == part_of_table_.end()) return std::nullopt;
    const part& p = parts_[found->second];
    if (!p.written) return std::nullopt;
    return client::qualified_bytes(*p.written, table.name);
}

}  // namespace mvl::query
