/*
 * Runs check_alter_columns() over a table of statements and table lists, comparing both the
 * returned status and the messages left behind.
 */
#include "query/planner/alter_columns_check.h"

#include <gtest/gtest.h>

namespace {

using namespace mvl::query;

// One non-zero byte anywhere in the identity is enough to make it differ from the
// value-initialised entry_id the check compares with.
table_info identified_table() {
    table_info t;
    t.name = "t";
    t.table_identity[5] = 1;
    return t;
}

TEST(AlterColumnsCheck, NeedsIdentifiedTablesAndSomethingToAlter) {
    ast::parsed_alter_table add;
    add.columns_to_add.push_back({"c", mvl::kernel::column_type::int64, std::nullopt});
    ast::parsed_alter_table drop;
    drop.columns_to_drop.push_back("c");
    ast::parsed_alter_table rename;
    rename.columns_to_rename.push_back({"c", "d"});
    const ast::parsed_alter_table nothing;
    table_info unidentified;
    unidentified.name = "t";
    // The unidentified table comes first, so a check that looked only at the front of the list
    // would fail the cases using this one.
    const std::vector<table_info> known = {unidentified, identified_table()};
    const std::vector<table_info> unknown = {unidentified};
    struct check {
        const char* name;
        const ast::parsed_alter_table* statement;
        const std::vector<table_info>* tables;
        mvl_error_t status;
        bool message;
    };
    const std::vector<table_info> none;
    const check checks[] = {
        {"add", &add, &known, MVL_SUCCESS, false},
        {"drop", &drop, &known, MVL_SUCCESS, false},
        {"rename", &rename, &known, MVL_SUCCESS, false},
        {"nothing to alter", &nothing, &known, MVL_E_INVALID_ARGUMENT, true},
        {"no table information", &add, &none, MVL_E_INTERNAL_LOCAL, false},
        {"identities all zero", &nothing, &unknown, MVL_E_INTERNAL_LOCAL, false},
    };
    for (const check& c : checks) {
        SCOPED_TRACE(c.name);
        // A fresh vector for each case, since the check appends to it and never clears it.
        std::vector<std::string> messages;
        EXPECT_EQ(check_alter_columns(*c.statement, *c.tables, messages), c.status);
        EXPECT_EQ(messages, c.message ? std::vector<std::string>{"no columns to add, drop or rename"}
                                      : std::vector<std::string>{});
    }
}

}  // namespace
