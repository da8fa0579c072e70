#include "query/grammar/insert_table_parser.h"

#include <string>
#include <utility>

#include "query/grammar/rule_actions.h"

namespace mvl::query {
namespace {

namespace qi = lex::qi;
using actions::value_of;

struct count_columns {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const std::vector<std::string>& columns, Context& context, bool&) const {
        grammar->column_count = columns.size();
        value_of(context) = columns;
    }
};

// A row of the wrong width fails; the slot then names the two counts.
struct check_row {
    insert_table_parser* grammar;
    template <class Context>
    void operator()(const insert_table_parser::row_type& values, Context& context, bool& pass) const {
        if (values.size() != grammar->column_count) {
            grammar->count_message =
                std::to_string(grammar->column_count) + " values instead of " + std::to_string(values.size());
            record_expectation(*grammar, grammar->count_message);
            pass = false;
            return;
        }
        value_of(context) = values;
    }
};

struct set_table {
    template <class Context>
    void operator()(const std::string& table, Context& context, bool&) const {
        value_of(context).table = table;
    }
};
struct set_columns {
    template <class Context>
    void operator()(const std::vector<std::string>& columns, Context& context, bool&) const {
        value_of(context).columns = columns;
    }
};
struct set_rows {
    template <class Context>
    void operator()(const std::vector<insert_table_parser::row_type>& rows, Context& context, bool&) const {
        value_of(context).rows = rows;
    }
};

}  // namespace

insert_table_parser::insert_table_parser(expectation_slot* slot)
    : base_type(start, "insert table"), expect_parser_base(slot) {
    constructor(slot);
}

void insert_table_parser::constructor(expectation_slot*) {
    using lex::expect_text;
    using lex::keyword;

    literal.time_point = time_point.start | (lex::word("datetime") >> ('(' > time_point.start > ')'));
    column_list = (identifier.start % ',')[count_columns{this}];
    value_list = literal.start % ',';
    row = '(' > value_list[check_row{this}] > expect_text(*this, "')'") > ')';
    row_list = row % ',';
    start = keyword("INSERT") > (expect_text(*this, "INTO") >> keyword("INTO")) >
            expect_text(*this, "table_name") > identifier.start[set_table()] >
            expect_text(*this, "($timestamp, column_name, ...)") > '(' > column_list[set_columns()] > ')' >
            (expect_text(*this, "VALUES") >> keyword("VALUES")) >
            expect_text(*this, "(absolute_time, column_value, ...), ...") > row_list[set_rows()];
}

}  // namespace mvl::query
