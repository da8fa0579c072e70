/*
 * Builds the set of tables a statement works on from its FROM sources and files it in the query
 * context. The sources that must be looked up go first: the collect_*_sources functions copy their
 * requests out per side, and the resolve_*_sources functions run them and leave the entries in
 * from_tables. resolve_tables then joins those entries with the written names and merges both
 * sides into context.tables, so it sees found tables only if the lookups ran before it. Failures
 * come back as a status, mostly with a message pushed into the context for the user.
 */
#include "query/planning/from_tables.h"

#include <fmt/format.h>

#include <algorithm>

#include "query/planning/find_conditions.h"
#include "query/planning/statement_bounds.h"
#include "query/runner/find_resolution.h"
#include "query/runner/query_context.h"
#include "query/runner/tables_info_fetch.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace {

// The one way into the context's table set for FROM tables and sub-selects alike. A name that is
// already there keeps its existing record.
void add_table_key(std::set<named_table>& tables, api::entry_key key) {
    insert_table_name(tables, std::move(key));
}

// An unqualified name sits in the column part of the identifier, so t0 gives the key t0. For a
// qualified name the table part counts: a.b gives the key a, with the identity the identifier
// already carries.
api::entry_key key_of(const identifier& id) {
    if (!id.table.empty()) return api::entry_key(id.table_identity, id.table);
    return api::entry_key(id.column);
}

// Request picks the kind of source to copy; sources of other kinds are passed over, so an
// AS_TABLES source does not show up among the FIND requests.
template <class Request>
void copy_sources(const from_list& sources, std::vector<find_request>& out) {
    for (const table_source& s : sources) {
        if constexpr (std::is_same_v<Request, find_request>) {
            if (const auto* r = std::get_if<find_request>(&s)) out.push_back(*r);
        } else {
            // Only the inner search is kept, so both kinds come out as plain find_request and can
            // share run_side_sources.
            if (const auto* r = std::get_if<as_tables_request>(&s)) out.push_back(r->search);
        }
    }
}

bool has_empty_request(const std::vector<find_request>& side) {
    return std::any_of(side.begin(), side.end(), [](const find_request& r) { return r.conditions.empty(); });
}

}  // namespace

mvl_error_t collect_named_tables(query_context& context, identifier_set& target,
                                 std::unordered_map<std::string, std::string>& aliases,
                                 const from_list& sources, bool accept_qualified) {
    for (const table_source& s : sources) {
        const auto* named = std::get_if<named_identifier>(&s);
        if (named == nullptr) continue;
        if (!named->name.table.empty() && !accept_qualified) {
            context.messages.push_back(
                fmt::format("Expected a table name instead of qualified column: {}.{}. Please quote table "
                            "names containing "
                            "dots.",
                            named->name.table, named->name.column));
            return MVL_E_INVALID_QUERY;
        }
        target.insert(named->name);
        // try_emplace lets the first alias win: after "t x", a later "t y" changes nothing. The
        // map is shared by both sides, so an alias from the left side also beats one from the
        // right.
        if (!named->alias.empty()) aliases.try_emplace(named->name.column, named->alias);
    }
    return MVL_SUCCESS;
}

mvl_error_t collect_from_tables(query_context& context, from_tables& from, from_side& side,
                                const from_list& sources, bool accept_qualified, found_entries taken) {
    if (const mvl_error_t s =
            collect_named_tables(context, side.tables, from.table_aliases, sources, accept_qualified);
        s != MVL_SUCCESS)
        return s;
    for (const find_result& e : side.find_entries) {
        // Written names are already in the set at this point, and a found entry of the same name
        // falls together with them.
        if (taken == found_entries::time_series_only && e.type != timeseries_entry_type) continue;
        side.tables.insert(identifier(std::string(entry_name(e))));
    }
    // One pseudo table stands for the side's AS_TABLES requests, however many there are.
    if (!side.as_tables_entries.empty()) side.tables.insert(identifier(std::string(none_table_name)));
    // An empty source list is no failure; only sources that were written and led to no table are.
    return side.tables.empty() && !sources.empty() ? MVL_E_ALIAS_NOT_FOUND : MVL_SUCCESS;
}

void merge_table_names(query_context& context, const identifier_set& left, const identifier_set& right) {
    std::vector<api::entry_key> keys;
    keys.reserve(left.size() + right.size());
    for (const identifier& id : left) keys.push_back(key_of(id));
    for (const identifier& id : right) keys.push_back(key_of(id));
    // The sets are ordered by table text first, which is not the order of the keys: a.z and b give
    // a and b, but b sorts first as it has no table part. Sorting by alias brings equal names
    // together for unique. Being stable, it leaves a left key ahead of a right one of the same
    // name, so the left identity survives.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const api::entry_key& a, const api::entry_key& b) { return a.alias < b.alias; });
    keys.erase(
        std::unique(keys.begin(), keys.end(),
                    [](const api::entry_key& a, const api::entry_key& b) { return a.alias == b.alias; }),
        keys.end());
    for (api::entry_key& k : keys) add_table_key(context.tables, std::move(k));
}

void collect_sub_select_tables(query_context& context, const expression& e) {
    // From a stack of its own, left operands first: the grammar builds operator chains into trees
    // as deep as they are long.
    tree_walk::walk_stack<const expression*> pending;
    pending.push(&e);
    while (!pending.empty()) {
        const expression* current = pending.pop();
        if (const auto* s = std::get_if<variant::recursive_wrapper<sub_select>>(current)) {
            add_table_key(context.tables, api::entry_key((*s)->table));
            // The walk stops at a sub-select: its table is taken and nothing below it is pushed.
            continue;
        }
        const auto operands = tree_walk::operands_of(*current);
        // Pushed last to first, so the first operand is popped next. With two operands, at[1] goes
        // in and then at[0]. The test before the decrement ends the unsigned loop at zero and
        // skips leaves.
        for (std::size_t i = operands.count; i-- > 0;) pending.push(operands.at[i]);
    }
}

