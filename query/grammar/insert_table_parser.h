// mvl::query::insert_table_parser: INSERT INTO table ( column, ... ) VALUES ( value, ... ), ...
//
// - Only INSERT fails softly; every later step is expected, naming "INTO", "table_name",
//   "($timestamp, column_name, ...)", "VALUES", "(absolute_time, column_value, ...), ..." and,
//   after a row's values, "')'".
// - Values are the literal grammar's point values; a time point may stand bare (2021-01-01) or
//   inside datetime( ) (datetime(2021) is a time point where 2021 alone is an integer).
// - Every row must hold as many values as the column list names; a row that does not fails hard
//   with "C values instead of N" (C columns, N values), a text held in count_message so that the
//   slot may point into it.
// - A number no cell can hold (a real beyond a double's range) fails hard where it stands,
//   naming the value and its column, instead of ending the row there and being reported as a
//   short row. An integer beyond int64 that a double holds is read as that double and listed in
//   the statement's wide_integers: only the column's type says whether it fits.
// - A ',' after a row that no '(' follows is given back, for the enclosing grammar to reject.
// Built with the statement grammar, for one parse and one thread; neither copied nor moved.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "query/grammar/ascii_primitives.h"
#include "query/grammar/expect_parser_base.h"
#include "query/grammar/identifier_parsers.h"
#include "query/grammar/literal_parser.h"
#include "query/grammar/time_point_parsers.h"
#include "query/tree/parsed_insert_table.h"

namespace mvl::query {

struct insert_table_parser : lex::qi::grammar<lex::iterator, ast::parsed_insert_table(), lex::skipper>,
                             expect_parser_base {
    template <class Attribute>
    using rule = lex::qi::rule<lex::iterator, Attribute(), lex::skipper>;
    using row_type = std::vector<point_value>;

    rule<ast::parsed_insert_table> start;
    identifier_parser identifier;
    rule<std::vector<std::string>> column_list;
    literal_parser literal;
    timespec_parser time_point;
    rule<std::string> number_text;
    lex::qi::rule<lex::iterator, lex::skipper> range_guard;
    rule<point_value> wide_integer;
    rule<point_value> guarded_literal;
    rule<point_value> value;
    rule<row_type> value_list;
    rule<row_type> row;
    rule<std::vector<row_type>> row_list;
    std::vector<std::string> column_names;
    std::size_t value_index{0};  // of the value being read in the current row
    std::size_t row_index{0};    // rows begun, the current one included
    std::vector<ast::wide_integer> wide_integers;
    std::string count_message;

    explicit insert_table_parser(expectation_slot* slot);
    insert_table_parser(const insert_table_parser&) = delete;
    insert_table_parser& operator=(const insert_table_parser&) = delete;

private:
    void constructor(expectation_slot* slot);
};

}  // namespace mvl::query
