/*
 * Reads the fixed words one after another and stores the file name only when the FROM part is
 * present.
 */
#include "query/grammar/reload_user_config_parser.h"

#include <string>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

struct set_filename {
    template <class Context>
    void operator()(const std::string& name, Context& context, bool&) const {
        actions::value_of(context).filename = name;
    }
};

}  // namespace

reload_user_config_parser::reload_user_config_parser(expectation_slot* slot)
    : base_type(start, "reload user config"), expect_parser_base(slot) {
    constructor(slot);
}

void reload_user_config_parser::constructor(expectation_slot*) {
    using lex::expect_text;
    using lex::keyword;

    // Each pair in parentheses is a single expected step, so its failure is placed at the start of
    // the pair: "RELOAD USER" fails at 7, before USER, not at 11 where CONFIG is missing.
    start = keyword("RELOAD") > (expect_text(*this, "USER CONFIG") >> keyword("USER") >> keyword("CONFIG")) >
            -(keyword("FROM") > (expect_text(*this, "FILE 'filename'") >> keyword("FILE")) >
              quoted_string.start[set_filename()]);
}

}  // namespace mvl::query
