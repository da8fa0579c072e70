/*
 * Resolves one FIND to a list of entries, and with `$table` tags also to entries per table, by
 * listing the condition that matches fewest names and testing the others on that list. run_find
 * takes a find_resolver through a fixed order: prepare, list_candidates, filter_locally,
 * filter_by_tags. The conditions are the state these steps share: one used for the listing is
 * removed from the members, so the filters test just what is left. A resolver therefore serves a
 * single FIND. Counts steer the choice, with unbounded_count standing for a condition that was not
 * given.
 */
#include "query/runner/find_resolution.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "client/api/handle.h"
#include "client/api/timestamps.h"
#include "client/requests/affix_counts.h"
#include "client/requests/grouped_requests.h"
#include "client/requests/listing_requests.h"
#include "client/requests/metadata_requests.h"
#include "client/requests/tag_links.h"
#include "client/requests/tagged_entries.h"
#include "client/requests/transaction.h"
#include "query/planning/statement_bounds.h"
#include "query/runner/query_context.h"
#include "query/runner/table_tag_matcher.h"
#include "runtime/log/log.h"
#include "runtime/names/entry_names.h"

namespace mvl::query {

namespace {

// The first two tell prefix_suffix_get which affix leads; the kinds 1 and 2 go with a listing by a
// single affix.
constexpr std::uint8_t prefix_led = 3;
constexpr std::uint8_t suffix_led = 4;
constexpr std::uint8_t prefix_kind = 1;
constexpr std::uint8_t suffix_kind = 2;

// std::unique drops only neighbouring duplicates, hence the sort first. The views compare by text,
// so a tag written twice in one statement counts as one.
void sort_unique(std::vector<std::string_view>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Copies the bytes at their full length, so a trailing NUL is kept if there is one. The entries
// own their names and do not depend on `listed` afterwards.
find_results to_entries(const client::alias_list& listed) {
    find_results out;
    out.reserve(listed.records.size());
    for (const client::alias_record& r : listed.records)
        out.push_back({std::string(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()), r.kind});
    return out;
}

mvl_error_t failure(message_list& messages, const char* text, mvl_error_t status) {
    messages.emplace_back(text);
    return status;
}

// The affixes a statement wrote, kept only when there is exactly one of a kind.
bool single(const std::vector<std::string_view>& list, std::optional<std::string_view>& out) {
    // Two equal affixes are refused as well, since duplicates are not removed here. For an empty
    // list `out` stays unset.
    if (list.size() > 1) return false;
    if (list.size() == 1) out = list.front();
    return true;
}

}  // namespace

// The bound is read once, here. An invalid handle gives 0, under which list_candidates refuses any
// count above zero.
find_resolver::find_resolver(api::handle* h, query_context& context)
    : handle_(h), context_(context), max_cardinality_(find_count_bound(h)) {}

// Sorts the conditions into the members by how they can be used: to list candidates or only to
// test them. The affixes are kept as views of the request's strings, so the request must stay
// alive as long as the resolver is used.
mvl_error_t find_resolver::prepare(const find_request& request) {
    // With a single condition, a recursive FIND by tag has nothing left to filter once that tag is
    // listed, so the members brought in through nested tags stay in the result untested.
    if (request.recursive && request.conditions.size() > 1)
        return failure(context_.messages, "Recursive FIND request does not support conjunctions.",
                       MVL_E_NOT_IMPLEMENTED);
    recursive_ = request.recursive;
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> suffixes;
    for (const find_request::condition& c : request.conditions) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, find_request::tag> ||
                              std::is_same_v<T, find_request::negation>) {
                    const std::vector<tag_part>* parts;
                    if constexpr (std::is_same_v<T, find_request::tag>)
                        parts = &v.parts;
                    else
                        parts = &v.negated.parts;
                    constexpr bool positive = std::is_same_v<T, find_request::tag>;
                    // The text of a `$table` tag depends on the table, so it cannot be counted or
                    // listed here; it waits for filter_by_tags.
                    if (refers_to_table(*parts)) {
                        table_tags_.push_back({*parts, positive});
                    } else {
                        // The grammar joins adjacent literals: a literal tag is one literal part.
                        std::string_view text;
                        if (!parts->empty()) text = std::get<literal_tag_part>(parts->front());
                        (positive ? literal_tags_ : negated_tags_).push_back(text);
                    }
                } else if constexpr (std::is_same_v<T, find_request::entry_type>) {
                    // Several types widen the FIND: filter_locally keeps an entry whose type is
                    // anywhere in this set.
                    entry_types_.insert(v.type);
                } else if constexpr (std::is_same_v<T, find_request::prefix>) {
                    prefixes.push_back(v.text);
                } else {
                    suffixes.push_back(v.text);
                }
            },
            c);
    }
    if (!single(prefixes, prefix_) || !single(suffixes, suffix_))
        return failure(context_.messages, "FIND request does not support multiple prefixes or suffixes.",
                       MVL_E_NOT_IMPLEMENTED);
    // Entry types, negated tags and `$table` tags can only test candidates. Alone they would leave
    // list_candidates with nothing to list.
    if (literal_tags_.empty() && !prefix_ && !suffix_)
        return failure(context_.messages,
                       "FIND requests must contain at least one of: literal tag, prefix, suffix.",
                       MVL_E_INVALID_QUERY);
    // This order decides between equally rare tags in count_tags, and without duplicates no tag is
    // counted or tested twice.
    sort_unique(literal_tags_);
    sort_unique(negated_tags_);
    return MVL_SUCCESS;
}

