// FIND(...): the entries that satisfy one FIND expression, touching as few names as it can.
//
// - run_find(): prepare (checks and sorting of the conditions; nothing is sent before they
//   pass), list the candidates, keep those of the asked types and affixes, then test their tags;
//   the first failure ends the call with its status and the messages in the context.
// - Candidates: one ring-wide count of the tag links of all literal tags, one of the prefix and
//   one of the suffix; a count of 0 ends with an empty list. The cheapest of them is listed
//   (a tag only when its count is strictly below the affix count; prefix and suffix together,
//   led by the one that matches fewer, the prefix on a tie), or the FIND is refused when even
//   that exceeds the handle's maximum cardinality (0xB2000040). A tag is listed through its
//   links plus one metadata request for their types, and under RECURSIVE the tags it finds are
//   listed in turn, each once.
// - Tags: one batch reads the tags of every candidate, when literal tags remain, negated tags
//   or `$table` tags are given; an entry missing from the answer has no tags.
// - groups: with `$table` tags, per table of the context's table set (in set order) the kept
//   entries whose tags make every such condition hold for that table's name; none otherwise.
//   The tables an entry joins are looked up by the names its tags hold (table_tag_matcher.h);
//   more than max_table_find_entries filings in all refuse the FIND before any group is made
//   (statement_bounds.h).
// - A tag or alias no link can be named for (an apostrophe, a byte outside printable ASCII)
//   carries no tags: such a tag counts 0 without a request, such an entry is not asked for.
// - fetch_entry_tags(): the tags of each entry, by name without NUL, each list sorted.
// Calling thread; every request blocks it until the nodes have answered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/api.h"
#include "client/requests/affix_counts.h"
#include "client/requests/transaction.h"
#include "client/wire/find_request.h"
#include "query/planning/find_conditions.h"
#include "query/runner/find_results.h"
#include "runtime/names/entry_key.h"

namespace mvl::api {
class handle;
}

namespace mvl::query {

struct query_context;

inline constexpr std::uint64_t unbounded_count = ~std::uint64_t{0};

struct table_group {
    api::entry_key table;
    find_results entries;
};

struct find_outcome {
    mvl_error_t status = MVL_SUCCESS;
    find_results entries;
    std::vector<table_group> groups;
};

using entry_tags = std::map<std::string, std::vector<std::string>, std::less<>>;

class find_resolver {
public:
    find_resolver(api::handle* h, query_context& context);

    mvl_error_t prepare(const find_request& request);
    mvl_error_t list_candidates(find_results& out);
    mvl_error_t list_by_prefix(find_results& out);
    mvl_error_t list_by_suffix(find_results& out);
    mvl_error_t list_by_prefix_and_suffix(std::uint8_t leading, find_results& out);
    mvl_error_t list_by_tag(std::string_view tag, find_results& out);
    mvl_error_t expand_recursive(std::string_view tag, find_results& list);
    // The entry-type and remaining affix tests, in place.
    void filter_locally(find_results& list) const;
    mvl_error_t filter_by_tags(find_results& list, std::vector<table_group>& groups);

private:
    // The listing of one affix, which is then cleared.
    mvl_error_t list_by_affix(std::uint8_t kind, std::optional<std::string_view>& affix, find_results& out);
    // One tag's members, not expanded.
    mvl_error_t list_tag_members(std::string_view tag, find_results& out);
    mvl_error_t count_tags(std::uint64_t& count);
    mvl_error_t count_affix(client::affix_mode mode, std::string_view affix, std::uint64_t& count);

    api::handle* handle_;
    query_context& context_;
    std::uint64_t max_cardinality_ = 0;
    std::vector<std::string_view> literal_tags_;
    std::optional<std::string_view> prefix_;
    std::optional<std::string_view> suffix_;
    std::vector<std::string_view> negated_tags_;
    std::set<std::uint8_t> entry_types_;
    std::vector<table_tag> table_tags_;
    bool recursive_ = false;
    std::set<std::string, std::less<>> visited_;
    // The tag listings' transaction when the statement has none.
    std::optional<client::transaction> reading_;
};

find_outcome run_find(const find_request& request, api::handle* h, query_context& context);

mvl_error_t fetch_entry_tags(api::handle& h, query_context& context, const find_results& list,
                             entry_tags& out);

}  // namespace mvl::query
