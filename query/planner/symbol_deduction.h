// Which symbol table resolves each string literal compared with a symbol column.
//
// The condition is first qualified against the FROM tables (replacing the caller's condition),
// then walked once: every reference then names its table, so a comparison finds at most one
// symbol table and nothing has to be redone. The recorded locations point into the caller's
// condition as it now is, which the planner rewrites afterwards.
//
// Leaves: a string or regex literal is a literal; a reference is a symbol column when its column
// has type symbol, with the symbol table of each table it names (a qualified reference whose
// table or column is missing throws std::out_of_range). aggregation_op and negation pass their
// operand's deduction up; not_, cast, in_ and the other leaves deduce nothing.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "query/planner/table_info.h"
#include "query/tree/condition.h"

namespace mvl::query {

struct symbol_deduction {
    bool string_literal{false};
    bool symbol_column{false};
    std::map<table_key, std::string, table_key_less> symbol_tables;
};

struct symbol_resolution {
    v0::conditional_expression* literal;  // an operand slot inside its comparison node
    std::string symbol_table;
};

struct symbol_deduction_state {
    v0::conditional_expression& condition;
    std::vector<symbol_resolution> resolutions;
    std::span<const table_info> tables;
};

symbol_deduction deduce_symbol_tables(symbol_deduction_state& state);

}  // namespace mvl::query
