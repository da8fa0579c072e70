// The building blocks of the syntax-tree walks: a stack of pending work and a post-order rebuild.
//
// Operator chains fold into trees as deep as they are long ("a+a+...+a", "x=1 OR x=2 OR ..."),
// and a query text of 100,000 bytes holds tens of thousands of terms, while the walks run on
// worker threads with stacks of a few hundred KiB. So no walk over an expression or a condition
// recurses once per node: each keeps its pending nodes on an explicit stack (this header), as
// the release of a tree does (node_release.h). New walks follow the same rule.
//
// - walk_stack<T>: a stack of trivially copyable frames, the first few held inline so that the
//   walks of small trees (a condition per row) allocate nothing.
// - operands_of(tree): the node operands of a tree in order (tree_operands.h).
// - rebuild<Result>(root, leaf, node): post-order: `leaf(tree)` gives the result of a tree whose
//   operands are not visited (every leaf, and any node it cuts off), or nothing to descend into a
//   node; `node(tree, handle, operand results)` combines the results of the node's operands,
//   given in order (left, right) whichever operand was visited first.
// - node_like(handle, operands): the node rebuilt over new operands; node_like_if_all the same
//   over results that may be missing.
// - write_text(root, qualified, open): a tree written as text, piece by piece.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "query/tree/node_handle_traits.h"
#include "query/tree/tree_operands.h"

namespace mvl::query::tree_walk {

template <class T, std::size_t Inline = 32>
class walk_stack {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>);

public:
    bool empty() const noexcept { return size_ == 0; }
    void push(const T& value) {
        if (size_ < Inline)
            inline_[size_] = value;
        else
            spill_.push_back(value);
        ++size_;
    }
    T pop() noexcept {
        --size_;
        if (size_ < Inline) return inline_[size_];
        T value = spill_.back();
        spill_.pop_back();
        return value;
    }

private:
    std::array<T, Inline> inline_;  // not zeroed: only pushed slots are read
    std::vector<T> spill_;
    std::size_t size_{0};
};

// A new node of the same kind and operator data as the one `handle` refers to, over `operands`
// (taken over, in order), as the tree alternative of that kind. A sub-select is copied whole.
template <class Tree, class Handle>
Tree node_like(const Handle& handle, std::span<Tree> operands) {
    using N = typename Handle::node_type;
    const N& n = *handle;
    if constexpr (requires { n.left; })
        return Tree(std::in_place_type<Handle>,
                    std::make_shared<N>(std::move(operands[0]), std::move(operands[1]), n.op));
    else if constexpr (requires { n.operand; })
        return Tree(std::in_place_type<Handle>, std::make_shared<N>(std::move(operands[0]), n.op));
    else
        return Tree(std::in_place_type<Handle>, std::make_shared<N>(n.item, n.table, n.range));
}

// node_like over operand results that may be missing: nothing when any is, and then the results
// are not touched.
template <class Tree, class Handle>
std::optional<Tree> node_like_if_all(const Handle& handle, std::span<std::optional<Tree>> operands) {
    for (const auto& operand : operands)
        if (!operand) return std::nullopt;  // the results are left as they are for the caller
    std::array<Tree, 2> present;
    for (std::size_t i = 0; i < operands.size(); ++i) present[i] = std::move(*operands[i]);
    return node_like(handle, std::span<Tree>(present.data(), operands.size()));
}

// Which operand a rebuild visits first, where the callbacks have effects beyond their results.
enum class visit_order { left_first, right_first };

template <class Result, visit_order Order = visit_order::left_first, class Tree, class Leaf, class Node>
Result rebuild(const Tree& root, Leaf&& leaf, Node&& node) {
    struct frame {
        const Tree* tree;
        bool operands_done;
    };
    walk_stack<frame> pending;
    std::vector<Result> results;
    pending.push({&root, false});
    while (!pending.empty()) {
        const frame f = pending.pop();
        if (!f.operands_done) {
            std::optional<Result> done = leaf(*f.tree);
            if (done) {
                results.push_back(std::move(*done));
                continue;
            }
            const auto operands = operands_of(*f.tree);
            pending.push({f.tree, true});
            if constexpr (Order == visit_order::left_first) {
                for (std::size_t i = operands.count; i-- > 0;) pending.push({operands.at[i], false});
            } else {
                for (std::size_t i = 0; i < operands.count; ++i) pending.push({operands.at[i], false});
            }
            continue;
        }
        const std::size_t count = operands_of(*f.tree).count;
        const std::size_t first = results.size() - count;
        if constexpr (Order == visit_order::right_first) {
            if (count == 2) {
                // Back into operand order by moves: a variant's swap instantiates a visit per pair
                // of alternatives.
                Result right = std::move(results[first]);
                results[first] = std::move(results[first + 1]);
                results[first + 1] = std::move(right);
            }
        }
        const std::span<Result> operand_results(results.data() + first, count);
        Result combined = std::visit(
            [&](const auto& handle) -> Result {
                if constexpr (is_node_handle_v<std::decay_t<decltype(handle)>>)
                    return node(*f.tree, handle, operand_results);
                else
                    throw std::logic_error("a leaf reached the node step of a tree rebuild");
            },
            *f.tree);
        results.erase(results.begin() + static_cast<std::ptrdiff_t>(first), results.end());
        results.push_back(std::move(combined));
    }
    return std::move(results.back());
}

// One piece of a text still to write: an operand tree, or a text.
template <class Tree>
struct text_piece {
    const Tree* tree;
    std::string_view text;
    bool qualified;
};

// The pieces a node's text is made of, in writing order. Texts made up for the node are kept
// by the writer until it is done, so that pieces stay small.
template <class Tree>
class text_pieces {
public:
    explicit text_pieces(std::deque<std::string>& made) noexcept : made_(made) {}
    // `t` must outlive the writing (a string literal).
    text_pieces& text(std::string_view t) {
        at[count++] = {nullptr, t, false};
        return *this;
    }
    text_pieces& made_text(std::string t) {
        at[count++] = {nullptr, made_.emplace_back(std::move(t)), false};
        return *this;
    }
    text_pieces& tree(const Tree& t, bool qualified = false) {
        at[count++] = {&t, {}, qualified};
        return *this;
    }

    std::array<text_piece<Tree>, 5> at;
    std::size_t count{0};

private:
    std::deque<std::string>& made_;
};

// Writes a tree as text from a work list: `open(tree, qualified, out, pieces)` appends a leaf's
// text to `out` or lists a node's pieces; `qualified` is a flag the printer hands down.
template <class Tree, class Open>
std::string write_text(const Tree& root, bool qualified, Open&& open) {
    std::string out;
    std::deque<std::string> made;
    walk_stack<text_piece<Tree>> pending;
    pending.push({&root, {}, qualified});
    while (!pending.empty()) {
        const text_piece<Tree> current = pending.pop();
        if (current.tree == nullptr) {
            out += current.text;
            continue;
        }
        text_pieces<Tree> pieces(made);
        open(*current.tree, current.qualified, out, pieces);
        for (std::size_t i = pieces.count; i-- > 0;) pending.push(pieces.at[i]);
    }
    return out;
}

}  // namespace mvl::query::tree_walk
