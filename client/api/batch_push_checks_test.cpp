/*
 * Pins down which push records, schemas and where-duplicate names the checks accept, and the exact
 * sentence each refusal carries. The table-driven tests build a fresh valid fixture per case,
 * damage or adjust it, run one check and compare the outcome with the case's message, where
 * nullptr means accepted. Cases that break two rules at once prove the order of the checks,
 * because the first failing one decides the message. The schema and where-duplicate tests work on
 * table 1 rather than 0, so their messages must carry the index that was passed in.
 */
#include "client/api/batch_push_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/api/api_exception.h"
#include "client/api/c_string_testing.h"

namespace {

using namespace mvl::api;

using mvl::api::testing::text;

// Two valid tables of two rows and two columns each; a case spoils one field.
struct push_fixture {
    // In this mode the truncate ranges are not looked at, so a case about ranges has to switch the
    // mode as well.
    std::uint32_t mode = MVL_EXP_BATCH_PUSH_TRANSACTIONAL;
    std::vector<mvl_timespec_t> times{{1, 0}, {2, 0}};
    std::vector<double> doubles{1.5, 2.5};
    std::vector<mvl_string_t> strings{text("x"), text("y")};
    // The columns borrow the buffers of the vectors above, so those must be declared, and thus
    // built, first. Two values per buffer match the two rows of each table.
    std::vector<mvl_exp_batch_push_column> columns0{{text("a"), MVL_TS_COLUMN_DOUBLE, doubles.data()},
                                                    {text("b"), MVL_TS_COLUMN_STRING, strings.data()}};
    // A separate copy of the column array lets a case spoil one table's columns and leave the
    // other's valid; the value buffers behind both arrays are still the same.
    std::vector<mvl_exp_batch_push_column> columns1 = columns0;
    // Begin equals end, which is an empty range and valid. Both tables point to this one range, so
    // a case that inverts it spoils both and sees the error reported for tables[0].
    std::vector<mvl_ts_range_t> ranges{{{5, 0}, {5, 0}}};
    // Must stay the last member: it stores raw pointers into the vectors above. A case may
    // overwrite elements in place, but growing one of those vectors could move its storage and
    // leave the tables pointing at freed memory.
    std::vector<mvl_exp_batch_push_table> tables{
        {text("t0"), 2, 2, times.data(), columns0.data(), ranges.data(), 1, 0, nullptr, 0},
        {text("t1"), 2, 2, times.data(), columns1.data(), ranges.data(), 1, 0, nullptr, 0}};
};

struct push_case {
    const char* what;
    std::function<void(push_fixture&)> spoil;
    const char* message;  // nullptr: accepted
};

// A helper of its own, not a loop body, because a failing ASSERT returns from the enclosing
// function: here that ends one case and the loop in the test goes on to the next.
void expect_case(const push_case& c) {
    push_fixture f;
    c.spoil(f);
    try {
        check_push_records(f.mode, f.tables.data(), f.tables.size());
        // Reached only when nothing was thrown, so a case that expects a message fails here.
        EXPECT_EQ(c.message, nullptr) << c.what;
    } catch (const mvl::api_exception& e) {
        EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT) << c.what;
        // Stops before the text comparison when an accepted case threw, and prints the unexpected
        // message.
        ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
        // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(e.what(), c.message) << c.what;
    }
}

