/*
 * Evaluates a tree of and_, or_ and not_ over row selections: the leaves copy their columns'
 * buckets, and the results are folded upwards, with the left operand changed in place. List
 * operations go through combine_lists, which lines buckets up by base_time, and then
 * combine_records, which works on whole words when both buckets hold the same rows and on time
 * stamps otherwise. Lists must ascend by base_time and rows by time, because the passes only move
 * forward. The list operations check a left bucket's shape before they change its bits.
 */
#include "query/planner/selection_combination.h"

#include <algorithm>
#include <optional>
#include <span>
#include <typeinfo>

#include "client/api.h"
#include "query/planner/query_error_code.h"
#include "query/tree/tree_walk.h"
#include "runtime/log/log.h"

namespace mvl::query {

namespace {

// Picks the operation at compile time, so one pass over buckets and one over rows serve all three
// operations without a test per row.
enum class combine { and_, or_, assign };

void clear_words(bucket_selection& b) {
    std::fill(b.selection_words.begin(), b.selection_words.end(), 0);
}

void set_bit(bucket_selection& b, std::size_t row, bool on) {
    // Row 70 is bit 6 of word 1. The one must be 64 bits wide, since row % 64 reaches 63. The
    // caller keeps row below the number of rows the words cover.
    const std::uint64_t mask = std::uint64_t{1} << (row % 64);
    if (on)
        b.selection_words[row / 64] |= mask;
    else
        b.selection_words[row / 64] &= ~mask;
}

// Walks both row lists once, like a merge, and writes only to left. With left rows at 10, 20, 30
// all selected and right rows at 20, 30, 40 with only the first selected, AND clears 10 (no
// partner), keeps 20 and clears 30 (partner not selected).
template <combine Op>
void by_time(bucket_selection& left, const bucket_selection& right) {
    check_bucket_shape(left);
    check_bucket_shape(right);
    if (left.row_offsets.empty() || right.row_offsets.empty()) return;
    const std::size_t n = left.row_offsets.size(), m = right.row_offsets.size();
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        const auto l = timestamp_at(left, i), r = timestamp_at(right, j);
        if (l == r) {
            if constexpr (Op == combine::and_)
                set_bit(left, i, left.selected(i) && right.selected(j));
            else if constexpr (Op == combine::or_)
                set_bit(left, i, left.selected(i) || right.selected(j));
            else
                set_bit(left, i, right.selected(j));
            // Both sides advance, so a right row is used up by one left row. Of two left rows with
            // the same time stamp, the second needs a second right row of that time or it counts
            // as unpartnered.
            ++i;
            ++j;
        } else if (l < r) {
            if constexpr (Op != combine::or_) set_bit(left, i, false);
            ++i;
        } else {
            // A right row that left lacks is passed over, for OR too: no rows are added to an
            // existing left bucket.
            ++j;
        }
    }
    // Left rows remaining after the right side has run out have no partner either.
    if constexpr (Op != combine::or_)
        for (; i < n; ++i) set_bit(left, i, false);
}

template <combine Op>
void combine_records(bucket_selection& left, const bucket_selection& right) {
    if (same_rows(left, right)) {
        // The word operations below do no checking of their own; the by-time functions check both
        // buckets themselves.
        check_bucket_shape(left);
        check_bucket_shape(right);
        if constexpr (Op == combine::and_) {
            and_selection_words(left, right);
        } else if constexpr (Op == combine::or_) {
            or_selection_words(left, right);
        } else {
            left.selection_words = right.selection_words;
            // The count moves together with the words, so that the two still agree for later shape
            // checks.
            left.row_count = right.row_count;
        }
        return;
    }
    if constexpr (Op == combine::and_)
        and_selection_by_time(left, right);
    else if constexpr (Op == combine::or_)
        or_selection_by_time(left, right);
    else
        assign_selection_by_time(left, right);
}

// One pass over both lists (each ascending by base_time). Every left bucket meets the right run
// of its base_time; OR also takes in the right runs no left bucket has.
template <combine Op>
void combine_lists(selection_list& left, const selection_list& right) {
    auto r = right.begin();
    auto l = left.begin();
    while (l != left.end()) {
        const std::int64_t base = l->base_time;
        // Right runs older than this left bucket have no counterpart. AND and ASSIGN step over
        // them; OR inserts each as one merged bucket before l, which keeps left ascending. Left
        // bases 0, 10, 30 and right bases 10, 20 give 0, 10, 20, 30.
        for (; r != right.end() && r->base_time < base; ++r) {
            if constexpr (Op == combine::or_) {
                auto run_end =
                    std::find_if(r, right.end(), [&](const auto& b) { return b.base_time != r->base_time; });
                left.insert(l, merge_selection_run(r, run_end));
                // Stops on the last bucket of the run because the loop's own ++r then moves on to
                // the next base time.
                r = std::prev(run_end);
            }
        }
        auto run_end = std::find_if(r, right.end(), [&](const auto& b) { return b.base_time != base; });
        const std::size_t run = static_cast<std::size_t>(std::distance(r, run_end));
        // The left buckets of this base time.
        for (; l != left.end() && l->base_time == base; ++l) {
            if (run == 0) {
                if constexpr (Op != combine::or_) {
                    // Checked although the words are about to be zeroed, so a malformed bucket is
                    // refused here as well.
                    check_bucket_shape(*l);
                    clear_words(*l);
                }
            } else if (run == 1) {
                combine_records<Op>(*l, *r);
            } else {
                // The run has to be merged before it is combined. ANDing its buckets one after
                // another would clear rows whose partner sits in a different bucket of the run.
                combine_records<Op>(*l, merge_selection_run(r, run_end));
            }
        }
        // Moves past the run only after every left bucket of this base time has met it. Left in
        // place, OR would insert it again as a run that left lacks.
        r = run_end;
    }
    // Takes the right runs younger than the last left bucket, or all of them when left is empty.
    if constexpr (Op == combine::or_) {
        while (r != right.end()) {
            auto run_end =
                std::find_if(r, right.end(), [&](const auto& b) { return b.base_time != r->base_time; });
            left.push_back(merge_selection_run(r, run_end));
            r = run_end;
        }
    }
}

template <class Node>
[[noreturn]] void check_sub_condition(const Node&) {
    log::log(log::level::debug, "invalid sub expression tree node of type {}", typeid(Node).name());
    // The error_code object itself is thrown, so a handler must catch boost::system::error_code,
    // not system_error.
    throw make_error_code(5);
}

}  // namespace

