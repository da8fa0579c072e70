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

// The thread's grammar, built by its first parse and kept until the thread ends: its rules never
// change, and what a parse leaves in it (the expectation slot, the report) is reset by the next.
// A parse that starts while the thread's grammar is in use (a nested call) builds one of its own.
class thread_grammar {
public:
    thread_grammar() {
        static thread_local std::unique_ptr<query_parser> kept;
        static thread_local bool busy = false;
        if (busy) {
            own_ = std::make_unique<query_parser>();
            grammar_ = own_.get();
        } else {
            // Large, so never on the caller's stack, which the parse's recursion needs.
            if (!kept) kept = std::make_unique<query_parser>();
            grammar_ = kept.get();
            busy_ = &busy;
            busy = true;
        }
        grammar_->slot = {};
        grammar_->message.clear();
    }
    ~thread_grammar() {
        if (busy_ != nullptr) *busy_ = false;
    }
    thread_grammar(const thread_grammar&) = delete;
    thread_grammar& operator=(const thread_grammar&) = delete;
    query_parser& operator*() const noexcept { return *grammar_; }
    query_parser* operator->() const noexcept { return grammar_; }

private:
    std::unique_ptr<query_parser> own_;
    query_parser* grammar_ = nullptr;
    bool* busy_ = nullptr;
};

}  // namespace

boost::system::error_code parse_query(const char* first, const char* last, ast::parsed_statement& statement,
                                      std::string& message) {
    namespace qi = lex::qi;
    // One instant for every "now" and "today" of the statement, read as the parse starts.
    const parse_clock clock;
    const thread_grammar grammar;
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