TEST(BatchPushChecks, RecordsInTheirOrder) {
    const push_case cases[] = {
        {"valid push", [](push_fixture&) {}, nullptr},
        {"mode 7", [](push_fixture& f) { f.mode = 7; }, "Unknown batch push mode (7)"},
        {"mode 7 with nothing to push",
         [](push_fixture& f) {
             // Both the mode and the emptiness are set up here: with no tables the call would
             // otherwise return false quietly, so the message proves that the mode is looked at
             // first.
             f.mode = 7;
             f.tables.clear();
         },
         "Unknown batch push mode (7)"},
        {"negative mode", [](push_fixture& f) { f.mode = static_cast<std::uint32_t>(-1); },
         "Unknown batch push mode (4294967295)"},
        {"null table name before duplicated column",
         [](push_fixture& f) {
             // The length stays 2, so this is a name with bytes promised but none given. It is
             // reported before the repeated column name, as the table's name is checked ahead of
             // its columns.
             f.tables[0].name.data = nullptr;
             f.columns0[1].name = text("a");
         },
         "Null pointer at tables[0].name.data"},
        {"null timestamps", [](push_fixture& f) { f.tables[0].timestamps = nullptr; },
         "Null pointer at tables[0].data.timestamps (expected 2 rows)"},
        {"null timestamps with no rows",
         [](push_fixture& f) {
             // With zero rows no timestamp would be read, so the null pointer is accepted.
             f.tables[0].timestamps = nullptr;
             f.tables[0].row_count = 0;
         },
         nullptr},
        {"null columns", [](push_fixture& f) { f.tables[1].columns = nullptr; },
         "Null pointer at tables[1].data.columns (expected 2 columns)"},
        {"null column name", [](push_fixture& f) { f.columns1[1].name.data = nullptr; },
         "Null pointer at tables[1].data.columns[1].name.data"},
        {"symbol column without data",
         [](push_fixture& f) {
             // Two faults in one column: a symbol type is refused by itself, yet the missing data
             // is what gets reported, so the pointer check comes before the type check.
             f.columns0[0].data_type = MVL_TS_COLUMN_SYMBOL;
             f.columns0[0].data = nullptr;
         },
         "Null pointer at tables[0].data.columns[0].data (2 rows)"},
        {"symbol column", [](push_fixture& f) { f.columns0[1].data_type = MVL_TS_COLUMN_SYMBOL; },
         "Symbol type at tables[0].data.columns[1].data_type (use string type because it's how the data is "
         "stored client-side)"},
        {"uninitialized type with rows",
         [](push_fixture& f) { f.columns0[0].data_type = MVL_TS_COLUMN_UNINITIALIZED; },
         "Uninitialized data type at tables[0].data.columns[0].data_type (2 rows)"},
        {"uninitialized type without rows",
         [](push_fixture& f) {
             // An uninitialized type is an error only when there are rows to interpret; with a row
             // count of 0 the same column passes.
             f.columns0[0].data_type = MVL_TS_COLUMN_UNINITIALIZED;
             f.tables[0].row_count = 0;
         },
         nullptr},
        {"unknown type",
         [](push_fixture& f) { f.columns0[0].data_type = static_cast<mvl_ts_column_type_t>(9); },
         "Unknown data type at tables[0].data.columns[0].data_type (9)"},
        {"duplicated column", [](push_fixture& f) { f.columns1[1].name = text("a"); },
         "Duplicated column name at tables[1].data.columns[1].name (got 'a' twice)"},
        {"same bytes, different case", [](push_fixture& f) { f.columns1[1].name = text("A"); }, nullptr},
        {"empty names pass",
         [](push_fixture& f) {
             // An empty name is not a missing one. One empty column name and one empty table name
             // also repeat nothing, so the duplicate checks stay quiet.
             f.columns0[0].name = text("");
             f.tables[1].name = text("");
         },
         nullptr},
        {"duplicated table", [](push_fixture& f) { f.tables[1].name = text("t0"); },
         "Duplicated table name at tables[1].name (got 't0' twice)"},
        {"second table's timestamps before its duplicated name",
         [](push_fixture& f) {
             // Table 1 finishes its own checks before its name is compared with table 0's, so the
             // null pointer wins over the repeated 't0'.
             f.tables[1].name = text("t0");
             f.tables[1].timestamps = nullptr;
         },
         "Null pointer at tables[1].data.timestamps (expected 2 rows)"},
        {"options after every column of the table",
         [](push_fixture& f) {
             // Options are checked last: the value 2 is refused on its own in the next case, but
             // here the null column name is found first.
             f.tables[1].options = 2;
             f.columns1[1].name.data = nullptr;
         },
         "Null pointer at tables[1].data.columns[1].name.data"},
        {"unknown options", [](push_fixture& f) { f.tables[1].options = 2; },
         "Unknown batch push options (2)"},
        {"inverted range outside the truncate mode",
         [](push_fixture& f) {
             // Begin is one nanosecond after end, which only the truncate mode refuses.
             f.ranges[0] = {{5, 1}, {5, 0}};
         },
         nullptr},
        {"inverted range",
         [](push_fixture& f) {
             // The same range as in the previous case, now refused: 5 s and 1 ns lies after 5 s.
             // The message prints all nine digits of the nanoseconds, without which both ends
             // would look alike.
             f.mode = MVL_EXP_BATCH_PUSH_TRUNCATE;
             f.ranges[0] = {{5, 1}, {5, 0}};
         },
         "Invalid range at tables[0].truncate_ranges[0] (range=(1970-01-01T00:00:05.000000001, "
         "1970-01-01T00:00:05.000000000))"},
        {"empty range", [](push_fixture& f) { f.mode = MVL_EXP_BATCH_PUSH_TRUNCATE; }, nullptr},
        {"null ranges",
         [](push_fixture& f) {
             // The range count is still 1, so the pointer is needed. Table 0's empty range has
             // already passed by then.
             f.mode = MVL_EXP_BATCH_PUSH_TRUNCATE;
             f.tables[1].truncate_ranges = nullptr;
         },
         "Null pointer at tables[1].truncate_ranges (1 ranges)"},
        {"range checks follow every table check",
         [](push_fixture& f) {
             // Table 0 has an inverted range and table 1 bad options. The options are reported
             // although they belong to the later table, so ranges are examined only after all
             // tables have passed.
             f.mode = MVL_EXP_BATCH_PUSH_TRUNCATE;
             f.ranges[0] = {{6, 0}, {5, 0}};
             f.tables[1].options = 3;
         },
         "Unknown batch push options (3)"},
    };
    for (const auto& c : cases) expect_case(c);
}