mvl_error_t resolve_tables(query_context& context, from_tables& from, const from_list& left,
                           const from_list& right, const std::list<selected_entry>* select_list,
                           bool tolerate, found_entries taken) {
    const mvl_error_t l = collect_from_tables(context, from, from.left, left, !right.empty(), taken);
    if (is_error(l) && !tolerate) {
        // A refused dotted name has already pushed its own message, so only the not-found case
        // adds one here.
        if (l == MVL_E_ALIAS_NOT_FOUND) context.messages.emplace_back("Could not find any table.");
        return l;
    }
    if (!right.empty()) {
        const mvl_error_t r = collect_from_tables(context, from, from.right, right, true, taken);
        if (is_error(r) && !tolerate) {
            context.messages.emplace_back("Could not find any table for the right part of the join.");
            return r;
        }
    }
    // Reached only once both sides passed or were tolerated, so a refused statement leaves
    // context.tables as it was.
    merge_table_names(context, from.left.tables, from.right.tables);
    if (select_list != nullptr)
        for (const selected_entry& item : *select_list) collect_sub_select_tables(context, item.expression);
    return MVL_SUCCESS;
}

mvl_error_t resolve_select_tables(query_context& context, from_tables& from, const from_list& left,
                                  const from_list& right, const std::list<selected_entry>* select_list,
                                  bool tolerate) {
    return resolve_tables(context, from, left, right, select_list, tolerate, found_entries::time_series_only);
}

mvl_error_t resolve_statement_tables(query_context& context, from_tables& from, const from_list& left,
                                     const from_list& right) {
    return resolve_tables(context, from, left, right, nullptr, false, found_entries::every_entry);
}

side_sources collect_find_sources(const from_list& left, const from_list& right) {
    side_sources out;
    copy_sources<find_request>(left, out.left);
    copy_sources<find_request>(right, out.right);
    return out;
}

side_sources collect_as_tables_sources(const from_list& left, const from_list& right) {
    side_sources out;
    copy_sources<as_tables_request>(left, out.left);
    copy_sources<as_tables_request>(right, out.right);
    return out;
}

// The request is taken by value because merging the literals rewrites it; the caller's request
// stays as written and can still serve as a map key. The output is assigned only on success.
mvl_error_t check_find_source(api::handle* h, query_context& context, find_request request,
                              find_results& out) {
    merge_tag_literals(request);
    for (const find_request::condition& c : request.conditions) {
        const std::vector<tag_part>* parts = nullptr;
        if (const auto* tag = std::get_if<find_request::tag>(&c)) parts = &tag->parts;
        if (const auto* negation = std::get_if<find_request::negation>(&c)) parts = &negation->negated.parts;
        // Plain and negated tags are both looked into; for other conditions parts stays null. The
        // refusal comes before run_find, so the handle is not touched.
        if (parts != nullptr && refers_to_table(*parts)) {
            context.messages.emplace_back("FIND request with unexpected $table qualifier");
            return MVL_E_INVALID_QUERY;
        }
    }
    find_outcome found = run_find(request, h, context);
    if (MVL_FAILED(found.status)) return found.status;
    // Sorts the entries of this request alone. A side with two FIND sources ends up with two
    // sorted runs, one after the other.
    std::stable_sort(found.entries.begin(), found.entries.end(),
                     [](const find_result& a, const find_result& b) { return compare_entries(a, b) < 0; });
    out = std::move(found.entries);
    return MVL_SUCCESS;
}

namespace {

// Runs every request of each side, the left side first; `keep` files one request's entries.
template <class Keep>
mvl_error_t run_side_sources(api::handle* h, const side_sources& sources, query_context& context,
                             from_tables& from, Keep&& keep) {
    // Declared outside both loops, so the same counter is handed on from request to request and
    // from the left side to the right.
    std::uint64_t references = 0;
    for (auto [requests, side] :
         {std::pair{&sources.left, &from.left}, std::pair{&sources.right, &from.right}}) {
        if (has_empty_request(*requests)) continue;
        for (const find_request& r : *requests) {
            find_results found;
            // A failure stops the run at once; entries kept from earlier requests remain in the
            // from_tables.
            if (const mvl_error_t s = check_find_source(h, context, r, found); MVL_FAILED(s)) return s;
            if (const mvl_error_t s = count_table_references(context, references, found.size()); is_error(s))
                return s;
            keep(*side, r, found);
        }
    }
    return MVL_SUCCESS;
}

}  // namespace

mvl_error_t resolve_find_sources(api::handle* h, const side_sources& sources, query_context& context,
                                 from_tables& from) {
    return run_side_sources(
        h, sources, context, from, [](from_side& side, const find_request&, find_results& found) {
            side.find_entries.insert(side.find_entries.end(), std::make_move_iterator(found.begin()),
                                     std::make_move_iterator(found.end()));
        });
}

mvl_error_t resolve_as_tables_sources(api::handle* h, const side_sources& sources, query_context& context,
                                      from_tables& from) {
    // The map gets a copy of the entries because the original is moved into the context right
    // after. A request repeated on the same side fails try_emplace and adds no second group; each
    // side has a map of its own, so the same request on both sides gives two groups.
    return run_side_sources(h, sources, context, from,
                            [&context](from_side& side, const find_request& r, find_results& found) {
                                // The "$none" rows are laid out from the same groups.
                                if (side.as_tables_entries.try_emplace(r, found).second)
                                    context.none_entries.emplace_back(r, std::move(found));
                            });
}

}  // namespace mvl::query
