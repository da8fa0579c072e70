// The per-entry FIND tests and the normal form of tag texts.
#include "query/planning/find_conditions.h"

#include <gtest/gtest.h>

namespace {

using namespace mvl::query;

// Spells out std::string so that the part holds the literal alternative.
tag_part lit(const char* s) {
    return tag_part(std::string(s));
}
const tag_part table_ref{table_reference{}};

// Each row gives a table name, a condition and an entry's tags. `dot_x` and `not_dot_x` have the
// same parts and opposite signs, so their rows show the sign turning the result, also for an entry
// without tags.
TEST(TagConditionHolds, PiecesAreMatchedInOrderFromTheStartOfATag) {
    const table_tag dot_x{{table_ref, lit(".x")}, true};
    const table_tag not_dot_x{{table_ref, lit(".x")}, false};
    const table_tag framed{{lit("<"), table_ref, lit(">")}, true};
    // In the `<a>` row "<" matches at 0, then "ab" is compared with "a>" and fails. In the last
    // row the empty table name matches zero bytes, so ".x" is read from the start of the tag.
    struct row {
        const char* table;
        const table_tag* condition;
        std::vector<std::string> tags;
        bool holds;
    } rows[] = {
        {"t1", &dot_x, {"t1.x"}, true},
        {"t1", &dot_x, {"t1.xyz"}, true},  // the rest of the tag is not looked at
        {"t2", &dot_x, {"t1.x", "t1.xyz"}, false},
        {"t1", &dot_x, {"a", "t1.x"}, true},  // any tag of the entry
        {"t1", &dot_x, {"xt1.x"}, false},     // only from the start
        {"t1", &dot_x, {"t1"}, false},        // a tag shorter than the pieces
        {"t1", &dot_x, {"t1.y"}, false},
        {"t1", &dot_x, {}, false},
        {"t1", &not_dot_x, {}, true},
        {"t1", &not_dot_x, {"t1.x"}, false},
        {"t1", &not_dot_x, {"t2.x"}, true},
        {"ab", &framed, {"<ab>"}, true},
        {"ab", &framed, {"<a>"}, false},
        {"", &dot_x, {".x"}, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(tag_condition_holds(r.table, *r.condition, r.tags), r.holds)
            << r.table << " " << (r.tags.empty() ? "" : r.tags.front());
}

// The text "x" is shorter than ".x" and must be refused by length before any offset is computed;
// the empty suffix is found even in an empty text.
TEST(LacksSuffix, ShortTextsAndOtherEndingsLackIt) {
    struct row {
        const char* suffix;
        const char* text;
        bool lacks;
    } rows[] = {
        {".x", "a.x", false}, {".x", ".x", false}, {".x", "x", true},
        {".x", "a.y", true},  {"", "", false},     {"abc", "ab", true},
    };
    for (const row& r : rows) EXPECT_EQ(lacks_suffix(r.suffix, r.text), r.lacks) << r.suffix << " " << r.text;
}

// The rows cover runs on both sides of a `$table`, neighbouring `$table` parts, which stay two,
// and lists of one part and none, which return early.
TEST(MergeAdjacentLiterals, RunsJoinAndTableReferencesSplitThem) {
    struct row {
        std::vector<tag_part> in;
        std::vector<tag_part> out;
    } rows[] = {
        {{lit("a"), lit("b")}, {lit("ab")}},
        {{lit("a"), lit("b"), table_ref, lit("c"), lit("d")}, {lit("ab"), table_ref, lit("cd")}},
        {{table_ref, table_ref}, {table_ref, table_ref}},
        {{lit("only")}, {lit("only")}},
        {{}, {}},
    };
    for (row& r : rows) {
        merge_adjacent_literals(r.in);
        EXPECT_EQ(r.in, r.out);
    }

    // A whole request: the tag and the negated tag are both merged, and the prefix
    // between-the-lines case, a condition without parts, keeps its text.
    find_request request;
    request.conditions = {find_request::tag{{lit("x"), lit("y")}},
                          find_request::negation{find_request::tag{{lit("n"), lit("o")}}},
                          find_request::prefix{"p"}};
    merge_tag_literals(request);
    EXPECT_EQ(std::get<find_request::tag>(request.conditions[0]).parts, std::vector<tag_part>{lit("xy")});
    EXPECT_EQ(std::get<find_request::negation>(request.conditions[1]).negated.parts,
              std::vector<tag_part>{lit("no")});
    EXPECT_EQ(std::get<find_request::prefix>(request.conditions[2]).text, "p");
}

// Names are std::string with the `s` suffix because a plain C string would end at the NUL under
// test.
TEST(CompareEntries, NamesAsBytesAndATrailingNulIgnored) {
    using std::string_literals::operator""s;
    struct row {
        std::string a;
        std::string b;
        int order;
    } rows[] = {
        {"a", "b", -1},        {"b", "a", 1},    {"a", "ab", -1},
        {"a\0"s, "a", 0},      {"\xff", "a", 1},  // unsigned bytes
        {"a\0"s, "ab\0"s, -1},
    };
    // The second fields differ (0 and 18) in every row, so the row expecting 0 also shows that
    // they take no part in the order.
    for (const row& r : rows) EXPECT_EQ(compare_entries({r.a, 0}, {r.b, 18}), r.order) << r.a << " " << r.b;
}

}  // namespace
