// The sentence of a statement that parsed and then failed 0xC2000043: a match of one of its
// patterns that the regular-expression engine gave up on at its complexity limit, here or on a
// node. The status alone does not say which pattern (a node's reply carries no text), so the
// sentence names every pattern of the statement's conditions (WHERE, PREWHERE, HAVING), each once,
// in the order written. A statement without a pattern gets no sentence.
#pragma once

#include <optional>
#include <string>

#include "query/tree/parsed_statement.h"

namespace mvl::query {

std::optional<std::string> abandoned_match_message(const ast::parsed_statement& statement);

}  // namespace mvl::query
