// Whether the operands of a row condition can be compared before it goes to the nodes.
//
// - type_check_condition(): a column may meet only literals and columns whose type fits its own,
//   and symbol columns only symbols of their own symbol table or literals (texts become codes
//   later). The typing state runs along the operands of one comparison and is reset at each side
//   of AND and OR and under NOT, so that a = 1 AND b = 'x' types each side on its own.
// - Failures push one message and return its status; the condition is never changed.
// - column_type_name(): the lower-case names the typing messages use.
// The walk keeps its pending nodes on a stack of its own: any condition length is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/api.h"
#include "query/planner/table_info.h"
#include "query/tree/condition.h"

namespace mvl::query {

inline constexpr std::uint8_t untyped = 255;

const char* column_type_name(std::uint8_t type) noexcept;

// One operand's description, and the running state of a walk.
struct typed_operand {
    std::uint8_t literal = 0;
    std::uint8_t type = untyped;
    std::string symbol_table;
};

// Folds an operand into the state; 0, or the status after its message is pushed.
mvl_error_t merge_typed_operand(std::vector<std::string>& messages, typed_operand& state,
                                const typed_operand& operand);

mvl_error_t type_check_condition(std::vector<std::string>& messages, const table_info_records& tables,
                                 const v0::conditional_expression& condition);

}  // namespace mvl::query