// Gives the count of the rarest literal tag and reorders literal_tags_ to put that tag in front,
// where list_candidates takes it. An entry must carry all literal tags, so the smallest count is
// enough to judge the cost.
mvl_error_t find_resolver::count_tags(std::uint64_t& count) {
    count = unbounded_count;
    if (literal_tags_.empty()) return MVL_SUCCESS;
    std::vector<std::string> prefixes;
    prefixes.reserve(literal_tags_.size());
    for (std::string_view tag : literal_tags_) {
        // No entry carries a tag no link can be named for (an apostrophe, a byte outside
        // printable ASCII); its empty link prefix would count every entry of the cluster.
        prefixes.push_back(kernel::tag_entry_prefix(tag));
        if (prefixes.back().empty()) {
            count = 0;
            return MVL_SUCCESS;
        }
    }
    // Taken once `prefixes` is complete: growth of that vector could move short strings and leave
    // the views dangling.
    const std::vector<std::string_view> views(prefixes.begin(), prefixes.end());
    client::affix_counts counted = count_prefixes(handle_, views, false, true);
    // Not found means that none of the tags has a link. The zeros keep the counts parallel to
    // literal_tags_ for the sort below.
    if (counted.status == MVL_E_ALIAS_NOT_FOUND)
        counted.counts.assign(views.size(), 0);
    else if (MVL_FAILED(counted.status))
        return counted.status;
    // Rarest tag first; equal counts keep the name order.
    std::vector<std::size_t> order(literal_tags_.size());
    // Indexes are sorted rather than tags, so each tag stays paired with its count. Tags a, b, c
    // with counts 40, 5, 5 give the order 1, 2, 0: literal_tags_ becomes b, c, a and the count is
    // 5.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return counted.counts[a] < counted.counts[b]; });
    std::vector<std::string_view> sorted;
    sorted.reserve(order.size());
    for (std::size_t i : order) sorted.push_back(literal_tags_[i]);
    literal_tags_ = std::move(sorted);
    count = counted.counts[order.front()];
    return MVL_SUCCESS;
}

mvl_error_t find_resolver::count_affix(client::affix_mode mode, std::string_view affix,
                                       std::uint64_t& count) {
    const std::string_view one[] = {affix};
    client::affix_counts counted = mode == client::affix_mode::prefix
                                       ? count_prefixes(handle_, one, false, true)
                                       : count_suffixes(handle_, one, false, true);
    // No match is an answer here, not a failure; list_candidates turns the 0 into an empty result.
    if (counted.status == MVL_E_ALIAS_NOT_FOUND) {
        count = 0;
        return MVL_SUCCESS;
    }
    if (MVL_FAILED(counted.status)) return counted.status;
    count = counted.counts.front();
    return MVL_SUCCESS;
}

