/*
 * Evaluates a condition tree to one value and supplies the truth rules that turn values into
 * condition results. An explicit stack of pending nodes and a parallel stack of finished values
 * replace recursion, so a deeply nested tree does not deepen the call stack. Leaves push a value;
 * operators come back to the pending stack until their operands are done, then pop those and push
 * one result. AND and OR convert each side to a truth as it arrives and skip the right side once
 * the left decides. Identifiers go through the context's bindings to a column, and an identifier
 * that finds none becomes the null truth.
 */
#include "query/evaluation/condition_evaluator.h"

#include <boost/container/small_vector.hpp>
#include <vector>

#include "client/api.h"
#include "query/evaluation/binary_dispatch.h"
#include "query/evaluation/column_kernels.h"
#include "query/evaluation/unary_operators.h"
#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_walk.h"

namespace mvl::query {

namespace vi = value_index;
namespace ci = condition_index;

namespace {

condition_result scalar(bool holds) {
    return condition_result(holds ? condition_result::true_kind : condition_result::false_kind);
}

// Each kernel writes its answer into the slot as a truth value; std::get would throw
// std::bad_variant_access if it left another alternative there.
template <class Kernel, class T>
condition_result column_truth(Kernel kernel, std::span<const T> rows) {
    value_slot out;
    kernel(out, rows.data(), rows.size());
    return std::get<vi::truth>(std::move(*out));
}

// An absent list and an empty one count the same, so a find is true only when at least one of its
// two lists has an entry.
bool find_has_members(const find& f) noexcept {
    return (f.entry_names && !f.entry_names->empty()) || (f.values && !f.values->empty());
}

// Sets one bit per row, judged by the element's range alone: ranges of lengths 3 and 0 give bits 1
// and 0.
condition_result blob_truth(std::span<const blob_element> rows) {
    row_bitmap bits(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) bits.set(i, rows[i].begin != rows[i].end);
    return condition_result(condition_result::bitmap_kind, std::move(bits));
}

// Refused before any word is read: combining them would pair rows that are not the same.
void check_same_rows(const condition_result& left, const condition_result& right) {
    // Only a pair of bitmaps has two row counts to compare; a bitmap beside a true, false or null
    // record passes, since such a record has no rows of its own.
    if (left.kind == condition_result::bitmap_kind && right.kind == condition_result::bitmap_kind &&
        left.bitmap.size() != right.bitmap.size())
        throw MVL_E_INVALID_QUERY;
}

// The value of binding i: its column under its symbol table, the null truth without one.
condition_value value_of_binding(const evaluation_context& context, std::size_t i) {
    if (context.columns == nullptr) return null_truth();
    const auto found = context.columns->find(context.bindings[i].key);
    if (found == context.columns->end()) return null_truth();
    // The table list may be shorter than the bindings; a binding past its end is read with a null
    // table.
    const symbol_table* symbols = i < context.symbol_tables.size() ? context.symbol_tables[i] : nullptr;
    return value_of_bound_column(found->second, symbols);
}

// A few bindings are scanned; past that, the first binding of each leaf is found through an
// index built on the first reference, so that a condition of n references costs n, not n times
// the bindings.
inline constexpr std::size_t scanned_bindings = 8;

// Lives for one evaluation and keeps a reference to the context, so the context must outlive it
// and its bindings must not change once the index is built.
class binding_index {
public:
    explicit binding_index(const evaluation_context& context) : context_(context) {}

    condition_value resolve(const identifier& leaf) {
        if (context_.bindings.size() <= scanned_bindings) return resolve_identifier(context_, leaf);
        // Empty means not built yet. This point is reached only with more than eight bindings, so
        // the map has entries after the first build and is never built twice.
        if (first_.empty()) {
            first_.reserve(context_.bindings.size());
            // try_emplace keeps the earliest position when a leaf is bound twice, which matches
            // the front-to-back scan in resolve_identifier.
            for (std::size_t i = 0; i < context_.bindings.size(); ++i)
                first_.try_emplace(context_.bindings[i].leaf, i);
        }
        // The key is the leaf's address, not its name: two identifiers spelled alike in different
        // places of the tree are looked up separately.
        const auto found = first_.find(&leaf);
        return found == first_.end() ? null_truth() : value_of_binding(context_, found->second);
    }

private:
    const evaluation_context& context_;
    tsl::robin_map<const identifier*, std::size_t> first_;
};

// Strings, regexes and finds are returned as pointers into the leaf, so the tree must outlive any
// value that still holds one.
condition_value leaf_value(binding_index& bindings, const v0::conditional_expression& leaf) {
    switch (leaf.index()) {
        case ci::null_value:
            return make_value<vi::null>();
        case ci::int64:
            return make_value<vi::int64>(std::get<ci::int64>(leaf));
        case ci::double_:
            return make_value<vi::double_>(std::get<ci::double_>(leaf));
        case ci::boolean:
            return make_value<vi::boolean>(std::get<ci::boolean>(leaf));
        case ci::timespec:
            return make_value<vi::timespec>(std::get<ci::timespec>(leaf));
        case ci::string:
            return make_value<vi::string_ref>(&std::get<ci::string>(leaf));
        case ci::regex:
            return make_value<vi::regex_ref>(&std::get<ci::regex>(leaf));
        case ci::identifier:
            return bindings.resolve(std::get<ci::identifier>(leaf));
        // The caller admits only indices up to ci::find, which leaves find for the default; a new
        // leaf kind without its own case would make this std::get throw.
        default:
            return make_value<vi::find_ref>(&std::get<ci::find>(leaf));
    }
}

condition_value truth_value_of(condition_result r) {
    return make_value<vi::truth>(std::move(r));
}

// A null record falls to the default and stays null, so negating an unknown does not make it true.
condition_result negated(condition_result r) {
    switch (r.kind) {
        case condition_result::true_kind:
            return condition_result(condition_result::false_kind);
        case condition_result::false_kind:
            return condition_result(condition_result::true_kind);
        case condition_result::bitmap_kind:
            r.bitmap.flip();
            return r;
        default:
            return r;
    }
}

struct frame {
    const v0::conditional_expression* node;
    std::uint8_t stage;  // 0 on arrival; then the number of operands done
};

class evaluation {
public:
    explicit evaluation(const evaluation_context& context) : bindings_(context) {}

