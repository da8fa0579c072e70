// Statements that change rows, run through mvl_query on three stand-in nodes over the generated
// table of every column type: each effect is read back on both roads and compared with the same
// change made to the model of the rows.
#include <functional>
#include <set>
#include <tuple>

#include "tests/runner/standin_model.h"

namespace standin_changes_cluster_test {

using namespace mvl::testing::standin_model;

constexpr std::int64_t ns_per_h = 3600 * ns_per_s;

class StandinChanges : public standin_model_test {
protected:
    void ok(const std::string& statement) {
        SCOPED_TRACE(statement);
        const ran got = mvl::query::testing::query(ring, statement);
        ASSERT_EQ(got.status, MVL_SUCCESS) << got.message;
    }

    // Every row of the table, in stored order (time, then arrival), on both roads.
    void expect_table(const std::string& columns, const std::function<std::string(const model_row&)>& shown) {
        std::vector<std::string> expected;
        for (const model_row& m : rows) expected.push_back(shown(m));
        expect_both_roads("SELECT " + columns + " FROM m" + whole, "", expected);
    }
    void expect_table() { expect_table("$timestamp, k, d, i, s, y, b, ts, p", row_text); }

    // Rows written later sit after those of the same time already stored.
    void add_rows(const std::vector<model_row>& more) {
        insert(more);
        rows.insert(rows.end(), more.begin(), more.end());
        std::stable_sort(rows.begin(), rows.end(),
                         [](const model_row& a, const model_row& b) { return a.t < b.t; });
    }

    bool in_range(const model_row& m) const { return m.t >= from && m.t < to; }

    const std::string whole =
        fmt::format(" IN RANGE({}, {})", time_text(day0), time_text(day0 + 7 * 24 * ns_per_h));
};

TEST_F(StandinChanges, DeleteWithAndWithoutAConditionRemovesTheRowsItHolds) {
    // A null int64 is held as its marker, the least int64, and a condition compares it as that
    // value: `i < 0` is true for it, so the rows whose i is null go too.
    ok("DELETE FROM m" + range + " WHERE i < 0 OR s = 's3'");
    const std::size_t before = rows.size();
    std::erase_if(rows, [&](const model_row& m) { return in_range(m) && (!m.i || *m.i < 0 || m.s == "s3"); });
    ASSERT_GT(before - rows.size(), 1000u);
    expect_table();

    // Across a shard boundary, without a condition: every row of the range goes.
    const std::int64_t cut_from = day0 + 2 * 24 * ns_per_h + ns_per_h, cut_to = cut_from + 12 * ns_per_h;
    ok(fmt::format("DELETE FROM m IN RANGE({}, {})", time_text(cut_from), time_text(cut_to)));
    std::erase_if(rows, [&](const model_row& m) { return m.t >= cut_from && m.t < cut_to; });
    expect_table();
}

TEST_F(StandinChanges, WhereDuplicateKeepsTheFirstOfEachSet) {
    // Whole copies of some rows, and rows that repeat only the time and k of others.
    std::vector<model_row> copies;
    for (std::size_t r = 0; r < rows.size(); r += 25) {
        copies.push_back(rows[r]);
        model_row same_key = rows[r + 1];
        same_key.d = 999.5;
        copies.push_back(same_key);
    }
    add_rows(copies);

    // Bare: every column must agree, NULL equal to NULL; only the whole copies go.
    ok("DELETE FROM m" + whole + " WHERE DUPLICATE");
    const auto keep_first = [&](const auto& key_of, bool ranged) {
        std::set<decltype(key_of(rows[0]))> seen;
        std::erase_if(rows, [&](const model_row& m) {
            return (!ranged || in_range(m)) && !seen.insert(key_of(m)).second;
        });
    };
    const std::size_t before = rows.size();
    keep_first([](const model_row& m) { return row_text(m); }, false);
    ASSERT_EQ(before - rows.size(), copies.size() / 2);
    expect_table();

    // A key list: the time and k alone, inside the range.
    ok("DELETE FROM m" + range + " WHERE DUPLICATE ($timestamp, k)");
    keep_first([](const model_row& m) { return std::pair{m.t, m.k}; }, true);
    expect_table();
}

TEST_F(StandinChanges, UpdateWithAndWithoutAConditionSetsItsColumns) {
    // A null, a number, and a symbol new to the table's symbols, where k = 1.
    ok("UPDATE m SET d = NULL, i = 7, y = 'DD'" + range + " WHERE k = 1");
    for (model_row& m : rows)
        if (in_range(m) && m.k == 1) {
            m.d.reset();
            m.i = 7;
            m.y = "DD";
        }
    expect_table();

    // Without a condition every row of the range takes the values.
    const std::int64_t set_from = day0 + 3 * 24 * ns_per_h, set_to = set_from + 20 * ns_per_h;
    ok(fmt::format("UPDATE m SET s = 'z', p = 2.5, y = 'AA' IN RANGE({}, {})", time_text(set_from),
                   time_text(set_to)));
    for (model_row& m : rows)
        if (m.t >= set_from && m.t < set_to) {
            m.s = "z";
            m.p = 2.5;
            m.y = "AA";
        }
    expect_table();
}

TEST_F(StandinChanges, ADroppedTableIsGoneAndOneCreatedAgainIsEmpty) {
    ok("DROP TABLE m");
    const struct {
        std::string statement;
        std::vector<std::string> messages;
    } missing[] = {
        {"SELECT k FROM m" + whole, {"Could not find table 'm'.", "Could not list table columns."}},
        {"SELECT k FROM m" + whole + " WHERE k >= 0",
         {"Could not find table 'm'.", "Could not list table columns."}},
        {"SHOW TABLE m", {"Could not find table 'm'."}},
        {"INSERT INTO m ($timestamp, k) VALUES (" + time_text(day0) + ", 1)",
         {"Could not find table 'm'.", "Could not list table columns."}},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.statement);
        const ran got = mvl::query::testing::query(ring, c.statement);
        EXPECT_EQ(got.status, MVL_E_ALIAS_NOT_FOUND);
        EXPECT_EQ(got.message, fmt::format("{}", fmt::join(c.messages, "\n")));
    }