mvl_error_t find_resolver::list_candidates(find_results& out) {
    out.clear();
    std::uint64_t tags = 0;
    if (const mvl_error_t s = count_tags(tags); MVL_FAILED(s)) return s;
    log::log(log::level::debug, "matched {} tags", tags);
    // Zero can only come from a tag that was given, as a FIND without literal tags has
    // unbounded_count here. One such tag settles the whole FIND, so the affixes need no counting.
    if (tags == 0) return MVL_SUCCESS;

    std::uint64_t prefixes = unbounded_count;
    if (prefix_) {
        if (const mvl_error_t s = count_affix(client::affix_mode::prefix, *prefix_, prefixes); MVL_FAILED(s))
            return s;
    }
    log::log(log::level::debug, "matched {} prefixes", prefixes);
    if (prefixes == 0) return MVL_SUCCESS;

    std::uint64_t suffixes = unbounded_count;
    if (suffix_) {
        if (const mvl_error_t s = count_affix(client::affix_mode::suffix, *suffix_, suffixes); MVL_FAILED(s))
            return s;
    }
    log::log(log::level::debug, "matched {} suffixes", suffixes);
    if (suffixes == 0) return MVL_SUCCESS;

    // Tags 3, prefix 50 and suffix 20 give affixes 20 and least 3: the tag is listed and both
    // affixes are left to filter_locally. With tags 30 instead, the two affixes are listed
    // together, led by the suffix, and all literal tags are left to filter_by_tags.
    const std::uint64_t affixes = std::min(prefixes, suffixes);
    const std::uint8_t leading = prefixes <= suffixes ? prefix_led : suffix_led;
    const std::uint64_t least = std::min(tags, affixes);
    // Tested before anything is listed; a count equal to the bound still passes.
    if (least > max_cardinality_) {
        context_.messages.push_back(
            fmt::format("FIND request needs to query at least {} aliases, but the client has a maximum "
                        "cardinality of {}.",
                        least, max_cardinality_));
        return MVL_E_QUERY_TOO_EXPENSIVE;
    }
    if (tags < affixes) {
        // The view is copied out before the erase removes its element. The tag is dropped because
        // each entry listed through it carries it; left in place, it would cost a needless batch
        // of tag reads later.
        const std::string_view rarest = literal_tags_.front();
        literal_tags_.erase(literal_tags_.begin());
        return list_by_tag(rarest, out);
    }
    if (prefix_ && suffix_) return list_by_prefix_and_suffix(leading, out);
    if (prefix_) return list_by_prefix(out);
    if (suffix_) return list_by_suffix(out);
    return MVL_E_INTERNAL_LOCAL;
}

// Needs `affix` to be set. It is cleared because the listed names match it already, and `text`
// stays usable since it refers to the characters, not to the optional.
mvl_error_t find_resolver::list_by_affix(std::uint8_t kind, std::optional<std::string_view>& affix,
                                         find_results& out) {
    const std::string_view text = *affix;
    affix.reset();
    client::alias_list listed;
    const mvl_error_t s =
        client::prefix_get(handle_, kind, text, static_cast<std::int64_t>(max_cardinality_), listed, true);
    if (MVL_FAILED(s)) return s;
    out = to_entries(listed);
    return MVL_SUCCESS;
}

mvl_error_t find_resolver::list_by_prefix(find_results& out) {
    return list_by_affix(prefix_kind, prefix_, out);
}

mvl_error_t find_resolver::list_by_suffix(find_results& out) {
    return list_by_affix(suffix_kind, suffix_, out);
}

// Needs both affixes set and clears both: this one listing covers them, so filter_locally has no
// affix left to test.
mvl_error_t find_resolver::list_by_prefix_and_suffix(std::uint8_t leading, find_results& out) {
    const std::string_view prefix = *prefix_;
    const std::string_view suffix = *suffix_;
    prefix_.reset();
    suffix_.reset();
    client::alias_list listed;
    const mvl_error_t s = client::prefix_suffix_get(
        handle_, leading, prefix, suffix, static_cast<std::int64_t>(max_cardinality_), listed, true);
    if (MVL_FAILED(s)) return s;
    out = to_entries(listed);
    return MVL_SUCCESS;
}

