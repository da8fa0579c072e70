/*
 * Builds the statement from three form rules, each of which fills a different list of the record.
 */
#include "query/grammar/alter_table_parsers.h"
#include "query/grammar/statement_actions.h"

namespace mvl::query {

alter_table_parser::alter_table_parser(expectation_slot* slot)
    : base_type(start, "alter table"), expect_parser_base(slot), from(slot), column(slot), renaming(slot) {
    using actions::set_field;
    using lex::expect_text;
    using lex::keyword;
    using record = ast::parsed_alter_table;

    add_form = keyword("ADD") > expect_text(*this, "column_name column_type, ...") > (column.start % ',');
    // The brackets make the text and its word one expected element, so the text is recorded before
    // COLUMN can fail.
    drop_form = keyword("DROP") > (expect_text(*this, "COLUMN") >> keyword("COLUMN")) >
                expect_text(*this, "column_name, ...") > (name.start % ',');
    rename_form =
        keyword("RENAME") > (expect_text(*this, "COLUMN") >> keyword("COLUMN")) > (renaming.start % ',');
    // A form whose first word fails has recorded nothing, so when all three fail the slot still
    // holds the text set ahead of them.
    start =
        keyword("ALTER") > (expect_text(*this, "TABLE") >> keyword("TABLE")) >
        from.start[set_field<&record::tables>()] > expect_text(*this, "ADD, DROP or RENAME") >
        (add_form[set_field<&record::columns_to_add>()] | drop_form[set_field<&record::columns_to_drop>()] |
         rename_form[set_field<&record::columns_to_rename>()]);
}

}  // namespace mvl::query
