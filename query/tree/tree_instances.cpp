// The walk instances the tree headers declare extern.
#include "query/tree/condition.h"
#include "query/tree/expression.h"
#include "query/tree/node_release.h"
#include "query/tree/tree_operands.h"

namespace mvl::query {

namespace tree_walk {
template operand_list<expression> operands_of(expression&) noexcept;
template operand_list<const expression> operands_of(const expression&) noexcept;
template operand_list<v0::conditional_expression> operands_of(v0::conditional_expression&) noexcept;
template operand_list<const v0::conditional_expression> operands_of(
    const v0::conditional_expression&) noexcept;
}  // namespace tree_walk

namespace tree_detail {
template void release_operands(expression&, expression*) noexcept;
template void release_operands(v0::conditional_expression&, v0::conditional_expression*) noexcept;
}  // namespace tree_detail

}  // namespace mvl::query