// Works in two steps, because the links give only the names of the tagged entries while
// filter_locally and the recursion need their types as well. `out` is replaced, not extended.
mvl_error_t find_resolver::list_tag_members(std::string_view tag, find_results& out) {
    out.clear();
    if (!api::is_valid_handle(handle_)) return MVL_E_INVALID_HANDLE;
    const api::entry_key key(tag);
    std::vector<std::string> linked;
    mvl_error_t s = MVL_SUCCESS;
    // The statement's own transaction takes precedence; reading_ is made only without one, at the
    // first tag listed.
    if (!context_.transaction && !reading_) {
        // Only reads: the transaction remembers nothing and its end sends nothing. One serves
        // every tag of the FIND.
        client::transaction_token token;
        if (s = client::acquire_timestamp(token, *handle_, key.id, false, true); s != MVL_SUCCESS) return s;
        reading_.emplace(*handle_, std::move(token));
    }
    s = client::list_tagged_entries(*handle_, context_.transaction ? *context_.transaction : *reading_, key,
                                    linked);
    if (MVL_FAILED(s)) return s;
    if (linked.empty()) return MVL_SUCCESS;
    std::vector<client::entry_row> rows;
    if (s = client::get_entry_rows(*handle_, linked, rows); MVL_FAILED(s)) return s;
    out.reserve(rows.size());
    for (client::entry_row& r : rows) out.push_back({std::move(r.name), r.type});
    return MVL_SUCCESS;
}

mvl_error_t find_resolver::list_by_tag(std::string_view tag, find_results& out) {
    if (const mvl_error_t s = list_tag_members(tag, out); MVL_FAILED(s)) return s;
    return recursive_ ? expand_recursive(tag, out) : MVL_SUCCESS;
}

// The callback fills a separate `members` list, since list_tag_members clears its output and would
// otherwise wipe what `list` has gathered.
mvl_error_t find_resolver::expand_recursive(std::string_view tag, find_results& list) {
    return expand_recursive_tags(
        visited_, [this](std::string_view t, find_results& members) { return list_tag_members(t, members); },
        tag, list);
}

// Sends no request, so running it before filter_by_tags shrinks the batch of tag reads. An affix
// is still set here only if it was not used for the listing.
void find_resolver::filter_locally(find_results& list) const {
    std::erase_if(list, [&](const find_result& e) {
        const std::string_view name = entry_name(e);
        if (!entry_types_.empty() && !entry_types_.contains(e.type)) return true;
        if (prefix_ && !name.starts_with(*prefix_)) return true;
        return suffix_ && lacks_suffix(*suffix_, name);
    });
}