void check_bucket_shape(const bucket_selection& b) {
    // Fewer offsets than rows are accepted, more are not. 70 rows need exactly two words.
    if (b.selection_words.size() != words_for_rows(b.row_count) || b.row_offsets.size() > b.row_count)
        throw MVL_E_INVALID_REPLY;
}

void and_selection_words(bucket_selection& left, const bucket_selection& right) {
    // The words right lacks count as zero; split so that the common part is one plain loop.
    auto& words = left.selection_words;
    const std::size_t n = std::min(words.size(), right.selection_words.size());
    for (std::size_t k = 0; k < n; ++k) words[k] &= right.selection_words[k];
    std::fill(words.begin() + static_cast<std::ptrdiff_t>(n), words.end(), 0);
}

void or_selection_words(bucket_selection& left, const bucket_selection& right) {
    // Words beyond the common part stay as they are in left, and left never grows to take in extra
    // words from right.
    const std::size_t n = std::min(left.selection_words.size(), right.selection_words.size());
    for (std::size_t k = 0; k < n; ++k) left.selection_words[k] |= right.selection_words[k];
}

void and_selection_by_time(bucket_selection& left, const bucket_selection& right) {
    by_time<combine::and_>(left, right);
}
void or_selection_by_time(bucket_selection& left, const bucket_selection& right) {
    by_time<combine::or_>(left, right);
}
void assign_selection_by_time(bucket_selection& left, const bucket_selection& right) {
    by_time<combine::assign>(left, right);
}

