/*
 * Builds the CREATE TABLE grammar and fills one ast::parsed_create_table, field by field, as its
 * parts match. Smaller rules for columns, tags, shard size and the optional clauses are defined
 * first, and start then joins them in the order they must be written. Along the way expect_text
 * records what should come next in the slot given to the constructor, and a failed expectation is
 * named by that text. A clause that is left out supplies its default through qi::attr, so the
 * record is complete either way.
 */
#include "query/grammar/create_table_parser.h"

#include "query/grammar/shard_size.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {
namespace {

// A duration that gives no shard size fails the element.
struct to_shard_size {
    template <class Context>
    void operator()(const time::duration& d, Context& context, bool& pass) const {
        // The result is empty when the duration has no usable size. Clearing pass makes the match
        // count as a failure, so the INFINITE alternative is still tried before the element fails.
        const auto milliseconds = shard_size_from_duration(d);
        if (milliseconds)
            actions::value_of(context) = *milliseconds;
        else
            pass = false;
    }
};

struct infinite {
    template <class Context>
    void operator()(boost::spirit::unused_type, Context& context, bool&) const {
        actions::value_of(context) = ast::infinite_shard_size;
    }
};

}  // namespace

create_table_parser::create_table_parser(expectation_slot* slot)
    : base_type(start, "create table"), expect_parser_base(slot), column(slot) {
    namespace qi = lex::qi;
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_create_table;

    column_item = column.start >> expect_text(*this, "',' or ')'");
    column_list = column_item % ',';
    // An empty list is allowed, but a comma commits to another tag because of the > after it.
    tag_list = expect_text(*this, "quoted_tag_name or ']'") >>
               -(tag.start >> *((expect_text(*this, "',' or ']'") >> ',') >
                                expect_text(*this, "quoted_tag_name") > tag.start));
    shard_size = duration.start[to_shard_size()] | keyword("INFINITE")[infinite()];

    // The keywords yield no value of their own, so qi::attr supplies the true or false.
    if_not_exists =
        ((keyword("IF") > (expect_text(*this, "NOT") >> keyword("NOT")) >
          (expect_text(*this, "EXISTS") >> keyword("EXISTS")) > expect_text(*this, "table_name")) >>
         qi::attr(true)) |
        qi::attr(false);
    shard_size_clause = ((expect_text(*this, "SHARD_SIZE") >> keyword("SHARD_SIZE")) > -qi::lit('=') >
                         expect_text(*this, "shard_size (with duration unit)") > shard_size) |
                        qi::attr(ast::default_shard_size);
    // Only the first element of a > chain may fail softly: without WITH the empty list is used,
    // while a mistake after WITH is an error.
    tags_clause =
        ((expect_text(*this, "WITH") >> keyword("WITH")) > (expect_text(*this, "TAGS") >> keyword("TAGS")) >
         expect_text(*this, "'='") > '=' > expect_text(*this, "'['") > '[' > tag_list > ']') |
        qi::attr(std::vector<std::string>());
    start = lex::word("CREATE") > (expect_text(*this, "TABLE") >> keyword("TABLE")) >
            expect_text(*this, "[IF NOT EXISTS] table_name") >
            if_not_exists[set_field<&record::if_not_exists>()] >
            table_name.start[set_field<&record::table_name>()] >
            expect_text(*this, "(column_name column_type, ...)") > '(' >
            (column_list >> ')')[set_field<&record::columns>()] >
            shard_size_clause[set_field<&record::shard_size>()] > tags_clause[set_field<&record::tags>()];
}

}  // namespace mvl::query
