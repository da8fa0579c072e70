/*
 * Drives rows through add, names and to_codes and compares the result with codes computed directly
 * from the row texts. The cases repeat the same kinds of rows with their bytes laid out in
 * different ways, so that names are met again both at the same address and at a new one. A last
 * test leaves one name out of the code map and expects a throw.
 */
#include "client/api/push_symbol_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/api/c_string_testing.h"

namespace {

using mvl::api::null_symbol_code;
using mvl::api::testing::text;

// Where the rows' bytes are: one string per distinct name, a copy of its own per row, or (rows
// that are prefixes of the longest) all at the start of one string, told apart by length alone.
enum class bytes_at { shared, own_copies, one_buffer };

struct rows_case {
    const char* name;
    std::vector<std::vector<std::string>> columns;  // each column's rows, "" the null symbol
    bytes_at at;
};

// Codes the test gives each name: its length times 10 plus its first byte, distinct here.
std::int64_t code_for(const std::string& name) {
    // Callers pass names that are not empty. "x" gives 10 + 120 = 130, "xy" gives 20 + 120 = 140,
    // and "a", "b", "c" give 107, 108, 109.
    return static_cast<std::int64_t>(name.size()) * 10 + static_cast<unsigned char>(name[0]);
}

TEST(PushSymbolCodes, EveryRowTakesItsNamesCodeAndTheEmptyNameTheNullCode) {
    const rows_case cases[] = {
        {"rows pointing at a few strings", {{"x", "", "xy", "x", "xy", "", "x"}}, bytes_at::shared},
        {"each row its own copy", {{"x", "", "xy", "x", "xy", "", "x"}}, bytes_at::own_copies},
        {"a name that is another's prefix", {{"xyz", "xy", "x", "xyz"}}, bytes_at::own_copies},
        {"one address, several lengths", {{"xyz", "xy", "x", "xy", "", "xyz", "x"}}, bytes_at::one_buffer},
        {"every row null", {{"", "", ""}}, bytes_at::shared},
        {"two columns sharing names", {{"a", "b", "a"}, {"b", "c", "", "a"}}, bytes_at::shared},
        {"two columns of copies", {{"a", "b", "a"}, {"b", "c", "", "a"}}, bytes_at::own_copies},
    };
    for (const rows_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The strings the rows point at.
        const std::vector<std::vector<std::string>> held = c.columns;
        // Must be complete before any data() is taken from it: a later push_back could move the
        // strings and leave the rows' pointers dangling.
        std::vector<std::string> shared;
        std::string longest;
        for (const auto& column : c.columns)
            for (const std::string& name : column) {
                if (std::find(shared.begin(), shared.end(), name) == shared.end()) shared.push_back(name);
                if (name.size() > longest.size()) longest = name;
            }
        mvl::api::symbol_rows rows;
        std::vector<std::vector<std::int64_t>> slots(c.columns.size());
        for (std::size_t k = 0; k < c.columns.size(); ++k) {
            std::vector<mvl_string_t> column;
            for (std::size_t r = 0; r < c.columns[k].size(); ++r) {
                const std::string& name = c.columns[k][r];
                // Equal texts get different addresses from held and one address from shared. With
                // one_buffer "xyz", "xy" and "x" share an address and differ in length alone.
                const char* bytes = c.at == bytes_at::own_copies ? held[k][r].data()
                                    : c.at == bytes_at::shared
                                        ? std::find(shared.begin(), shared.end(), name)->data()
                                        : longest.data();
                // Guards the case itself: with one_buffer each name has to be a prefix of the
                // longest one.
                ASSERT_EQ(std::string(bytes, name.size()), name);
                column.push_back({name.empty() ? nullptr : bytes, name.size()});
            }
            // One object takes all the columns, so the "b" and "a" of a second column meet names
            // the first one already brought in.
            rows.add(column, slots[k]);
            EXPECT_EQ(slots[k].size(), c.columns[k].size());
        }
        mvl::client::symbol_name_set expected_names;
        for (const auto& column : c.columns)
            for (const std::string& name : column)
                if (!name.empty()) expected_names.insert(name);
        const mvl::client::symbol_name_set names = rows.names();
        EXPECT_EQ(names, expected_names);
        mvl::client::symbol_code_map codes;
        for (const std::string& name : names) codes.emplace(name, code_for(name));
        for (std::size_t k = 0; k < c.columns.size(); ++k) {
            // The second column is converted after the first has already had the names' codes
            // filled in.
            rows.to_codes(slots[k], codes);
            std::vector<std::int64_t> want;
            for (const std::string& name : c.columns[k])
                want.push_back(name.empty() ? null_symbol_code : code_for(name));
            EXPECT_EQ(slots[k], want) << "column " << k;
        }
    }
}

TEST(PushSymbolCodes, ANameWithoutItsCodeIsRefused) {
    const std::vector<mvl_string_t> column{text("x"), text("y")};
    mvl::api::symbol_rows rows;
    std::vector<std::int64_t> slots;
    rows.add(column, slots);
    // "x" has a code and "y" has none, so the throw comes from looking up "y".
    EXPECT_THROW(rows.to_codes(slots, {{"x", 7}}), std::out_of_range);
}

}  // namespace