    condition_value run(const v0::conditional_expression& root) {
        pending_.push({&root, 0});
        while (!pending_.empty()) {
            const frame f = pending_.pop();
            // Relies on the variant's order: the alternatives up to find are the leaves, and those
            // after it are operator nodes.
            if (f.node->index() <= ci::find) {
                values_.push_back(leaf_value(bindings_, *f.node));
                continue;
            }
            std::visit(
                [&](const auto& handle) {
                    using H = std::decay_t<decltype(handle)>;
                    if constexpr (is_node_handle_v<H>) step(f, *handle);
                },
                *f.node);
        }
        // Every node leaves exactly one value net, so only the root's remains here.
        return take();
    }

private:
    condition_value take() {
        condition_value v = std::move(values_.back());
        values_.pop_back();
        return v;
    }

    // The parent goes below its operand, so the operand's whole subtree finishes before the parent
    // is popped again with its stage raised by one.
    void descend(const frame& f, const v0::conditional_expression& operand) {
        pending_.push({f.node, static_cast<std::uint8_t>(f.stage + 1)});
        pending_.push({&operand, 0});
    }

    template <class Op>
    void step(const frame& f, const binary_conditional_expression_operation<Op>& node) {
        if constexpr (std::is_same_v<Op, and_> || std::is_same_v<Op, or_>) {
            constexpr bool is_and = std::is_same_v<Op, and_>;
            if (f.stage == 0) return descend(f, node.left);
            if (f.stage == 1) {
                condition_result left = to_truth(take());
                const bool decided = is_and ? left.is_false() : left.is_true();
                // The left side goes back as a truth either way. If it decides, it already is this
                // node's result: for false AND x, x is never evaluated and cannot throw.
                values_.push_back(truth_value_of(std::move(left)));
                if (!decided) descend(f, node.right);
                return;
            }
            condition_result right = to_truth(take());
            // The direct std::get holds because stage 1 stored the left side as a truth; the right
            // side was pushed later and so had to be taken first.
            condition_result left = std::get<vi::truth>(take());
            values_.push_back(truth_value_of(is_and ? combine_and(std::move(left), std::move(right))
                                                    : combine_or(std::move(left), std::move(right))));
        } else {
            if (f.stage == 0) {
                pending_.push({f.node, 1});
                pending_.push({&node.right, 0});
                // Pushed last, popped first: left is evaluated before right, so at stage 1 the
                // right value lies on top and is taken first.
                pending_.push({&node.left, 0});
                return;
            }
            const condition_value right = take();
            const condition_value left = take();
            value_slot out;
            dispatcher_for<Op>()(out, node_binding{left}, right);
            values_.push_back(std::move(*out));
        }
    }

    template <class Op>
    void step(const frame& f, const unary_conditional_expression_operation<Op>& node) {
        if (f.stage == 0) return descend(f, node.operand);
        if constexpr (std::is_same_v<Op, not_>) {
            values_.push_back(truth_value_of(negated(to_truth(take()))));
        } else {
            const condition_value operand = take();
            value_slot out;
            if constexpr (std::is_same_v<Op, cast>)
                evaluate_cast_condition(out, node, operand);
            else if constexpr (std::is_same_v<Op, aggregation_op>)
                evaluate_aggregation_condition(out, node, operand);
            else
                evaluate_negation_condition(out, node, operand);
            values_.push_back(std::move(*out));
        }
    }