bucket_selection merge_selection_run(selection_list::const_iterator first,
                                     selection_list::const_iterator end) {
    if (first == end) return {};
    // The first record fixes the base, even if a later one is older. Records on another base are
    // rebased first, because offsets only compare when they count from the same base.
    bucket_selection merged = *first;
    for (auto it = std::next(first); it != end; ++it) {
        if (it->base_time != merged.base_time)
            bucket_selection::merge_rows(merged, bucket_selection::rebase(*it, merged.base_time));
        else
            bucket_selection::merge_rows(merged, *it);
    }
    return merged;
}

void and_selections(selection_list& left, const selection_list& right) {
    combine_lists<combine::and_>(left, right);
}
void or_selections(selection_list& left, const selection_list& right) {
    combine_lists<combine::or_>(left, right);
}
void assign_selections(selection_list& left, const selection_list& right) {
    combine_lists<combine::assign>(left, right);
}

// Returns a copy because AND, OR and NOT overwrite their operand, while the context's selections
// must survive for other leaves that name the same column.
selection_list evaluate_sub_condition_leaf(sub_condition_context context, const identifier& column) {
    const auto found = context.selections->find(column);
    if (found == context.selections->end()) return {};
    const auto& ranges = found->second;
    const auto& wanted = context.current->interval;
    const auto at = std::lower_bound(
        ranges.begin(), ranges.end(), wanted,
        [](const range_selection& r, const time::interval& i) { return interval_before(r.interval, i); });
    // lower_bound yields the first range that is not before the wanted one, which may be a
    // different range, so equality is tested separately.
    if (at == ranges.end() || !(at->interval == wanted)) return {};
    return at->buckets;
}

selection_list evaluate_sub_condition(sub_condition_context context, const sub_conditional_expression& tree) {
    // Operands first, left before right, from a stack of its own: connective chains are as deep as
    // they are long. Nodes other than the connectives and NOT are refused before anything below
    // them is read.
    const auto leaf = [&](const sub_conditional_expression& t) -> std::optional<selection_list> {
        return std::visit(
            [&](const auto& v) -> std::optional<selection_list> {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, identifier>) {
                    return evaluate_sub_condition_leaf(context, v);
                } else {
                    using Op = decltype(V::node_type::op);
                    if constexpr (std::is_same_v<Op, and_> || std::is_same_v<Op, or_> ||
                                  std::is_same_v<Op, not_>)
                        return std::nullopt;
                    else
                        check_sub_condition(v);
                }
            },
            t);
    };
    const auto node = [](const sub_conditional_expression& t, const auto&,
                         std::span<selection_list> operands) -> selection_list {
        selection_list result = std::move(operands[0]);
        if (std::holds_alternative<binary_sub_node<and_>>(t)) {
            // An empty left list stays empty under AND whatever the right side holds, so the pass
            // is skipped.
            if (!result.empty()) and_selections(result, operands[1]);
        } else if (std::holds_alternative<binary_sub_node<or_>>(t)) {
            or_selections(result, operands[1]);
        } else {  // not_
            // Flips only buckets that exist: NOT over a missing column stays an empty list.
            for (auto& b : result) {
                check_bucket_shape(b);
                for (auto& w : b.selection_words) w = ~w;
                // Bits past the last row must stay zero, or they would read as selected rows. For
                // 70 rows the last word keeps 70 % 64 = 6 bits, mask 0x3F. At a multiple of 64 the
                // mask would come out as zero and wipe a full word, and with no rows there is no
                // last word to take.
                if (b.row_count % 64 != 0)
                    b.selection_words.back() &= (std::uint64_t{1} << (b.row_count % 64)) - 1;
            }
        }
        return result;
    };
    return tree_walk::rebuild<selection_list>(tree, leaf, node);
}

}  // namespace mvl::query
