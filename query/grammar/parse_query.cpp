#include "query/grammar/parse_query.h"

#include <memory>
#include <new>

#include "query/grammar/parse_error.h"
#include "query/grammar/query_parser.h"
#include "query/grammar/time_point_parsers.h"
#include "query/tree/tree_inspections.h"
#include "runtime/errors/layer_categories.h"

namespace mvl::query {
namespace {

// A SELECT without FROM whose items all compute without a table passes.
bool needs_a_table(const ast::parsed_statement& statement) {
    const auto* select = std::get_if<ast::parsed_select>(&statement);
    if (select == nullptr || !select->from.left_tables.empty()) return false;
    for (const auto& item : select->select_list)
        if (!is_constant_expression(item.value)) return true;
    return false;
}

}  // namespace

boost::system::error_code parse_query(const char* first, const char* last, ast::parsed_statement& statement,
                                      std::string& message) {
    namespace qi = lex::qi;
    // Opened before the grammar: its sub-grammars read "now" and "today" when they are built, and
    // every one of them must read the same instant.
    const parse_clock clock;
    // Large, so never on the caller's stack, which the parse's recursion needs.
    const auto grammar = std::make_unique<query_parser>();
    const char* position = first;
    bool matched = false;
    try {
        matched = qi::phrase_parse(position, last, grammar->start, lex::skipper(), statement);
    } catch (const std::bad_alloc&) {
        return boost::system::errc::make_error_code(boost::system::errc::not_enough_memory);
    } catch (const nesting_too_deep& e) {
        message = format_nesting_error(first, last, e.where);
        return make_error(query_error::malformed);
    } catch (const invalid_pattern& e) {
        message = format_refusal(first, last, e);
        return make_error(query_error::invalid_regex);
    } catch (const refused_query_text& e) {
        message = format_refusal(first, last, e);
        return make_error(query_error::malformed);
    } catch (const std::exception&) {
        matched = false;
    }
    if (!matched || position != last) {
        message = grammar->message.empty() ? std::string("invalid query string") : grammar->message;
        return make_error(query_error::malformed);
    }
    if (needs_a_table(statement)) {
        message = "expected FROM";
        return make_error(query_error::malformed);
    }
    return {};
}

}  // namespace mvl::query
