// mvl::variant::recursive_wrapper: the handle through which syntax-tree variants hold their nodes.
//
// - The only member is a std::shared_ptr to the node: copying a handle adds one owner and never
//   copies the node, so copies of a tree share their sub-trees (a directed acyclic graph, built
//   bottom-up, so no cycle can arise). The last handle to go frees the node and its operands.
// - A handle always refers to a node: it is built from the shared pointer that node creation
//   returns. Reference counts are those of std::shared_ptr (atomic), so finished trees may be
//   copied and released on several threads; nodes are not locked.
#pragma once

#include <cassert>
#include <memory>
#include <utility>

namespace mvl::variant {

template <class Node>
class recursive_wrapper {
public:
    using node_type = Node;

    recursive_wrapper(std::shared_ptr<Node> node) noexcept : node_(std::move(node)) {
        assert(node_ != nullptr);
    }

    Node& get() const noexcept { return *node_; }
    Node& operator*() const noexcept { return *node_; }
    Node* operator->() const noexcept { return node_.get(); }
    const std::shared_ptr<Node>& pointer() const noexcept { return node_; }

private:
    std::shared_ptr<Node> node_;
};

}  // namespace mvl::variant