// A null array is fine with a count of 0, since the check returns false before touching it; true
// tells the caller that there is something to push.
TEST(BatchPushChecks, EmptyPushStopsAfterTheMode) {
    push_fixture f;
    f.mode = MVL_EXP_BATCH_PUSH_FAST;
    EXPECT_FALSE(check_push_records(f.mode, nullptr, 0));
    EXPECT_TRUE(check_push_records(f.mode, f.tables.data(), f.tables.size()));
}

// Pairs the push with a valid schema for its table 1: the first column double on both sides, the
// second pushed as string and stored as symbol, which counts as a match. The schema points into
// `columns`, so that member has to come before it.
struct schema_fixture {
    push_fixture push;
    std::vector<mvl_exp_batch_push_column_schema> columns{{MVL_TS_COLUMN_DOUBLE, 3, {nullptr, 0}},
                                                          {MVL_TS_COLUMN_SYMBOL, 4, text("sym")}};
    mvl_exp_batch_push_table_schema schema{10, columns.data()};
};

struct schema_case {
    const char* what;
    std::function<void(schema_fixture&)> spoil;
    const char* message;
};

TEST(BatchPushChecks, SuppliedSchemas) {
    const schema_case cases[] = {
        {"symbol schema for a string column", [](schema_fixture&) {}, nullptr},
        {"string schema for a string column",
         [](schema_fixture& f) {
             // A stored string column also takes pushed strings, and then carries no symbol table.
             f.columns[1] = {MVL_TS_COLUMN_STRING, 4, {nullptr, 0}};
         },
         nullptr},
        {"zero shard size", [](schema_fixture& f) { f.schema.shard_size = 0; },
         "Invalid shard size at table_schemas[1].shard_size"},
        {"negative shard size", [](schema_fixture& f) { f.schema.shard_size = -1; }, nullptr},
        {"null columns", [](schema_fixture& f) { f.schema.columns = nullptr; },
         "Null pointer at table_schemas[1].columns"},
        {"symbol column without symbol table",
         [](schema_fixture& f) {
             // The symbol type stays while its table name goes, so the column no longer says where
             // its strings belong.
             f.columns[1].symtable = {nullptr, 0};
         },
         "Null pointer at table_schemas[1].columns[1].symtable.data (with a symbol column)"},
        {"incompatible types", [](schema_fixture& f) { f.columns[0].column_type = MVL_TS_COLUMN_INT64; },
         "Incompatible types between table_schemas[1].columns[0].column_type and "
         "tables[1].data.columns[0].data_type "
         "(int64 and double)"},
        {"uninitialized pushed type",
         [](schema_fixture& f) {
             // Without rows the push checks let this type through, but a supplied schema still has
             // to match it, and it matches nothing. Its name in the message is "unknown", as
             // push_column_type_name has no word for it.
             f.push.columns1[0].data_type = MVL_TS_COLUMN_UNINITIALIZED;
             f.push.tables[1].row_count = 0;
         },
         "Incompatible types between table_schemas[1].columns[0].column_type and "
         "tables[1].data.columns[0].data_type "
         "(double and unknown)"},
        {"symbol table for a double column", [](schema_fixture& f) { f.columns[0].symtable = text("sym"); },
         "Symbol table at table_schemas[1].columns[0].symtable for a double column (only symbol columns have "
         "one)"},
        {"symbol table for a string column",
         [](schema_fixture& f) {
             // Unlike the accepted string schema above, this one names a symbol table, and that
             // alone gets it refused.
             f.columns[1] = {MVL_TS_COLUMN_STRING, 4, text("sym")};
         },
         "Symbol table at table_schemas[1].columns[1].symtable for a string column (only symbol columns have "
         "one)"},
        {"duplicated index", [](schema_fixture& f) { f.columns[1].index = 3; },
         "Duplicated column index at table_schemas[1].columns[1].index (got 3 twice)"},
    };
    for (const auto& c : cases) {
        schema_fixture f;
        c.spoil(f);
        try {
            // Only this check runs, not check_push_records, so each case shows what the schema
            // check itself refuses.
            check_push_schemas(f.push.tables[1], f.schema, 1);
            EXPECT_EQ(c.message, nullptr) << c.what;
        } catch (const mvl::api_exception& e) {
            EXPECT_EQ(e.status(), MVL_E_INVALID_ARGUMENT) << c.what;
            // In a test body a failing ASSERT ends the whole test, so the cases after it do not
            // run.
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

// The indexes 7, 2 and 5 follow neither the names nor the positions, so a result built from
// positions would be noticed. Column "c" is not in the pushed tables, which shows that a push may
// leave stored columns out.
mvl::client::table_info stored_table() {
    mvl::client::table_info info;
    info.shard_size = 10;
    info.columns["a"] = {MVL_TS_COLUMN_DOUBLE, 7, std::nullopt};
    info.columns["b"] = {MVL_TS_COLUMN_SYMBOL, 2, std::string("sym")};
    info.columns["c"] = {MVL_TS_COLUMN_INT64, 5, std::nullopt};
    return info;
}

// These messages say "table[1].columns[1]", not "tables[1].data.columns[1]" as the record checks
// do; the texts are compared exactly, so the two forms must not be unified on one side only. An
// uninitialized type passes here, whereas a supplied schema refuses it.
TEST(BatchPushChecks, FetchedSchemas) {
    const push_case cases[] = {
        {"string pushed to a symbol column", [](push_fixture&) {}, nullptr},
        {"unknown column", [](push_fixture& f) { f.columns1[1].name = text("zz"); },
         "Unknown column at table[1].columns[1].name (name=zz)"},
        {"incompatible type", [](push_fixture& f) { f.columns1[0].data_type = MVL_TS_COLUMN_BLOB; },
         "Incompatible data type argument table[1].columns[0].name (name=a, column type=double)"},
        {"uninitialized type passes",
         [](push_fixture& f) { f.columns1[0].data_type = MVL_TS_COLUMN_UNINITIALIZED; }, nullptr},
    };
    const auto info = stored_table();
    for (const auto& c : cases) {
        push_fixture f;
        c.spoil(f);
        try {
            check_push_table_against_info(f.tables[1], info, 1);
            EXPECT_EQ(c.message, nullptr) << c.what;
        } catch (const mvl::api_exception& e) {
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

struct where_case {
    const char* what;
    std::vector<mvl_string_t> names;
    std::uint32_t options;
    // Expected stored indexes, in the order of `names`: "c", "a" gives 5, 7. For a case with a
    // message they are not compared, because the call throws first.
    std::vector<std::uint64_t> columns;
    const char* message;
};

TEST(BatchPushChecks, WhereDuplicateNames) {
    const where_case cases[] = {
        {"resolved in order", {text("c"), text("a")}, 1, {5, 7}, nullptr},
        {"timestamp twice", {text("$timestamp"), text("$timestamp")}, 1, {}, nullptr},
        {"timestamp beside a column", {text("$timestamp"), text("b"), text("$timestamp")}, 1, {2}, nullptr},
        {"ignored without the option", {mvl_string_t{nullptr, 0}}, 0, {}, nullptr},
        {"null name",
         {text("a"), mvl_string_t{nullptr, 1}},
         1,
         {},
         "Null pointer at table[1].where_duplicate[1].data"},
        {"empty name", {text("")}, 1, {}, "Empty name at table[1].where_duplicate[0].length"},
        {"a column twice",
         {text("a"), text("a")},
         1,
         {},
         "Duplicated column name at table[1].where_duplicate[1] (got 'a' twice)"},
        {"unknown column",
         {text("zz")},
         1,
         {},
         "Unknown column name at table[1].where_duplicate[0] (name='zz')"},
    };
    const auto info = stored_table();
    for (const auto& c : cases) {
        push_fixture f;
        // Without the option the list is not examined at all, which is why a null name passes with
        // options 0.
        f.tables[1].options = c.options;
        f.tables[1].where_duplicate = c.names.data();
        f.tables[1].where_duplicate_count = c.names.size();
        try {
            EXPECT_EQ(resolve_where_duplicate(f.tables[1], info, 1), c.columns) << c.what;
            // Needed beside the comparison above: an error case that wrongly returned an empty
            // list would match its empty `columns` there.
            EXPECT_EQ(c.message, nullptr) << c.what;
        } catch (const mvl::api_exception& e) {
            ASSERT_NE(c.message, nullptr) << c.what << ": " << e.what();
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
    // The option is set but the fixture's list is null with a count of 0; that yields an empty
    // result, not an error.
    push_fixture f;
    f.tables[1].options = 1;
    EXPECT_TRUE(resolve_where_duplicate(f.tables[1], info, 1).empty()) << "no list";
}

TEST(BatchPushChecks, ColumnTypeNames) {
    EXPECT_EQ(push_column_type_name(0), "double");
    EXPECT_EQ(push_column_type_name(5), "symbol");
    // Taken modulo 256, -1 becomes 255, which has no name, while 260 becomes 4 and is "string".
    EXPECT_EQ(push_column_type_name(-1), "unknown");
    EXPECT_EQ(push_column_type_name(256 + 4), "string");
}

}  // namespace