    binding_index bindings_;
    tree_walk::walk_stack<frame> pending_;
    // A condition per row is small: its values stay inline, as its pending nodes do.
    boost::container::small_vector<condition_value, 8> values_;
};

}  // namespace

// The result may point into the node, as when the node is a lone string, so it must not be kept
// longer than the tree.
condition_value evaluate_condition_node(const evaluation_context& context,
                                        const v0::conditional_expression& node) {
    return evaluation(context).run(node);
}

// Runs with no bindings and an empty column map, so any identifier in the condition yields the
// null truth.
std::int32_t evaluate_condition(const v0::conditional_expression& condition) {
    const bound_column_map columns;
    const evaluation_context context{{}, {}, &columns};
    return to_truth(evaluate_condition_node(context, condition)).kind;
}

// Compares addresses and returns the first match; binding_index uses this scan while there are
// eight bindings or fewer.
condition_value resolve_identifier(const evaluation_context& context, const identifier& leaf) {
    for (std::size_t i = 0; i < context.bindings.size(); ++i)
        if (context.bindings[i].leaf == &leaf) return value_of_binding(context, i);
    return null_truth();
}

condition_result truth_of_value(const condition_value& value) {
    switch (value.index()) {
        case vi::truth:
            return std::get<vi::truth>(value);
        // A null literal is false, not the null record: NOT null gives true, and null AND x stops
        // at its left side. The null truth of an unbound identifier takes the truth case above and
        // keeps its kind.
        case vi::null:
            return condition_result(condition_result::false_kind);
        case vi::boolean:
            return scalar(std::get<vi::boolean>(value));
        case vi::int64:
            return scalar(int64_is_true(std::get<vi::int64>(value)));
        case vi::double_:
            return scalar(double_is_true(std::get<vi::double_>(value)));
        case vi::timespec:
            return scalar(timespec_is_true(std::get<vi::timespec>(value)));
        case vi::string:
            // Text is judged by length alone, so the string "0" is true.
            return scalar(!std::get<vi::string>(value).empty());
        case vi::string_ref:
            return scalar(!std::get<vi::string_ref>(value)->empty());
        case vi::regex_ref:
            return scalar(!std::get<vi::regex_ref>(value)->pattern.empty());
        case vi::find_ref:
            return scalar(find_has_members(*std::get<vi::find_ref>(value)));
        // Owned columns and spans share a kernel, because rows_of gives both as one span of rows.
        case vi::int64_col:
        case vi::int64_span:
            return column_truth(kernels::truth_int64_col, rows_of<std::int64_t>(value));
        case vi::double_col:
        case vi::double_span:
            return column_truth(kernels::truth_double_col, rows_of<double>(value));
        case vi::ts_col:
        case vi::ts_span:
            return column_truth(kernels::truth_ts_col, rows_of<mvl::timespec>(value));
        case vi::str_col:
        case vi::str_span:
            return column_truth(kernels::truth_str_col, rows_of<std::string>(value));
        case vi::blob_view:
            return blob_truth(std::get<vi::blob_view>(value));
        // Takes the one alternative left, a byte per row; a new alternative needs its own case, or
        // std::get throws here.
        default: {
            const auto& bytes = std::get<vi::bool_bytes>(value);
            return bytes_to_bitmap(bytes.data(), bytes.size());
        }
    }
}

condition_result to_truth(condition_value&& value) {
    // Moves a stored truth out, bitmap included, where truth_of_value would copy it.
    if (value.index() == vi::truth) return std::get<vi::truth>(std::move(value));
    return truth_of_value(value);
}

namespace {

// AND (IsAnd) or OR: a side that decides the result (false for AND, true for OR) is the result,
// a neutral left side gives the right one and a neutral right side the left one; two undecided
// records are null when either is, else their bitmaps combined word by word.
template <bool IsAnd>
condition_result combine(condition_result left, condition_result right) {
    check_same_rows(left, right);
    const auto decides = [](const condition_result& r) { return IsAnd ? r.is_false() : r.is_true(); };
    const auto neutral = [](const condition_result& r) { return IsAnd ? r.is_true() : r.is_false(); };
    // Deciding sides are tested before nulls, so null AND false is false, while null AND true
    // reaches the neutral test on the right and stays null.
    if (decides(left)) return left;
    if (decides(right)) return right;
    if (neutral(left)) return right;
    if (neutral(right)) return left;
    if (left.kind == condition_result::null_kind || right.kind == condition_result::null_kind)
        return condition_result(condition_result::null_kind);
    if constexpr (IsAnd)
        left.bitmap.and_assign(right.bitmap);
    else
        left.bitmap.or_assign(right.bitmap);
    return left;
}

}  // namespace

condition_result combine_and(condition_result left, condition_result right) {
    return combine<true>(std::move(left), std::move(right));
}

condition_result combine_or(condition_result left, condition_result right) {
    return combine<false>(std::move(left), std::move(right));
}

}  // namespace mvl::query
