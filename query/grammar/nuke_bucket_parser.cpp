/*
 * Builds the NUKE BUCKET grammar, whose two branches fill one parsed_nuke: the ID branch sets the
 * value in one action, while the OFFSET branch stores the offset first and completes the value
 * when the table name arrives.
 */
#include "query/grammar/nuke_bucket_parser.h"

#include <cstdint>
#include <string>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

struct to_milliseconds {
    template <class Context>
    void operator()(std::int64_t count, Context& context, bool&) const {
        value_of(context) = std::chrono::milliseconds(count);
    }
};
struct set_id {
    template <class Context>
    void operator()(const std::string& id, Context& context, bool&) const {
        value_of(context) = ast::parsed_nuke::by_id(id);
    }
};
struct set_offset {
    template <class Context>
    void operator()(std::chrono::milliseconds offset, Context& context, bool&) const {
        value_of(context).offset = offset;
    }
};
// Must run after set_offset: the stored offset is read back before the result of by_offset
// replaces the whole value.
struct set_table {
    template <class Context>
    void operator()(const std::string& table, Context& context, bool&) const {
        value_of(context) = ast::parsed_nuke::by_offset(value_of(context).offset, table);
    }
};

}  // namespace

nuke_bucket_parser::nuke_bucket_parser(expectation_slot* slot)
    : base_type(start, "nuke bucket"), expect_parser_base(slot) {
    using lex::expect_text;
    using lex::keyword;

    // The rule has no skipper, so a blank between sign and digits fails. The digit count has no
    // upper limit, which lets leading zeros through.
    offset = qi::int_parser<std::int64_t, 10, 1, -1>()[to_milliseconds()];
    // expect_text stands before the step it names, so a failure there reports that name. Once ID
    // or OFFSET has matched, the other branch is no longer tried.
    start = keyword("NUKE") > (expect_text(*this, "BUCKET") >> keyword("BUCKET")) >
            (expect_text(*this, "WITH") >> keyword("WITH")) > expect_text(*this, "ID or OFFSET") >
            ((keyword("ID") > expect_text(*this, "id") > quoted_string.start[set_id()]) |
             (keyword("OFFSET") > expect_text(*this, "offset") > offset[set_offset()] >
              (expect_text(*this, "FROM") >> keyword("FROM")) >
              (expect_text(*this, "TABLE") >> keyword("TABLE")) > expect_text(*this, "table_name") >
              identifier.start[set_table()]));
}

}  // namespace mvl::query