mvl_error_t find_resolver::filter_by_tags(find_results& list, std::vector<table_group>& groups) {
    // A FIND whose only tag condition was the listed tag ends here, without a tag batch.
    if (literal_tags_.empty() && negated_tags_.empty() && table_tags_.empty()) return MVL_SUCCESS;
    entry_tags tags;
    if (const mvl_error_t s = fetch_entry_tags(*handle_, context_, list, tags); MVL_FAILED(s)) return s;
    // Used for an entry missing from the answer: having no tags, it fails any literal tag and
    // passes the negated ones.
    const std::vector<std::string> none;
    auto has = [](const std::vector<std::string>& sorted, std::string_view t) {
        return std::binary_search(sorted.begin(), sorted.end(), t, std::less<>{});
    };
    table_tag_matcher matcher(context_.tables, table_tags_);
    // Per kept entry, the tables it joins; counted in all before any group is made.
    std::vector<table_match> matches;
    std::uint64_t filed = 0;
    find_results kept;
    kept.reserve(list.size());
    for (find_result& e : list) {
        const auto found = tags.find(entry_name(e));
        const std::vector<std::string>& t = found == tags.end() ? none : found->second;
        if (std::any_of(literal_tags_.begin(), literal_tags_.end(),
                        [&](std::string_view x) { return !has(t, x); }))
            continue;
        if (std::any_of(negated_tags_.begin(), negated_tags_.end(),
                        [&](std::string_view x) { return has(t, x); }))
            continue;
        if (!table_tags_.empty()) {
            // Pushed in step with `kept`, so matches[i] belongs to list[i] below. An entry that
            // joins no table stays in the list all the same.
            matches.push_back(matcher.match(t));
            filed += matches.back().count(matcher.table_count());
        }
        kept.push_back(std::move(e));
    }
    list = std::move(kept);
    if (table_tags_.empty()) return MVL_SUCCESS;
    std::uint64_t counted = 0;
    if (const mvl_error_t s = count_table_find_entries(context_, counted, filed); s != MVL_SUCCESS) return s;
    // By table-set position, so the groups come in the set's order.
    std::vector<find_results> by_table(matcher.table_count());
    // Entries are copied, not moved, into the tables' lists: one entry may join several tables,
    // and `list` keeps it too.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const table_match& m = matches[i];
        if (!m.all_but) {
            for (const std::size_t table : m.tables) by_table[table].push_back(list[i]);
            continue;
        }
        // With all_but set, m.tables names the tables to leave out: of 5 tables and {1, 3}, the
        // entry goes to 0, 2 and 4. The single pass needs m.tables in ascending order, or a table
        // to be skipped would be missed.
        auto skipped = m.tables.begin();
        for (std::size_t table = 0; table < by_table.size(); ++table) {
            if (skipped != m.tables.end() && *skipped == table) {
                ++skipped;
                continue;
            }
            by_table[table].push_back(list[i]);
        }
    }
    // The position advances for tables without entries too, which keeps by_table aligned with the
    // table set; such tables get no group.
    std::size_t position = 0;
    for (const named_table& table : context_.tables) {
        find_results& entries = by_table[position++];
        if (!entries.empty()) groups.push_back(table_group{table.key, std::move(entries)});
    }
    return MVL_SUCCESS;
}

find_outcome run_find(const find_request& request, api::handle* h, query_context& context) {
    find_outcome out;
    find_resolver resolver(h, context);
    if ((out.status = resolver.prepare(request)) != MVL_SUCCESS) return out;
    if (out.status = resolver.list_candidates(out.entries); MVL_FAILED(out.status)) {
        out.entries.clear();
        return out;
    }
    out.status = MVL_SUCCESS;
    resolver.filter_locally(out.entries);
    // With no candidate left there are no tags to ask for, so the FIND ends as a success without
    // groups.
    if (out.entries.empty()) return out;
    // A failure can come after the list was already filled, so both results are emptied and the
    // caller gets the status alone.
    if (out.status = resolver.filter_by_tags(out.entries, out.groups); MVL_FAILED(out.status)) {
        out.entries.clear();
        out.groups.clear();
    }
    return out;
}

// Adds the link listings of all entries to one request state and sends them in a single run_batch.
// An entry absent from the answer gets no key in `out`, which the caller must read as having no
// tags.
mvl_error_t fetch_entry_tags(api::handle& h, query_context& context, const find_results& list,
                             entry_tags& out) {
    out.clear();
    if (list.empty()) return MVL_SUCCESS;
    client::request_state state(client::ring_view_token(h), {});
    for (const find_result& e : list) {
        // An alias no link can be named for has no tags; its empty link suffix would list the
        // links of every entry.
        const std::string suffix = kernel::tag_entry_suffix(entry_name(e));
        if (suffix.empty()) continue;
        client::affix_listing request;
        request.affix = client::as_bytes(suffix);
        request.kind = suffix_kind;
        request.first = 0;
        request.second = unbounded_count;
        if (const mvl_error_t s = add_tag_links_requests(state, request); MVL_FAILED(s))
            return failure(context.messages, "Could not prepare batch to get tags from entry.", s);
    }
    get_tag_links_batch_policy policy;
    policy.sink = &h.messages();
    if (const mvl_error_t s = client::run_batch(h, state, policy); MVL_FAILED(s)) return s;
    for (auto& [entry, tags] : policy.tags_by_entry) {
        // The binary search in filter_by_tags depends on this sort.
        std::sort(tags.begin(), tags.end());
        tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
        out.emplace(entry, std::move(tags));
    }
    return MVL_SUCCESS;
}

}  // namespace mvl::query