    ok(create_table);
    rows.clear();
    expect_table();
    const std::vector<model_row> again(model_rows(40));
    add_rows(again);
    expect_table();
}

TEST_F(StandinChanges, EachColumnKeepsItsRowsThroughDropRenameAndAdd) {
    ok("ALTER TABLE m DROP COLUMN d");
    const auto without_d = [](const model_row& m) {
        return fmt::format("{} | {} | {} | {} | '{}' | {} | {} | {}", time_text(m.t), m.k, cell(m.i),
                           text_cell(m.s), m.y, blob_cell(m.b), m.ts ? time_text(*m.ts) : "NULL", cell(m.p));
    };
    expect_table("$timestamp, k, i, s, y, b, ts, p", without_d);

    ok("ALTER TABLE m RENAME COLUMN i TO j");
    expect_table("$timestamp, k, j, s, y, b, ts, p", without_d);

    ok("ALTER TABLE m ADD e DOUBLE");
    const std::int64_t at = day0 + 24 * ns_per_h + 17;
    ok(fmt::format("INSERT INTO m ($timestamp, k, e) VALUES ({}, 9, 0.5)", time_text(at)));
    std::vector<std::string> expected;
    bool placed = false;
    for (const model_row& m : rows) {
        if (!placed && m.t > at) {
            expected.push_back(fmt::format("{} | 9 | NULL | NULL | d:0.5", time_text(at)));
            placed = true;
        }
        expected.push_back(
            fmt::format("{} | {} | {} | {} | NULL", time_text(m.t), m.k, cell(m.i), text_cell(m.s)));
    }
    expect_both_roads("SELECT $timestamp, k, j, s, e FROM m" + whole, "", expected);
}

// The second table's request is refused by one node: the statement fails and what the first
// table staged on every node is released.
TEST_F(StandinChanges, ATwoTableChangeFailingOnItsSecondTableLeavesTheFirstUnchanged) {
    ok("CREATE TABLE n (k INT64)");
    std::vector<std::string> n_rows;
    std::string values;
    for (int r = 0; r < 6; ++r) {
        const std::int64_t at = from + r * 9 * ns_per_h;
        values.append(r == 0 ? "" : ", ").append(fmt::format("({}, {})", time_text(at), r));
        n_rows.push_back(fmt::format("{} | {}", time_text(at), r));
    }
    ok("INSERT INTO n ($timestamp, k) VALUES " + values);
    constexpr std::uint16_t delete_where = 137, update = 138;
    const struct {
        std::string statement;
        std::uint16_t message_id;
    } cases[] = {
        {"DELETE FROM m, n" + range + " WHERE k >= 1", delete_where},
        {"UPDATE m, n SET k = 5" + range + " WHERE k >= 1", update},
        {"UPDATE m, n SET k = 5" + range, update},
    };
    constexpr std::uint64_t no_such_column = 27;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        ring.cluster->node(0).faults().kernel_error(
            no_such_column, mvl::testing::fault_trigger::on_message_after(c.message_id, 1));
        const ran got = mvl::query::testing::query(ring, c.statement);
        EXPECT_NE(got.status, MVL_SUCCESS);
        EXPECT_EQ(ring.cluster->node(0).faults().armed(), 0u) << "the second table's request never came";
        ring.cluster->node(0).faults().clear();
        expect_table();
        expect_both_roads("SELECT $timestamp, k FROM n" + whole, "", n_rows);
    }
}

}  // namespace standin_changes_cluster_test
